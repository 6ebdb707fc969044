// The HEIC, AVIF and WebP roads as one process per job, so that scripts/bench-formats can
// time them beside the libraries' own command-line tools doing the same job:
//   format_road decode IN OUT.ppm            load IN as the program does, write a binary PPM
//   format_road encode IN OUT webp|avif Q [lossless]
//                                            load IN, encode at quality Q, write OUT
#include <cstdio>
#include <cstring>
#include <memory>

#include <QFile>
#include <QImage>
#include <cstdlib>

#include "core/Error.h"
#include "picturefiles/BlockWriters.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"

using namespace tessarin;

namespace {

Picture loaded(const char* path) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    if (!LoadPicture(QString::fromLocal8Bit(path), picture, format, metadata))
        throw Error(QStringLiteral("unknown type"));
    return picture;
}

void writeFile(const char* path, const QByteArray& bytes) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw Error(QStringLiteral("cannot write"));
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "decode") == 0) {
            const QImage rgb = loaded(argv[2]).bitmap().convertToFormat(QImage::Format_RGB888);
            QFile file(QString::fromLocal8Bit(argv[3]));
            if (!file.open(QIODevice::WriteOnly))
                throw Error(QStringLiteral("cannot write"));
            file.write(QByteArray("P6\n") + QByteArray::number(rgb.width()) + ' ' +
                       QByteArray::number(rgb.height()) + "\n255\n");
            for (int y = 0; y < rgb.height(); ++y)
                file.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
            return 0;
        }
        if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "encode") == 0) {
            const Picture picture = loaded(argv[2]);
            const int quality = std::atoi(argv[5]);
            const bool lossless = argc == 7 && std::strcmp(argv[6], "lossless") == 0;
            if (std::strcmp(argv[4], "webp") == 0)
                writeFile(argv[3], encodeWebp(picture.bitmap(), quality, lossless, {}));
            else
                writeFile(argv[3], encodeAvif(picture.bitmap(), quality, {}));
            return 0;
        }
        std::fprintf(stderr, "usage: format_road decode IN OUT.ppm | encode IN OUT webp|avif Q "
                             "[lossless]\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
