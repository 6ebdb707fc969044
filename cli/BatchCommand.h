#pragma once

#include <QStringList>
#include <QTextStream>

namespace tessarin::cli {

// "batch [--config FILE] [--search DIR] [--output DIR] [--jobs N] [--keep-number] [--no]":
// the wizard's search and the batch run with the options of the configuration's
// "Wizard Section"; prints the log window's text. Returns the exit status.
int batchCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
