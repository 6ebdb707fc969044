/*
 * Sends each message either to an installed handler or to a real QMessageBox. Notices, errors and
 * plain questions share showBox, whose bool is the answer to a question; the question with three
 * answers has its own path, because a bool cannot carry Cancel. Both handlers are process-wide and
 * looked up at each call, so a change takes effect with the next message.
 */
#include "core/ui/MessageBoxes.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QMessageBox>
#include <QScreen>

#include "core/Error.h"
#include "core/ui/ApplicationTitle.h"

namespace tessarin {

namespace {

MessageBoxHandler& handler() {
    static MessageBoxHandler current;
    return current;
}

QuestionHandler& questionHandler() {
    static QuestionHandler current;
    return current;
}

bool showBox(QWidget* parent, MessageKind kind, const QString& text) {
    if (handler())
        return handler()(parent, kind, text);

    const QString title = QString::fromUtf8(ApplicationTitle);
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
        return true;
    case MessageKind::Error:
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
        return true;
    case MessageKind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    // No caller passes this kind, as askQuestionOrCancel builds its own box; the case keeps the
    // switch complete.
    case MessageKind::QuestionWithCancel:
        break;
    }
    return false;
}

} // namespace

void setMessageBoxHandler(MessageBoxHandler newHandler) {
    handler() = std::move(newHandler);
}

void showInformation(QWidget* parent, const QString& text) {
    showBox(parent, MessageKind::Information, text);
}

void showError(QWidget* parent, const QString& text) {
    showBox(parent, MessageKind::Error, text);
}

bool askQuestion(QWidget* parent, const QString& text) {
    return showBox(parent, MessageKind::Question, text);
}

void setQuestionHandler(QuestionHandler newHandler) {
    questionHandler() = std::move(newHandler);
}

namespace {

// Moves a box shown over a window at the screen's edge back onto the screen.
class KeepOnScreen : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* box = static_cast<QWidget*>(watched);
        const QScreen* screen = box->screen();
        if (!screen)
            return false;
        // A few pixels to spare for the frame the window manager adds after the show.
        const QRect area = screen->availableGeometry().adjusted(8, 8, -8, -8);
        QRect frame = box->frameGeometry();
        // The upper bound is raised to area.left() because std::clamp needs low <= high; a box
        // wider than the area thus lines up at the left. With an area from 8 to 1911 and a frame
        // 400 wide, the bound is 1911 - 400 + 1 = 1512, so a frame at 1700 moves to 1512 and ends
        // exactly at 1911.
        frame.moveLeft(std::clamp(frame.left(), area.left(),
                                  std::max(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), area.top(),
                                 std::max(area.top(), area.bottom() - frame.height() + 1)));
        if (frame.topLeft() != box->frameGeometry().topLeft())
            box->move(box->pos() + frame.topLeft() - box->frameGeometry().topLeft());
        // False lets the box go on to handle its own show event.
        return false;
    }
};

} // namespace

std::unique_ptr<QMessageBox> makeQuestionOrCancelBox(QWidget* parent, const QString& text) {
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Question, QString::fromUtf8(ApplicationTitle), text,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("QuestionOrCancel"));
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::Cancel);
    // The filter is a child of the box and is deleted with it.
    box->installEventFilter(new KeepOnScreen(box.get()));
    return box;
}

Answer askQuestionOrCancel(QWidget* parent, const QString& text) {
    // The question handler comes first since it alone can answer Cancel; the message box handler's
    // bool gives just Yes or No.
    if (questionHandler())
        return questionHandler()(parent, text);
    if (handler())
        return handler()(parent, MessageKind::QuestionWithCancel, text) ? Answer::Yes : Answer::No;
    const std::unique_ptr<QMessageBox> box = makeQuestionOrCancelBox(parent, text);
    switch (box->exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Escape and closing the box arrive here through the escape button set above.
    default:
        return Answer::Cancel;
    }
}

void showException(QWidget* parent, const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error))
        showError(parent, own->text());
    else
        showError(parent, QString::fromUtf8(error.what()));
}

} // namespace tessarin
