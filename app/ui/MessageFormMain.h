#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "core/BusyMessage.h"

class QCloseEvent;
class QLabel;

// The busy message window: a small tool window with one line of text, shown while
// the program loads, composes, saves or searches.
//
// While a message is shown, a main window that stays on top is set to normal so it
// cannot cover the message; closing the message gives it back its style.
class TMessageForm : public QDialog, public tessarin::BusyMessage {
    Q_OBJECT

public:
    explicit TMessageForm(QWidget* parent = nullptr);
    ~TMessageForm() override;

    // The window whose stay-on-top style is lowered while a message shows. Not owned.
    void setMainWindow(QWidget* mainWindow);

    void ShowBusyMessage(const QString& text) override;
    void closeBusyMessage() override;
    bool holdOpen() const override { return m_holdOpen; }
    void setHoldOpen(bool hold) override { m_holdOpen = hold; }

    QString messageText() const;

public slots:
    // Esc ends a dialog through reject(), which would bypass the close event.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void lowerMainWindow();
    void restoreMainWindow();
    void fitToMessage();

    QLabel* m_message = nullptr;
    QPointer<QWidget> m_mainWindow;
    bool m_holdOpen = false;
    // Whether a message lowered the main window and must give its style back.
    bool m_mainWindowLowered = false;
};
