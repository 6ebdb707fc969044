#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include "cli/Commands.h"

namespace tessarin::test {

// What the command-line tool printed and the status it ended with.
struct CliResult {
    int status;
    QString out;
    QString err;
    // Standard output line by line, without empty lines.
    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// Runs the command-line tool in this process, as its main function does.
inline CliResult runCli(const QStringList& arguments) {
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const int status = cli::run(arguments, o, e);
    o.flush();
    e.flush();
    return {status, out, err};
}

} // namespace tessarin::test
