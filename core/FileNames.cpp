/*
 * Translates file names between the system's bytes and QString, and runs the file system queries
 * on names in that form. Decoding walks the bytes one UTF-8 sequence at a time and turns each byte
 * that fits none into a lone low surrogate; encoding and line escaping recognise these by the same
 * test, that no high surrogate stands before them. The path functions encode the name again before
 * each system call, so they reach files whose names are not UTF-8.
 */
#include "core/FileNames.h"

#include <cerrno>
#include <climits>

#include <sys/stat.h>

namespace tessarin {

namespace {

constexpr char16_t kByteBase = 0xDC00;

// The range starts at 0x80 because a byte below that is valid UTF-8 by itself and is never
// escaped.
bool isEscapedByte(char16_t c) {
    return c >= kByteBase + 0x80 && c <= kByteBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence at bytes[i] (1 to 4), or 0: no overlong
// forms, no surrogates, nothing above U+10FFFF.
int sequenceLength(const QByteArray& bytes, qsizetype i, char32_t& code) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
    // numbers.
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = at(i);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    int length = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        code = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        code = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        code = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is refused before its missing bytes are read.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char b = at(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF yields 0x2F, below the 0x80 that two bytes must
    // reach.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool statPath(const QString& path, struct stat& st) {
    if (path.isEmpty())
        return false;
    return ::stat(encodeFileName(path).constData(), &st) == 0;
}

} // namespace

QString decodeFileName(const QByteArray& bytes) {
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int length = sequenceLength(bytes, i, code);
        if (length == 0) {
            name += QChar(char16_t(kByteBase + static_cast<unsigned char>(bytes[i])));
            // Only one byte is skipped, so a valid character right after a stray lead byte
            // survives: C3 41 becomes U+DCC3 and "A".
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            const char32_t c = code - 0x10000;
            name += QChar(char16_t(0xD800 + (c >> 10)));
            name += QChar(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            name += QChar(char16_t(code));
        }
        i += length;
    }
    return name;
}

QByteArray encodeFileName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // A lone low surrogate is one of our escaped bytes; one that follows a high
        // surrogate is half of a real character.
        const bool paired = i > 0 && QChar::isHighSurrogate(name[i - 1].unicode());
        if (isEscapedByte(c) && !paired) {
            // The text before the escaped byte is converted as one run, since converting it unit
            // by unit would tear surrogate pairs apart.
            bytes += QStringView(name).mid(from, i - from).toUtf8();
            bytes += static_cast<char>(c - kByteBase);
            from = i + 1;
        }
    }
    bytes += QStringView(name).mid(from).toUtf8();
    return bytes;
}

QString escapedForLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool paired = i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (c == '\\') {
            out += QLatin1String("\\\\");
        } else if (c == '\n') {
            out += QLatin1String("\\n");
        } else if (c == '\r') {
            out += QLatin1String("\\r");
        } else if (c < 0x20 || c == 0x7F || (isEscapedByte(c) && !paired)) {
            // U+DCFF becomes "\xFF", and the control character 1 becomes "\x01" through the
            // padding.
            const int byte = isEscapedByte(c) ? c - kByteBase : c;
            out += QLatin1String("\\x") +
                   QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

std::optional<FileIdentity> fileIdentity(const QString& path) {
    struct stat st;
    if (!statPath(path, st))
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

bool isFolderPath(const QString& path) {
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool isRegularFilePath(const QString& path) {
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool makeFolderPath(const QString& path) {
    if (isFolderPath(path))
        return true;
    const QByteArray bytes = encodeFileName(path);
    // Every prefix that ends before a "/", then the whole path.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        // "a/b" tries "a", then "a/b". Starting at 1 keeps a leading "/" from giving an empty
        // prefix.
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        const QByteArray prefix = bytes.left(i);
        // EEXIST is normal for parents that are there already, or that another process has just
        // made.
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes back for a plain file of that name, so the result is checked once more.
    return isFolderPath(path);
}

qsizetype longestPathBytes() {
    return PATH_MAX;
}

} // namespace tessarin
