#pragma once

#include <memory>

#include <QStringList>
#include <QTextStream>

namespace tessarin {
class ImageMetadata;
class Picture;
class WatermarkSettings;
} // namespace tessarin

namespace tessarin::cli {

// LoadPicture as the desktop program's open command uses it: a file of no known type
// raises its message "Diese Datei kann nicht gelesen werden, unbekannter Dateityp!".
void openPicture(const QString& path, Picture& picture, QString& format,
                 std::unique_ptr<ImageMetadata>& metadata);

// The graphic watermark as the main window's graphic page holds it: the file of
// "picfile.name", or the built-in starting graphic when none is set; nothing when
// "showpic" is off. A configured file that cannot be read raises an Error: a headless
// run must not quietly put the starting graphic's invitation into published pictures.
Picture configuredGraphic(const WatermarkSettings& settings);

// The writer format ("JPG", "PNG", "BMP", "GIF", "TIF") of an output file's extension
// (".jpg", ".png", ".bmp", ".gif", ".tif", case ignored); empty for any other. The
// commands that write a picture to a file they are given choose its writer by this.
QString formatOfOutput(const QString& output);

// "compose [--config FILE] [--keep-number] PICTURE OUTPUT": one picture with its
// watermark, written by the writer of OUTPUT's extension.
int composeCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

// "protect [--config FILE] [--keep-number] [--no] PICTURE...": open, insert and save
// each picture by the configuration's naming, folder and format rules.
int protectCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
