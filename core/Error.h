#pragma once

#include <stdexcept>

#include <QString>

namespace tessarin {

// What kind of failure an Error is, for the callers that treat failures apart (a batch
// that goes on after a damaged file, a command's exit status); the text says the rest.
enum class ErrorKind {
    NotReadable,   // a file that cannot be read: missing, no plain file, refused by the system
    Unsupported,   // a file type, variant or choice the program does not handle
    Damaged,       // a file whose content is broken or is not what its name says
    TooLarge,      // beyond a size or memory limit
    RefusedTarget, // a target that would leave its folder or replace what must stay
    WriteFailed,   // a file or folder the system, or an encoder, does not let be written
    Cancelled,     // stopped by the user or a signal
    Failed,        // anything else: a setting that cannot be used, a command that cannot run now
};

// Every failure of the core is raised as an Error carrying its kind and the text the user
// sees. The text is kept as a QString so German messages and paths survive unchanged;
// what() gives the same text in UTF-8 for logs and the command line.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const QString& text)
        : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text) {}
    ErrorKind kind() const noexcept { return m_kind; }
    const QString& text() const noexcept { return m_text; }

private:
    ErrorKind m_kind;
    QString m_text;
};

} // namespace tessarin
