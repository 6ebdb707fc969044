/*
 * Hands out the installed busy message through a bare pointer, which must be reset before its
 * object dies.
 */
#include "core/ui/ProgramBusyMessage.h"

namespace {

tessarin::SilentBusyMessage g_silentMessage;
tessarin::BusyMessage* g_programMessage = nullptr;

} // namespace

tessarin::BusyMessage& programBusyMessage() {
    return g_programMessage ? *g_programMessage : g_silentMessage;
}

void setProgramBusyMessage(tessarin::BusyMessage* message) {
    g_programMessage = message;
}
