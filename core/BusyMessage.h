#pragma once

#include <atomic>

#include <QString>

namespace tessarin {

// The busy message ("Bitte etwas Geduld..."): a one-line message shown while the
// program loads, composes, saves or searches. The core has no busy message of its own:
// every operation that shows one is handed it by its caller (the hooks of
// ComposeWatermark, BatchProgress, the loader's parameter), and shows nothing when it
// is handed none. The desktop program hands over its message window; the command-line
// tool and the batch run's worker threads hand over none.
//
// HoldOpen: while set, show requests are ignored and close requests refused, so an
// operation can keep its message on screen while the operations it calls try to
// show and close their own. It is a plain flag, not nested.
//
// A busy message belongs to the thread of its caller; the desktop program's window
// to the window thread. Only SilentBusyMessage may be shared between threads.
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
    void ShowBusyMessage(const QString& text) override;
    void closeBusyMessage() override;
    bool holdOpen() const override;
    void setHoldOpen(bool hold) override;

private:
    std::atomic<bool> m_hold = false;
};

// Closes a busy message when a scope ends, also on an exception.
class BusyMessageCloser {
public:
    explicit BusyMessageCloser(BusyMessage& message) : m_message(message) {}
    ~BusyMessageCloser();
    BusyMessageCloser(const BusyMessageCloser&) = delete;
    BusyMessageCloser& operator=(const BusyMessageCloser&) = delete;

private:
    BusyMessage& m_message;
};

// Sets HoldOpen of a busy message for a scope and clears it at its end, also on an
// exception.
class BusyMessageHold {
public:
    explicit BusyMessageHold(BusyMessage& message);
    ~BusyMessageHold();
    BusyMessageHold(const BusyMessageHold&) = delete;
    BusyMessageHold& operator=(const BusyMessageHold&) = delete;

private:
    BusyMessage& m_message;
};

} // namespace tessarin
