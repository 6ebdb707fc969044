#pragma once

#include <memory>

#include <QStringList>
#include <QTextStream>

#include "picturefiles/PictureLoader.h"

namespace tessarin {
class WatermarkSettings;
} // namespace tessarin

namespace tessarin::cli {

// loadPicture as the desktop program's open command uses it: a file of no known type
// raises its message (unreadablePictureText()).
LoadedPicture openPicture(const QString& path);

// The graphic watermark as the main window's graphic page holds it: the file of
// "picfile.name"; nothing when "showpic" is off, and nothing either when no graphic is
// chosen, which is told on err as a warning line (graphicLeftOut): the page's invitation
// to choose one is no watermark. A configured file that cannot be read raises an Error.
Picture configuredGraphic(const WatermarkSettings& settings, QTextStream* err = nullptr);

// The writer format ("JPG", "PNG", "BMP", "GIF", "TIF", "WEBP", "AVIF") of an output
// file's extension (".jpg", ".png", ".bmp", ".gif", ".tif", ".webp", ".avif", case ignored); empty
// for any other. The commands that write a picture to a file they are given choose its writer by
// this.
QString formatOfOutput(const QString& output);

// "compose [--config FILE] [--keep-number] [--no-wait] PICTURE OUTPUT": one
// picture with its watermark, written by the writer of OUTPUT's extension. OUTPUT naming
// PICTURE itself (the same file after links) is refused: nothing is written, exit 1.
int composeCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

// "protect [--config FILE] [--keep-number] [--no-wait] [--no] PICTURE...": open, insert
// and save each picture by the configuration's naming, folder and format rules; no
// result or thumbnail may replace one of the PICTUREs. The running number is written
// back after every picture; a stop signal ends the run after the picture in hand.
int protectCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
