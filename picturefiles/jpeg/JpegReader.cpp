#include "picturefiles/jpeg/JpegReader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>

#include "core/Error.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/UprightRows.h"

namespace tessarin {

namespace {

// A progressive file may hold any number of scans, each a full pass over the
// coefficients; a damaged or hostile file with thousands of tiny scans would take
// minutes. Real encoders write at most a few dozen.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are silent, except the one for a file that ends early: the library would
// fill the rest with grey and report success, and a picture cut in half must not pass
// for a whole one.
void emitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        errorExit(cinfo);
}

void outputMessage(j_common_ptr) {}

void progressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "Too many scans in a progressive file");
        std::longjmp(err->jump, 1);
    }
}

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

// Runs the decoder; returns false with the library's message on failure. Kept free of
// objects with destructors between setjmp and the end, so longjmp skips nothing.
bool decode(const QByteArray& bytes, int orientation, QImage& image, char* failure,
            size_t failureSize) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    bool cmyk = false;
    bool inverted = false;

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        std::snprintf(failure, failureSize, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = progressMonitor;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);

    cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    inverted = cinfo.saw_Adobe_marker;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    jpeg_calc_output_dimensions(&cinfo);
    try {
        decoding::checkBitmapSize(cinfo.output_width, cinfo.output_height, 24, "JPEG");
    } catch (const Error& e) {
        std::snprintf(failure, failureSize, "%s", e.what());
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const QSize stored(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    image = BitmapMemory::allocate(uprightSize(stored, orientation), QImage::Format_BGR888);
    if (image.isNull()) {
        std::snprintf(failure, failureSize, "Not enough memory for a %u x %u picture",
                      cinfo.output_width, cinfo.output_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (swapsSides(orientation))
        BitmapMemory::touchInOrder(
            image); // the upright rows are filled a band of columns at a time
    jpeg_start_decompress(&cinfo);
    readRows(cinfo, UprightRows(image, stored, orientation), cmyk, inverted);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& bytes, int orientation) {
    QImage image;
    char failure[JMSG_LENGTH_MAX + 64];
    if (!decode(bytes, orientation, image, failure, sizeof failure))
        throw Error(QStringLiteral("JPEG error: %1").arg(decoding::codecText(failure)));
    return image;
}

QImage readJpegFile(const QString& path) {
    return decodeJpeg(decoding::readWholeFile(path));
}

} // namespace tessarin
