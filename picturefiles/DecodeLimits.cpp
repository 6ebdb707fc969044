#include "picturefiles/DecodeLimits.h"

#include <QFile>
#include <QStringDecoder>

#include "core/Error.h"
#include "settings/IniFile.h"

namespace tessarin::decoding {

void checkBitmapSize(qint64 width, qint64 height, int bitsPerPixel, const char* format) {
    if (width <= 0 || height <= 0)
        throw Error(QStringLiteral("%1 picture has no pixels (%2 x %3)")
                        .arg(QLatin1String(format))
                        .arg(width)
                        .arg(height));
    // Checked in steps so the product cannot overflow.
    const qint64 maxPixels = kMaxBitmapBytes * 8 / qMax(1, bitsPerPixel);
    if (width > maxPixels || height > maxPixels || width > maxPixels / height)
        throw Error(QStringLiteral("%1 picture is too large: %2 x %3 pixels (the limit is "
                                   "%4 MiB of pixel data)")
                        .arg(QLatin1String(format))
                        .arg(width)
                        .arg(height)
                        .arg(kMaxBitmapBytes >> 20));
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    return bytes;
}

QString codecText(const char* text) {
    const QByteArray bytes(text ? text : "");
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(bytes);
    if (!utf8.hasError())
        return decoded;
    return decodeWindows1252(bytes);
}

} // namespace tessarin::decoding
