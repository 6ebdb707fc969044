#pragma once

#include <QStringList>
#include <QTextStream>

namespace tessarin::cli {

// Exit status of the command-line tool.
enum ExitStatus { Done = 0, SomeFileFailed = 1, WrongUsage = 2 };

// Runs the tool with its arguments (without the program name), writing to out and
// err. Never throws: errors become messages on err and an exit status.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
