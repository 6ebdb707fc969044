#pragma once

#include <QStringList>
#include <QTextStream>

namespace tessarin {
class Picture;
class WatermarkSettings;
} // namespace tessarin

namespace tessarin::cli {

// The graphic watermark as the main window's graphic page holds it: the file of
// "picfile.name", or the built-in starting graphic when none is set; nothing when
// "showpic" is off. A configured file that cannot be read raises an Error: a headless
// run must not quietly put the starting graphic's invitation into published pictures.
Picture configuredGraphic(const WatermarkSettings& settings);

// "compose [--config FILE] [--keep-number] PICTURE OUTPUT": one picture with its
// watermark, written by the writer of OUTPUT's extension.
int composeCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

// "protect [--config FILE] [--keep-number] [--no] PICTURE...": open, insert and save
// each picture by the configuration's naming, folder and format rules.
int protectCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
