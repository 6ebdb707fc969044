#pragma once

#include <QString>

namespace tessarin {

// The busy message ("Bitte etwas Geduld..."): a one-line message shown while the
// program loads, composes, saves or searches. Core code reaches it through this
// interface; the desktop program installs its window, the command-line tool and
// the tests a silent one.
//
// HoldOpen: while set, show requests are ignored and close requests refused, so an
// operation can keep its message on screen while the operations it calls try to
// show and close their own. It is a plain flag, not nested.
class BusyMessage {
public:
    virtual ~BusyMessage() = default;
    // Shows the text unless a message is shown already or HoldOpen is set.
    virtual void ShowBusyMessage(const QString& text) = 0;
    // The close request; refused while HoldOpen is set.
    virtual void closeBusyMessage() = 0;
    virtual bool holdOpen() const = 0;
    virtual void setHoldOpen(bool hold) = 0;
};

// Keeps the flag and shows nothing.
class SilentBusyMessage : public BusyMessage {
public:
    void ShowBusyMessage(const QString&) override {}
    void closeBusyMessage() override {}
    bool holdOpen() const override { return m_hold; }
    void setHoldOpen(bool hold) override { m_hold = hold; }

private:
    bool m_hold = false;
};

// The process's busy message; a SilentBusyMessage until one is installed.
BusyMessage& busyMessage();
// Installs a busy message (nullptr: back to the silent one). Not owned.
void setBusyMessage(BusyMessage* message);

// Closes the busy message when a scope ends, also on an exception.
class BusyMessageCloser {
public:
    BusyMessageCloser() = default;
    ~BusyMessageCloser() { busyMessage().closeBusyMessage(); }
    BusyMessageCloser(const BusyMessageCloser&) = delete;
    BusyMessageCloser& operator=(const BusyMessageCloser&) = delete;
};

// Sets HoldOpen for a scope and clears it at its end, also on an exception.
class BusyMessageHold {
public:
    BusyMessageHold() { busyMessage().setHoldOpen(true); }
    ~BusyMessageHold() { busyMessage().setHoldOpen(false); }
    BusyMessageHold(const BusyMessageHold&) = delete;
    BusyMessageHold& operator=(const BusyMessageHold&) = delete;
};

} // namespace tessarin
