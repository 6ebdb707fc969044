#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// The outcome of reading the first picture of a TIFF file.
struct TiffPicture {
    enum Result {
        NotRecognised, // not a TIFF file, or one without any picture
        Undecodable,   // a TIFF whose first picture the reader cannot decode
        Decoded,       // bitmap holds the first picture
    };
    Result result = NotRecognised;
    QImage bitmap;         // Format_BGR888 when decoded, upright
    QImage alpha;          // Format_Alpha8 for a picture with transparency, else null; upright
    QString problem;       // libtiff's text for the first two outcomes
    QByteArray iccProfile; // the file's colour profile (tag 34675) when usable
};

// TIFF decoding with libtiff: the first page, every compression and photometric
// interpretation that libtiff reads, converted to 24 bits and turned upright by the
// Orientation tag (see UprightRows.h). Alpha is flattened onto white and also handed out
// as a plane of its own.
// libtiff's messages never reach stderr: they are collected per file into the
// result's problem text. Does not raise for damaged files (the result says what
// happened); raises tessarin::Error only for a picture too large to decode.
TiffPicture decodeTiff(const QByteArray& bytes);
TiffPicture readTiffFile(const QString& path);

} // namespace tessarin
