#include "picturefiles/jpeg/JpegReader.h"

#include <algorithm>

#include "core/Error.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/UprightRows.h"
#include "picturefiles/jpeg/JpegLibrary.h"

namespace tessarin {

namespace {

// A progressive file may hold any number of scans, each a full pass over the
// coefficients; a damaged or hostile file with thousands of tiny scans would take
// minutes. Real encoders write at most a few dozen.
constexpr int kMaxScans = 500;

// Adobe writes CMYK inverted, and so does every program that follows it; a plain CMYK
// file without the Adobe marker is taken as it stands.
void cmykRowToBgr(const JSAMPLE* cmyk, uchar* bgr, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = static_cast<uchar>((y * k + 127) / 255);
        bgr[1] = static_cast<uchar>((m * k + 127) / 255);
        bgr[2] = static_cast<uchar>((c * k + 127) / 255);
    }
}

// The rows of a started decompression into the upright bitmap. Its row buffers come
// from libjpeg's pool, so a longjmp out of here leaves nothing to clean up.
void readRows(jpeg_decompress_struct& cinfo, UprightRows upright, bool cmyk, bool inverted) {
    const int height = static_cast<int>(cinfo.output_height);
    auto* common = reinterpret_cast<j_common_ptr>(&cinfo);
    JSAMPARRAY cmykRow =
        cmyk ? (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, cinfo.output_width * 4, 1) : nullptr;
    JSAMPARRAY band = upright.needsBand()
                          ? (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, cinfo.output_width * 3,
                                                       UprightRows::bandRows())
                          : nullptr;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        if (band) {
            // A band of stored rows, then into the upright bitmap as columns.
            const int rows = std::min(UprightRows::bandRows(), height - y);
            for (int i = 0; i < rows; ++i) {
                if (cmyk) {
                    jpeg_read_scanlines(&cinfo, cmykRow, 1);
                    cmykRowToBgr(cmykRow[0], band[i], cinfo.output_width, inverted);
                } else {
                    jpeg_read_scanlines(&cinfo, &band[i], 1);
                }
            }
            upright.placeBand(band, y, rows);
        } else {
            JSAMPROW row = upright.directRow(y);
            if (cmyk) {
                jpeg_read_scanlines(&cinfo, cmykRow, 1);
                cmykRowToBgr(cmykRow[0], row, cinfo.output_width, inverted);
            } else {
                jpeg_read_scanlines(&cinfo, &row, 1);
            }
            upright.rowDone(y);
        }
    }
}

} // namespace

QImage decodeJpeg(const QByteArray& bytes, int orientation, QString* damage) {
    return decodeJpegScaled(bytes, orientation, {}, damage);
}

QImage decodeJpegScaled(const QByteArray& bytes, int orientation,
                        const std::function<int(QSize)>& scaleFor, QString* damage) {
    jpeg::LibraryCall call(jpeg::WarningPolicy::FailOnEarlyEnd, kMaxScans);
    jpeg::Decompressor cinfo(call);
    bool cmyk = false;
    bool inverted = false;
    call.run([&] {
        cinfo.create();
        cinfo.readFrom(bytes);
        jpeg_read_header(&cinfo, TRUE);
        cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
        inverted = cinfo.saw_Adobe_marker;
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
        cinfo.scale_num = 1;
        cinfo.scale_denom = 1;
    });
    if (scaleFor) {
        const QSize full(int(std::min<JDIMENSION>(cinfo.image_width, 1 << 30)),
                         int(std::min<JDIMENSION>(cinfo.image_height, 1 << 30)));
        const int denominator = scaleFor(uprightSize(full, orientation));
        if (denominator == 2 || denominator == 4 || denominator == 8)
            cinfo.scale_denom = static_cast<unsigned>(denominator);
    }
    call.run([&] { jpeg_calc_output_dimensions(&cinfo); });
    try {
        decoding::checkBitmapSize(cinfo.output_width, cinfo.output_height, 24, "JPEG");
    } catch (const Error& e) {
        // The budget's own text says what it is.
        if (e.kind() == ErrorKind::TooLarge &&
            e.text() == decoding::tooManyPixelsText(cinfo.output_width, cinfo.output_height))
            throw;
        throw Error(e.kind(), QStringLiteral("JPEG error: %1").arg(e.text()));
    }
    const QSize stored(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    QImage image = BitmapMemory::allocate(uprightSize(stored, orientation), QImage::Format_BGR888);
    if (image.isNull())
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("JPEG error: Not enough memory for a %1 x %2 picture")
                        .arg(cinfo.output_width)
                        .arg(cinfo.output_height));
    if (swapsSides(orientation))
        BitmapMemory::touchInOrder(
            image); // the upright rows are filled a band of columns at a time
    call.run([&] {
        jpeg_start_decompress(&cinfo);
        readRows(cinfo, UprightRows(image, stored, orientation), cmyk, inverted);
        jpeg_finish_decompress(&cinfo);
    });
    if (damage)
        *damage = call.passedWarning();
    return image;
}

QImage readJpegFile(const QString& path) {
    return decodeJpeg(decoding::readWholeFile(path));
}

} // namespace tessarin
