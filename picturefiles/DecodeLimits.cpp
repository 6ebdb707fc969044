#include "picturefiles/DecodeLimits.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringDecoder>

#include "core/Error.h"
#include "core/FileNames.h"
#include "core/Windows1252.h"
#include "picturefiles/BitmapMemory.h"
#include "picturefiles/HeifReader.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/WebpReader.h"

namespace tessarin::decoding {

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// An open plain file, closed with the object. Only a plain file is opened at all.
class PlainFile {
public:
    // Gives an object without a file and sets error (an errno value, or 0 for "no plain
    // file") when the path does not lead to a plain file that can be opened.
    PlainFile(const QString& path, int& error) {
        const QByteArray name = encodeFileName(path);
        struct stat st;
        // Looked at before it is opened: opening a pipe would wait for a writer, and
        // opening a device may already act on it.
        if (::stat(name.constData(), &st) != 0) {
            error = errno;
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            // A failed system call sets errno to a positive number, so 0 is free to mean "no plain
            // file"; readWholeFile() chooses its message by it.
            error = 0;
            return;
        }
        // Non-blocking, in case the path was changed into a pipe meanwhile.
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            error = errno;
            return;
        }
        // The path may lead to another file since stat() looked at it. fstat() asks about the file
        // actually opened, and the size below comes from this second answer.
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = 0;
            ::close(m_fd);
            // The destructor would otherwise close the same number again, which another thread may
            // have been given for a file of its own by then.
            m_fd = -1;
            return;
        }
        m_size = qint64(st.st_size);
    }
    ~PlainFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would share the descriptor and close it a second time.
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }
    // Up to length bytes from offset; fewer at the end of the file or on an error.
    QByteArray read(qint64 offset, qint64 length) const {
        QByteArray bytes;
        if (offset < 0 || length <= 0)
            return bytes;
        bytes.resize(qsizetype(length));
        qint64 done = 0;
        // pread() may deliver less than asked for, so it is repeated until the range is full or
        // the file ends. It leaves the descriptor's own position alone, which readWholeFile()
        // relies on starting at 0.
        while (done < length) {
            const ssize_t n =
                ::pread(m_fd, bytes.data() + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // The shortened length is the only sign of a short read; callers compare size() with what
        // they need.
        bytes.truncate(qsizetype(done));
        return bytes;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// These four readers do not check the range, so callers test the length beforehand. The bytes 01
// 90 give 400 here, and 90 01 give 400 in le16().
quint32 be16(const QByteArray& b, qsizetype at) {
    return quint32(uchar(b[at])) << 8 | uchar(b[at + 1]);
}
quint32 be32(const QByteArray& b, qsizetype at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}
quint32 le16(const QByteArray& b, qsizetype at) {
    return quint32(uchar(b[at + 1])) << 8 | uchar(b[at]);
}
quint32 le32(const QByteArray& b, qsizetype at) {
    return le16(b, at + 2) << 16 | le16(b, at);
}

// Bitmap, 24-bit canvas and the encoders' copies.
constexpr qint64 kBytesPerPixelAtMost = 8;

} // namespace

HeaderSize pngHeaderSize(const FileHead& file) {
    const QByteArray head = file.read(0, 24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    return {be32(head, 16), be32(head, 20)};
}

HeaderSize gifHeaderSize(const FileHead& file) {
    const QByteArray head = file.read(0, 10);
    if (head.size() < 10 || !head.startsWith("GIF"))
        return {};
    return {le16(head, 6), le16(head, 8)};
}

HeaderSize bmpHeaderSize(const FileHead& file) {
    const QByteArray head = file.read(0, 26);
    if (head.size() < 26 || !head.startsWith("BM"))
        return {};
    if (le32(head, 14) == 12)
        return {le16(head, 18), le16(head, 20)};
    return {std::llabs(qint32(le32(head, 18))), std::llabs(qint32(le32(head, 22)))};
}

HeaderSize jpegHeaderSize(const FileHead& file) {
    QByteArray head = file.read(0, 4);
    if (head.size() < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return {};
    qint64 pos = 2;
    // Segments are at most 64 KiB each; a file that hides its frame header behind more
    // than a few thousand of them is not worth a guess.
    for (int segment = 0; segment < 4096; ++segment) {
        const QByteArray marker = file.read(pos, 9);
        if (marker.size() < 4 || uchar(marker[0]) != 0xFF)
            return {};
        const uchar code = uchar(marker[1]);
        if (code == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        const bool frame =
            code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame)
            return marker.size() < 9 ? HeaderSize{} : HeaderSize{be16(marker, 7), be16(marker, 5)};
        if (code == 0xD9 || code == 0xDA)
            return {};
        pos += 2 + be16(marker, 2);
    }
    return {};
}

HeaderSize tiffHeaderSize(const FileHead& file) {
    const QByteArray head = file.read(0, 8);
    if (head.size() < 8)
        return {};
    const bool little = head.startsWith("II*");
    if (!little && !head.startsWith(QByteArray("MM\0*", 4)))
        return {};
    auto u16 = [little](const QByteArray& b, qsizetype at) {
        return little ? le16(b, at) : be16(b, at);
    };
    auto u32 = [little](const QByteArray& b, qsizetype at) {
        return little ? le32(b, at) : be32(b, at);
    };
    const qint64 directory = u32(head, 4);
    const QByteArray countBytes = file.read(directory, 2);
    if (countBytes.size() < 2)
        return {};
    const qint64 count = qMin<qint64>(u16(countBytes, 0), 4096);
    const QByteArray entries = file.read(directory + 2, count * 12);
    HeaderSize size;
    for (qint64 i = 0; i + 1 <= entries.size() / 12; ++i) {
        const qsizetype at = qsizetype(i * 12);
        const quint32 tag = u16(entries, at);
        const quint32 type = u16(entries, at + 2);
        const qint64 value =
            type == 3 ? qint64(u16(entries, at + 8)) : qint64(u32(entries, at + 8));
        if (tag == 256)
            size.width = value;
        else if (tag == 257)
            size.height = value;
    }
    return size;
}

HeaderSize metafileHeaderSize(const FileHead& file) {
    constexpr double screenDpi = 96.0;
    const QByteArray head = file.read(0, 64);
    if (head.size() >= 44 && head.mid(40, 4) == " EMF") {
        const double w = double(qint32(le32(head, 32))) - qint32(le32(head, 24));
        const double h = double(qint32(le32(head, 36))) - qint32(le32(head, 28));
        return {qint64(std::abs(w) * screenDpi / 2540.0), qint64(std::abs(h) * screenDpi / 2540.0)};
    }
    if (head.size() >= 22 && le32(head, 0) == 0x9AC6CDD7u && le16(head, 14) != 0) {
        const double inch = le16(head, 14);
        const double w = double(qint16(le16(head, 10))) - qint16(le16(head, 6));
        const double h = double(qint16(le16(head, 12))) - qint16(le16(head, 8));
        return {qint64(std::abs(w) * screenDpi / inch), qint64(std::abs(h) * screenDpi / inch)};
    }
    // Without a placeable header the size lies in the records: at most 32767 a side.
    return {32767, 32767};
}

HeaderSize heifHeaderSize(const FileHead& file) {
    const QSize size = heifPictureSize(file.path());
    return {size.width(), size.height()};
}

HeaderSize webpHeaderSize(const FileHead& file) {
    const QSize size = webpPictureSize(file.read(0, 64));
    return {size.width(), size.height()};
}

namespace {
std::atomic<qint64> g_maxPixels{qint64(kDefaultMaxMegapixels) * 1000000};
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);
} // namespace

void setMaxMegapixels(int megapixels) {
    g_maxPixels = qint64(qMax(1, megapixels)) * 1000000;
}

qint64 maxPixels() {
    return g_maxPixels;
}

void requestStop() {
    g_stop = 1;
}

bool stopRequested() {
    return g_stop != 0;
}

void clearStopRequest() {
    g_stop = 0;
}

QString tooManyPixelsText(qint64 width, qint64 height) {
    return QStringLiteral("Das Bild ist zu groß: %1 x %2 Pixel (%3 Megapixel); erlaubt sind %4 "
                          "Megapixel (Einstellung \"maxmegapixels\").")
        .arg(width)
        .arg(height)
        .arg(QString::number(double(width) * double(height) / 1e6, 'f', 1))
        .arg(maxPixels() / 1000000);
}

void checkBitmapSize(qint64 width, qint64 height, int bitsPerPixel, const char* format) {
    if (width <= 0 || height <= 0)
        throw Error(ErrorKind::Damaged, QStringLiteral("%1 picture has no pixels (%2 x %3)")
                                            .arg(QLatin1String(format))
                                            .arg(width)
                                            .arg(height));
    // Checked in steps so the product cannot overflow. A budget raised beyond the bitmap
    // ceiling raises the ceiling with it.
    const qint64 budget = decoding::maxPixels();
    if (width > budget || height > budget || width > budget / height)
        throw Error(ErrorKind::TooLarge, tooManyPixelsText(width, height));
    const qint64 maxPixels = std::max(kMaxBitmapBytes, budget * 4) * 8 / qMax(1, bitsPerPixel);
    if (width > maxPixels || height > maxPixels || width > maxPixels / height)
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("%1 picture is too large: %2 x %3 pixels (the limit is "
                                   "%4 MiB of pixel data)")
                        .arg(QLatin1String(format))
                        .arg(width)
                        .arg(height)
                        .arg(kMaxBitmapBytes >> 20));
}

QByteArray readWholeFile(const QString& path) {
    int error = 0;
    const PlainFile file(path, error);
    if (!file.isOpen()) {
        if (error == 0)
            throw Error(ErrorKind::NotReadable,
                        QStringLiteral("Cannot open file \"%1\". It is no plain file (a folder, "
                                       "a pipe, a device or a socket)")
                            .arg(path));
        throw Error(ErrorKind::NotReadable,
                    QStringLiteral("Cannot open file \"%1\". %2").arg(path, systemText(error)));
    }
    if (file.size() > kMaxFileBytes)
        throw Error(ErrorKind::TooLarge,
                    QStringLiteral("Cannot open file \"%1\". It is larger than %2 MiB")
                        .arg(path)
                        .arg(kMaxFileBytes >> 20));
    QByteArray bytes;
    bytes.resize(qsizetype(file.size()));
    BitmapMemory::adviseLargePages(bytes.data(), bytes.size());
    qint64 done = 0;
    while (done < file.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + done, size_t(file.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(ErrorKind::NotReadable,
                        QStringLiteral("Cannot read file \"%1\". %2").arg(path, systemText(errno)));
        if (n == 0)
            break;
        done += n;
    }
    // A file that shrank while it was read ends where it ended.
    bytes.truncate(qsizetype(done));
    return bytes;
}

QString codecText(const char* text) {
    const QByteArray bytes(text ? text : "");
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Storing the result in a QString makes the decoding run here; hasError() tells nothing before
    // that.
    QString decoded = utf8.decode(bytes);
    if (!utf8.hasError())
        return decoded;
    // Text in Windows-1252 seldom passes as UTF-8: the byte 0xE9 (é) followed by a space is an
    // error there and leads here.
    return decodeWindows1252(bytes);
}

namespace {

// The file as the size functions read it.
class OpenHead : public FileHead {
public:
    OpenHead(const PlainFile& file, const QString& path) : m_file(file), m_path(path) {}
    QByteArray read(qint64 offset, qint64 length) const override {
        return m_file.read(offset, length);
    }
    const QString& path() const override { return m_path; }

private:
    const PlainFile& m_file;
    const QString& m_path;
};

} // namespace

qint64 decodedSizeEstimate(const QString& path) {
    int error = 0;
    const PlainFile file(path, error);
    if (!file.isOpen())
        return 0;
    const OpenHead head(file, path);
    // The loader reads with each format of the path in turn; the last one's picture stays.
    HeaderSize size;
    for (const PictureFormat* format : readersOfPath(path))
        size = format->headerSize(head);
    // Beyond the decoded-size budget (or the bitmap ceiling at one byte a pixel, the
    // smallest depth) the decoders refuse the picture from its header.
    const qint64 maxPixels = std::min(kMaxBitmapBytes, decoding::maxPixels());
    if (size.width <= 0 || size.height <= 0 || size.width > maxPixels || size.height > maxPixels ||
        size.width > maxPixels / size.height)
        return file.size();
    return size.width * size.height * kBytesPerPixelAtMost + file.size();
}

} // namespace tessarin::decoding
