#pragma once

#include <stdexcept>

#include <QString>

namespace tessarin {

// Every failure of the core is raised as an Error carrying the text the user sees.
// The text is kept as a QString so German messages and paths survive unchanged;
// what() gives the same text in UTF-8 for logs and the command line.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

} // namespace tessarin
