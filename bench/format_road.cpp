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
        throw Error(ErrorKind::Failed, QStringLiteral("unknown type"));
    return picture;
}

void writeFile(const char* path, const QByteArray& bytes) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw Error(ErrorKind::Failed, QStringLiteral("cannot write"));
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "decode") == 0) {
            // The loader's bitmap is B, G, R; a PPM is R, G, B. Each row is swapped into
            // one row's buffer on its way out, as the tools convert while they write.
            const QImage bitmap = loaded(argv[2]).bitmap();
            if (bitmap.format() != QImage::Format_BGR888)
                throw Error(ErrorKind::Failed, QStringLiteral("unexpected bitmap format"));
            QFile file(QString::fromLocal8Bit(argv[3]));
            if (!file.open(QIODevice::WriteOnly))
                throw Error(ErrorKind::Failed, QStringLiteral("cannot write"));
            file.write(QByteArray("P6\n") + QByteArray::number(bitmap.width()) + ' ' +
                       QByteArray::number(bitmap.height()) + "\n255\n");
            QByteArray row(qsizetype(bitmap.width()) * 3, Qt::Uninitialized);
            for (int y = 0; y < bitmap.height(); ++y) {
                const uchar* in = bitmap.constScanLine(y);
                auto* out = reinterpret_cast<uchar*>(row.data());
                for (int x = 0; x < bitmap.width(); ++x, in += 3, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
                file.write(row);
            }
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
