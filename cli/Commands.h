#pragma once

#include <QStringList>
#include <QTextStream>

namespace tessarin::cli {

// Exit status of the command-line tool. A run ended by a stop signal gives 128 + the
// signal's number (cli/StopSignals.h).
enum ExitStatus { Done = 0, SomeFileFailed = 1, WrongUsage = 2, ConfigurationInUse = 3 };

// Dates and times in the German formats of the desktop program, whatever the locale of
// the process, so "%DATUM%" is "14.12.26" under every LANG. Called by the program's main
// function.
void useProgramLocale();

// Runs the tool with its arguments (without the program name), writing to out and
// err. Never throws: errors become messages on err and an exit status.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
