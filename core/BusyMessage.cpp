#include "core/BusyMessage.h"

namespace tessarin {

namespace {
SilentBusyMessage g_silent;
BusyMessage* g_current = nullptr;
} // namespace

BusyMessage& busyMessage() {
    return g_current ? *g_current : g_silent;
}

void setBusyMessage(BusyMessage* message) {
    g_current = message;
}

} // namespace tessarin
