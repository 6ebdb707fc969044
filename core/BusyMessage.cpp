/*
 * Implements the silent message, whose one piece of state is the hold flag, and the scope guards.
 */
#include "core/BusyMessage.h"

namespace tessarin {

void SilentBusyMessage::ShowBusyMessage(const QString&) {}

void SilentBusyMessage::closeBusyMessage() {}

bool SilentBusyMessage::holdOpen() const {
    return m_hold;
}

void SilentBusyMessage::setHoldOpen(bool hold) {
    m_hold = hold;
}

BusyMessageCloser::~BusyMessageCloser() {
    m_message.closeBusyMessage();
}

BusyMessageHold::BusyMessageHold(BusyMessage& message) : m_message(message) {
    m_message.setHoldOpen(true);
}

// Clears the flag without restoring an earlier value, so an inner hold ends an outer one too.
BusyMessageHold::~BusyMessageHold() {
    m_message.setHoldOpen(false);
}

} // namespace tessarin
