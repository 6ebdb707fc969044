/*
 * Reads and edits INI files by two separate routes. writeSingleValue works on the raw bytes on
 * disk and changes or adds one line; an IniFile object decodes the file into lines, looks up and
 * edits them in memory, and puts nothing on disk until save. Both take the first section and the
 * first key that match, ignoring ASCII case, and both end in writeFileAtomically. A file is read
 * as Windows-1252 unless a UTF-8 byte order mark leads it.
 */
#include "settings/IniFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "core/Windows1252.h"

namespace tessarin {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Folds A to Z only, so "Ä" and "ä" remain different names.
QChar asciiLower(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') ? QChar(char16_t(u + 32)) : c;
}

bool equalsIgnoringAsciiCase(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// Gives -1 for a character that is no digit of the base, so "a" is 10 in base 16 and refused in
// base 10.
int digitValue(QChar c, int base) {
    const char16_t u = asciiLower(c).unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (base == 16 && u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimmedBlanks(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The section name of a header line "[name]", or nothing.
std::optional<QStringView> sectionName(QStringView line) {
    const QStringView t = trimmedBlanks(line);
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    // Text after the first "]" is ignored: "[ a ] x" gives "a". The view points into the line and
    // is valid only as long as the line is.
    return trimmedBlanks(t.mid(1, close - 1));
}

// The key of a line "key=value", or nothing.
std::optional<QStringView> keyOf(QStringView line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    // The first "=" divides the line, so "a=b=c" has the key "a"; "=x" has an empty key, which is
    // not the same as none.
    return trimmedBlanks(line.left(eq));
}

// The line must contain "=", which callers ensure through keyOf; without one the whole line would
// come back as the value. One pair of surrounding quotes is removed after trimming, so blanks
// inside the quotes survive, and the length limit applies to what was between them.
QString valueOf(QStringView line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    QStringView v = trimmedBlanks(line.mid(eq + 1));
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v.left(IniFile::MaxValueLength).toString();
}

} // namespace

// Takes blanks, one sign, an optional "$" or "0x" and then digits to the end; anything else gives
// nothing instead of a partial number. " -$10 " gives -16, "12a" gives nothing.
std::optional<qint32> parseIniInteger(QStringView text) {
    QStringView t = trimmedBlanks(text);
    bool negative = false;
    if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : t) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Tested after every digit, so value is below 2^32 before each multiplication and the
        // 64-bit arithmetic cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    qint64 result;
    if (base == 16) {
        // Hexadecimal covers all 32 bits: "$FFFFFFFF" is -1.
        result = static_cast<qint32>(static_cast<quint32>(value));
    } else {
        result = static_cast<qint64>(value);
        // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
        if (negative ? result > 0x80000000ll : result > 0x7FFFFFFFll)
            return std::nullopt;
    }
    // Done in 64 bits because "-$80000000" arrives here as -2147483648, whose negation does not
    // fit into 32.
    if (negative)
        result = -result;
    return static_cast<qint32>(result);
}

namespace {

// Lines of bytes with their terminators.
QList<QByteArray> splitLines(const QByteArray& bytes) {
    // The pieces joined again give exactly the input, which is what lets writeSingleValue leave
    // untouched lines as they were. A last line without a line feed is kept, and empty input gives
    // no lines.
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        lines << bytes.mid(from, next - from);
        from = next;
    }
    return lines;
}

QByteArray withoutTerminator(const QByteArray& line) {
    QByteArray body = line;
    // The line feed must go first, or the carriage return before it would not be at the end.
    if (body.endsWith('\n'))
        body.chop(1);
    if (body.endsWith('\r'))
        body.chop(1);
    return body;
}

// Only the name from the file is trimmed; wanted has to come without blanks around it.
bool sameAsciiName(QByteArray name, const QString& wanted) {
    name = name.trimmed();
    return name.toLower() == wanted.toLatin1().toLower();
}

std::optional<QByteArray> byteSectionName(const QByteArray& body) {
    const QByteArray t = body.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    // Blanks inside the brackets stay here; sameAsciiName trims them when comparing.
    return t.mid(1, close - 1);
}

} // namespace

// A missing file counts as empty and is created with the header and the key. An existing one is
// read whole, changed in one place and handed whole to writeFileAtomically.
void IniFile::writeSingleValue(const QString& path, const QString& section, const QString& key,
                               const QString& value, const std::function<void(int)>& beforeRename) {
    QByteArray bytes;
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Closed here, where it was opened, not by Qt: the descriptor's number is soon
        // another's, and a close the race checker does not see looks like a race then.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        QFile file;
        file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        bytes = file.readAll();
        // A read that broke off must not go on, since the shortened bytes would then replace the
        // complete file.
        if (file.error() != QFileDevice::NoError)
            throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    } else if (errno != ENOENT) {
        // A file that exists but cannot be read must not be replaced by one key alone.
        throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    }
    const bool bom = bytes.startsWith(kUtf8Bom);
    // Only ASCII is looked at and only the value is written, so the other bytes pass
    // through whatever their encoding.
    const std::optional<QByteArray> ansiValue = encodeWindows1252(encodeValue(value));
    // With the mark the value must be UTF-8 like the rest: "ä" is written as C3 A4 there, and as
    // E4 in a Windows-1252 file.
    const QByteArray valueBytes = bom || !ansiValue ? encodeValue(value).toUtf8() : *ansiValue;
    // Line feeds alone are used only if the file has some and no CR LF pair; an empty file or a
    // single unterminated line gets CR LF.
    const QByteArray newline = bytes.contains("\r\n") || !bytes.contains('\n') ? "\r\n" : "\n";
    QList<QByteArray> lines = splitLines(bytes);
    // Otherwise a line appended after it would run on in the same line.
    if (!lines.isEmpty() && !lines.last().endsWith('\n'))
        lines.last() += newline;

    // The byte order mark belongs to no line's text.
    auto bodyOf = [&](int i) {
        const QByteArray body = withoutTerminator(lines[i]);
        return i == 0 && bom ? body.mid(kUtf8Bom.size()) : body;
    };
    int header = -1;
    for (int i = 0; i < lines.size() && header < 0; ++i) {
        const auto name = byteSectionName(bodyOf(i));
        if (name && sameAsciiName(*name, section))
            header = i;
    }
    const QByteArray keyBytes = key.toLatin1();
    if (header < 0) {
        if (!lines.isEmpty() && !withoutTerminator(lines.last()).trimmed().isEmpty())
            lines << newline;
        lines << '[' + section.toLatin1() + ']' + newline;
        lines << keyBytes + '=' + valueBytes + newline;
    } else {
        int end = header + 1;
        while (end < lines.size() && !byteSectionName(withoutTerminator(lines[end])))
            ++end;
        int found = -1;
        for (int i = header + 1; i < end && found < 0; ++i) {
            const QByteArray body = withoutTerminator(lines[i]);
            const qsizetype eq = body.indexOf('=');
            if (eq >= 0 && sameAsciiName(body.left(eq), key))
                found = i;
        }
        if (found >= 0) {
            QByteArray& line = lines[found];
            const QByteArray body = withoutTerminator(line);
            const QByteArray terminator = line.mid(body.size());
            // Everything up to "=" and the line's own terminator are kept: "Key = old" becomes
            // "Key =new" with the same line ending.
            line = body.left(body.indexOf('=') + 1) + valueBytes + terminator;
        } else {
            // Steps back over blank lines at the section's end: with the header at 0, a key at 1,
            // a blank at 2 and the next header at 3, the new line goes in at 2. A section of
            // blanks alone gets it right below its header.
            int insertAt = end;
            while (insertAt > header + 1 &&
                   withoutTerminator(lines[insertAt - 1]).trimmed().isEmpty())
                --insertAt;
            lines.insert(insertAt, keyBytes + '=' + valueBytes + newline);
        }
    }
    writeFileAtomically(path, lines.join(), beforeRename);
}

// A file that cannot be opened leaves the object without lines, so reads give their defaults.
IniFile::IniFile(const QString& path) : m_path(path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const QString text = bytes.startsWith(kUtf8Bom) ? QString::fromUtf8(bytes.mid(kUtf8Bom.size()))
                                                    : decodeWindows1252(bytes);
    if (text.contains(QLatin1Char('\n')) && !text.contains(QLatin1String("\r\n")))
        m_newline = QStringLiteral("\n");
    m_lines = text.split(QLatin1Char('\n'));
    // Carriage returns are removed line by line, so a file with mixed line endings reads
    // correctly; text() later gives all lines the one m_newline.
    for (QString& line : m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Splitting "a\n" gives "a" and an empty rest that is no line; kept, it would add a blank line
    // at each save. Only one is dropped, so real blank lines at the end remain.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
}

int IniFile::findSection(const QString& section) const {
    for (int i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines[i]);
        if (name && equalsIgnoringAsciiCase(*name, section))
            return i;
    }
    return -1;
}

// Gives the index one past the section's last line, which is the next header or, for the last
// section, the number of lines.
int IniFile::sectionEnd(int headerLine) const {
    int i = headerLine + 1;
    while (i < m_lines.size() && !sectionName(m_lines[i]))
        ++i;
    return i;
}

int IniFile::findKey(int headerLine, const QString& key) const {
    const int end = sectionEnd(headerLine);
    for (int i = headerLine + 1; i < end; ++i) {
        const auto k = keyOf(m_lines[i]);
        if (k && equalsIgnoringAsciiCase(*k, key))
            return i;
    }
    return -1;
}

bool IniFile::hasSection(const QString& section) const {
    return findSection(section) >= 0;
}

// "key=" yields an empty string, not nothing, so readString returns the empty text there and its
// default only when the section or key is absent.
std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const int header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const int line = findKey(header, key);
    if (line < 0)
        return std::nullopt;
    return valueOf(m_lines[line]);
}

// Keeps the file's order and repeated keys, unlike value, which sees only the first of them.
std::vector<std::pair<QString, QString>> IniFile::sectionEntries(const QString& section) const {
    std::vector<std::pair<QString, QString>> entries;
    const int header = findSection(section);
    if (header < 0)
        return entries;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const auto k = keyOf(m_lines[i]);
        if (k && !k->isEmpty())
            entries.emplace_back(k->toString(), valueOf(m_lines[i]));
    }
    return entries;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
}

qint32 IniFile::readInteger(const QString& section, const QString& key, qint32 def) const {
    const auto v = value(section, key);
    if (!v)
        return def;
    return parseIniInteger(*v).value_or(def);
}

// Every non-zero integer is true; a word such as "true" is no integer and gives the default.
bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

// The counterpart of valueOf, which trims blanks and removes one pair of quotes: values that would
// lose something there get an extra pair around them, so "a" with its own quotes is written with
// two on each side and read back with one. Line breaks are replaced first, because one at the end
// turns into a blank that needs the quotes.
QString IniFile::encodeValue(const QString& value) {
    QString v = value;
    // A line break would end the line and let the rest of the value pass for keys
    // or sections of its own; one-line values have none, so blanks take their place.
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool blankAtEnd = !v.isEmpty() && (isBlank(v.front()) || isBlank(v.back()));
    const bool quoted =
        v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'));
    if (blankAtEnd || quoted)
        return QLatin1Char('"') + v + QLatin1Char('"');
    return v;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const QString encoded = encodeValue(value);
    int header = findSection(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && !trimmedBlanks(m_lines.last()).isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(key + QLatin1Char('=') + encoded);
        return;
    }
    const int line = findKey(header, key);
    if (line >= 0) {
        const QStringView existingKey = *keyOf(m_lines[line]);
        // The view points into the line being replaced, so its text is copied into the new line
        // before the assignment. The key keeps its spelling in the file, but blanks around "=" are
        // dropped.
        m_lines[line] = existingKey.toString() + QLatin1Char('=') + encoded;
        return;
    }
    // After the section's last non-blank line, so blank separators stay before the next section.
    int insertAt = sectionEnd(header);
    while (insertAt > header + 1 && trimmedBlanks(m_lines[insertAt - 1]).isEmpty())
        --insertAt;
    m_lines.insert(insertAt, key + QLatin1Char('=') + encoded);
}

void IniFile::writeInteger(const QString& section, const QString& key, qint32 value) {
    writeString(section, key, QString::number(value));
}

// Written as digits because readBool reads an integer.
void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::addSection(const QString& section) {
    if (findSection(section) >= 0)
        return;
    if (!m_lines.isEmpty() && !trimmedBlanks(m_lines.last()).isEmpty())
        m_lines.append(QString());
    m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
}

void IniFile::eraseSection(const QString& section) {
    // Searches anew after each erase, as the line numbers have shifted, and goes on until no
    // section of that name is left. Blank and comment lines up to the next header go with it.
    for (int header = findSection(section); header >= 0; header = findSection(section))
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + sectionEnd(header));
}

QString IniFile::text() const {
    QString text;
    for (const QString& line : m_lines)
        text += line + m_newline;
    return text;
}

// The encoding is chosen anew from the whole text: if every character fits Windows-1252 the file
// is written without a mark, even if it was read as UTF-8, and a single one that does not fit
// turns all of it into UTF-8 with the mark.
void IniFile::save() const {
    const QString t = text();
    const auto ansi = encodeWindows1252(t);
    writeFileAtomically(m_path, ansi ? *ansi : kUtf8Bom + t.toUtf8());
}

} // namespace tessarin
