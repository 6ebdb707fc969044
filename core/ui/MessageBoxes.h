#pragma once

#include <exception>
#include <functional>
#include <memory>

#include <QString>

class QMessageBox;
class QWidget;

namespace tessarin {

// The program's message boxes. Every message the program shows goes through these
// three functions, so that a test can take the place of the user: it installs a
// handler that records the texts and answers the questions, and no modal loop runs.

enum class MessageKind {
    Information,        // a notice or a failure the program reports itself; OK button
    Error,              // an error text that ended a command; OK button
    Question,           // a confirmation with "Ja" and "Nein"
    QuestionWithCancel, // "Ja", "Nein" and "Abbrechen" (askQuestionOrCancel)
};

// The answers of askQuestionOrCancel.
enum class Answer { Yes, No, Cancel };

// Gets the kind and the text of every message; its result answers a question
// (true for "Ja") and is ignored otherwise.
using MessageBoxHandler =
    std::function<bool(QWidget* parent, MessageKind kind, const QString& text)>;

// Replaces the message boxes; an empty handler brings the real boxes back.
void setMessageBoxHandler(MessageBoxHandler handler);

// Answers the questions of askQuestionOrCancel in a test. Without one, a message box
// handler answers them: its true is "Ja", its false "Nein".
using QuestionHandler = std::function<Answer(QWidget* parent, const QString& text)>;
void setQuestionHandler(QuestionHandler handler);

void showInformation(QWidget* parent, const QString& text);
void showError(QWidget* parent, const QString& text);
// True when the user answers "Ja".
bool askQuestion(QWidget* parent, const QString& text);
// "Ja", "Nein" and "Abbrechen"; Escape and closing the box are "Abbrechen".
Answer askQuestionOrCancel(QWidget* parent, const QString& text);
// The box askQuestionOrCancel shows, not yet shown (for a look at it).
std::unique_ptr<QMessageBox> makeQuestionOrCancelBox(QWidget* parent, const QString& text);

// The application's default error display: the text of an error that ended a
// command (tessarin::Error's own text, else what()).
void showException(QWidget* parent, const std::exception& error);

} // namespace tessarin
