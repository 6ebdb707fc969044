#include "app/ui/MessageFormMain.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

constexpr int MarginLeft = 20;
constexpr int MarginRight = 20;
constexpr int MarginTop = 17;
constexpr int MarginBottom = 16;
constexpr int MinimumWidth = 223;

// Changing the flags of a shown top-level window hides it; show it again only if
// it was on screen before, so a hidden main window is not made visible.
void setStaysOnTop(QWidget* window, bool onTop) {
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible && !window->isVisible())
        window->show();
}

} // namespace

TMessageForm::TMessageForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MessageForm"));
    setWindowFlags(Qt::Tool);
    setWindowTitle(QStringLiteral("Bitte etwas Geduld..."));
    setModal(false);
    // The message may be the only window on screen for a moment; closing it must
    // never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("Label1"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    m_message->setFont(font);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(false);
    fitToMessage();
}

// No restoring here: the form may be destroyed as a child of the main window, whose
// style must not be touched while it is being destroyed itself.
TMessageForm::~TMessageForm() = default;

void TMessageForm::setMainWindow(QWidget* mainWindow) {
    m_mainWindow = mainWindow;
}

QString TMessageForm::messageText() const {
    return m_message->text();
}

void TMessageForm::ShowBusyMessage(const QString& text) {
    if (isVisible() || m_holdOpen)
        return;
    m_message->setText(QStringLiteral("  ") + text + QStringLiteral("  "));
    lowerMainWindow();
    fitToMessage();
    show();
    m_message->repaint();
    // The work that follows blocks the event loop; let the message reach the screen first.
    QCoreApplication::processEvents();
}

void TMessageForm::closeBusyMessage() {
    close();
}

void TMessageForm::reject() {
    close();
}

void TMessageForm::closeEvent(QCloseEvent* event) {
    if (m_holdOpen) {
        event->ignore();
        return;
    }
    event->accept();
    hide();
    restoreMainWindow();
}

void TMessageForm::lowerMainWindow() {
    if (!m_mainWindow || m_mainWindowLowered)
        return;
    if (!m_mainWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    setStaysOnTop(m_mainWindow, false);
    m_mainWindowLowered = true;
}

void TMessageForm::restoreMainWindow() {
    if (!m_mainWindowLowered)
        return;
    m_mainWindowLowered = false;
    if (m_mainWindow)
        setStaysOnTop(m_mainWindow, true);
}

void TMessageForm::fitToMessage() {
    const QSize text = m_message->sizeHint();
    m_message->setGeometry(MarginLeft, MarginTop, text.width(), text.height());
    const int width = std::max(MinimumWidth, MarginLeft + text.width() + MarginRight);
    const int height = MarginTop + text.height() + MarginBottom;
    setFixedSize(width, height);
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width / 2, height / 2));
}
