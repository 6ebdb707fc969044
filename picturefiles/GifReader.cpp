/*
 * Turns GIF bytes in memory into an indexed picture by walking giflib's records up to the first
 * image. Control blocks met on the way set the transparent index, which later changes the palette,
 * the background and the alpha plane. giflib pulls its input through readData from a Source, whose
 * position also tells how many bytes are left for the size check. Failures leave as exceptions,
 * and GifCloser then closes the handle.
 */
#include "picturefiles/GifReader.h"

#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "core/Error.h"
#include "picturefiles/DecodeLimits.h"
#include "picturefiles/FormatLibraries.h"

namespace tessarin {

namespace {

// Borrows the caller's bytes. It is declared before the closer in decodeGif, so it outlives the
// giflib handle that points to it.
struct Source {
    const GifByteType* data;
    qsizetype size;
    qsizetype pos;
};

// giflib's read callback. Near the end it gives fewer bytes than asked, which giflib takes as a
// read error: with size 100 and pos 90, a request for 20 returns 10 and the next returns 0.
int readData(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<Source*>(gif->UserData);
    const qsizetype n = qMin<qsizetype>(length, source->size - source->pos);
    if (n <= 0)
        return 0;
    std::memcpy(out, source->data + source->pos, static_cast<size_t>(n));
    source->pos += n;
    return static_cast<int>(n);
}

// Closes the handle on return and on every throw. The close result is dropped, since a destructor
// must not throw.
struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        if (gif) {
            int error = 0;
            giflib().DGifCloseFile(gif, &error);
        }
    }
};

[[noreturn]] void fail(int code) {
    const char* text = giflib().GifErrorString(code);
    throw Error(ErrorKind::Damaged,
                QStringLiteral("GIF error: %1")
                    .arg(text ? QString::fromLatin1(text) : QStringLiteral("code %1").arg(code)));
}

// The code is copied out of the handle before the exception unwinds and closes it.
[[noreturn]] void fail(GifFileType* gif) {
    fail(gif->Error);
}

// The alpha plane of an indexed picture whose entry `transparent` is see-through;
// null when that entry shows nowhere (or no memory is left for the plane).
QImage transparencyOf(const QImage& indexed, uchar transparent) {
    QImage plane(indexed.size(), QImage::Format_Alpha8);
    if (plane.isNull())
        return {};
    bool shows = false;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* in = indexed.constScanLine(y);
        uchar* out = plane.scanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            // With transparent 5, the indices 5 7 5 become 0 255 0.
            const bool see = in[x] == transparent;
            out[x] = see ? 0 : 255;
            shows |= see;
        }
    }
    return shows ? plane : QImage();
}

} // namespace

QImage decodeGif(const QByteArray& bytes, QImage* alpha) {
    if (alpha)
        *alpha = QImage();
    Source source{reinterpret_cast<const GifByteType*>(bytes.constData()), bytes.size(), 0};
    int error = 0;
    GifCloser closer;
    // Opening already reads the header, the screen size and the global colour table, so source.pos
    // has moved on.
    closer.gif = giflib().DGifOpen(&source, readData, &error);
    if (!closer.gif)
        fail(error);
    GifFileType* gif = closer.gif;

    // -1 stands for no transparent colour, as 0 is a valid index.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (giflib().DGifGetRecordType(gif, &type) == GIF_ERROR)
            fail(gif);
        if (type == TERMINATE_RECORD_TYPE)
            throw Error(ErrorKind::Damaged, QStringLiteral("GIF error: the file holds no picture"));
        if (type == EXTENSION_RECORD_TYPE) {
            // ext[0] is the block's length, so at least 4 is needed before ext[4] may be read. The
            // bytes 4, 1, 10, 0, 5 make index 5 transparent. A later control block replaces an
            // earlier one, even when it has no transparency.
            int code = 0;
            GifByteType* ext = nullptr;
            if (giflib().DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                fail(gif);
            // The graphic control block: flags, delay (2 bytes), transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks must be read up to the null that ends them, or the next
            // record type would be taken from the middle of the extension.
            while (ext) {
                if (giflib().DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    fail(gif);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (giflib().DGifGetImageDesc(gif) == GIF_ERROR)
            fail(gif);
        const GifImageDesc& desc = gif->Image;
        // The canvas grows when the picture sticks out of the screen: screen width 100, Left 90
        // and Width 20 give 110. This keeps the row copies below inside the image.
        const qint64 canvasWidth = qMax<qint64>(gif->SWidth, qint64(desc.Left) + desc.Width);
        const qint64 canvasHeight = qMax<qint64>(gif->SHeight, qint64(desc.Top) + desc.Height);
        decoding::checkBitmapSize(desc.Width, desc.Height, 8, "GIF");
        decoding::checkBitmapSize(canvasWidth, canvasHeight, 8, "GIF");
        // Pixels the LZW data left in the file could never give: a lying or cut-short
        // file, refused before the canvas is allocated and filled.
        if (qint64(desc.Width) * desc.Height >
            (source.size - source.pos) * decoding::kMostLzwPixelsPerByte + 4096)
            throw Error(ErrorKind::Damaged,
                        QStringLiteral("GIF error: the picture data is too short for the "
                                       "picture's size"));

        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        // Full 256 entries, so any index byte in the data has a colour, even when the file's table
        // is shorter.
        QList<QRgb> table(256, qRgb(0, 0, 0));
        if (map && map->Colors) {
            for (int i = 0; i < map->ColorCount && i < 256; ++i)
                table[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        } else {
            // No colour table at all: the standard says to use a default; grey is it.
            for (int i = 0; i < 256; ++i)
                table[i] = qRgb(i, i, i);
        }
        int background = gif->SBackGroundColor;
        // Using the transparent index as background makes the area around the picture see-through
        // in the alpha plane too.
        if (transparent >= 0) {
            table[transparent] = qRgb(255, 255, 255);
            background = transparent;
        }

        QImage image(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight),
                     QImage::Format_Indexed8);
        if (image.isNull())
            throw Error(ErrorKind::TooLarge,
                        QStringLiteral("GIF error: not enough memory for the picture"));
        image.setColorTable(table);
        image.fill(static_cast<uint>(background & 0xff));

        std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
        // The stream holds rows in file order, so y says where the next row goes, not which one is
        // read.
        auto readRow = [&](int y) {
            if (decoding::stopRequested())
                throw Error(ErrorKind::Cancelled, QStringLiteral("GIF: Stopped"));
            if (giflib().DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                fail(gif);
            std::memcpy(image.scanLine(desc.Top + y) + desc.Left, line.data(), line.size());
        };
        // Interlaced rows arrive in four passes. For height 10 they are 0 8, then 4, then 2 6,
        // then 1 3 5 7 9.
        if (desc.Interlace) {
            static const int start[] = {0, 4, 2, 1};
            static const int step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < desc.Height; y += step[pass])
                    readRow(y);
        } else {
            for (int y = 0; y < desc.Height; ++y)
                readRow(y);
        }
        // Has to wait until all rows are in, since it looks at the finished indices of the whole
        // canvas.
        if (alpha && transparent >= 0)
            *alpha = transparencyOf(image, static_cast<uchar>(transparent));
        return image;
    }
}

// The file is read before decodeGif starts, so if reading throws, alpha keeps its old value.
QImage readGifFile(const QString& path, QImage* alpha) {
    return decodeGif(decoding::readWholeFile(path), alpha);
}

} // namespace tessarin
