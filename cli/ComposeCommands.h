#pragma once

#include <QStringList>
#include <QTextStream>

namespace tessarin::cli {

// "compose [--config FILE] [--keep-number] PICTURE OUTPUT": one picture with its
// watermark, written by the writer of OUTPUT's extension.
int composeCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

// "protect [--config FILE] [--keep-number] [--no] PICTURE...": open, insert and save
// each picture by the configuration's naming, folder and format rules.
int protectCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
