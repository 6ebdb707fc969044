#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessarin {

// One settings file in the Windows INI dialect.
//
// The file is read once on construction (a missing or unreadable file reads as
// empty) and every edit is made on the lines in memory, so comments, blank lines
// and the sections and keys of other writers stay exactly where they were.
// save() writes the whole file through a temporary file beside it and a rename:
// a refused write raises Error("Unable to write to <path>") and leaves the old
// file untouched.
//
// Section and key names compare without regard to ASCII letter case. Values are
// read back with at most MaxValueLength characters.
//
// Bytes on disk are Windows-1252. A file that holds a character Windows-1252
// cannot represent is written as UTF-8 with a byte order mark instead, and a file
// that starts with that mark is read as UTF-8, so no character is ever lost.
class IniFile {
public:
    static constexpr int MaxValueLength = 2047;

    explicit IniFile(const QString& path);

    const QString& path() const { return m_path; }

    bool hasSection(const QString& section) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The (key, value) pairs of a section in the order of their lines.
    std::vector<std::pair<QString, QString>> sectionEntries(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& def) const;
    qint32 readInteger(const QString& section, const QString& key, qint32 def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Replaces the value where the key stands, else appends the key to the end of
    // its section; a missing section is appended to the end of the file.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint32 value);
    void writeBool(const QString& section, const QString& key, bool value);
    // An empty section at the end of the file, unless the section exists.
    void addSection(const QString& section);
    void eraseSection(const QString& section);

    void save() const;

    // Writes the one key into the file at path and changes nothing else: the other lines
    // keep their bytes, so the encoding (a UTF-8 file keeps its byte order mark), the line
    // ends (a new line takes the file's), comments and the other sections stay; only a
    // last line without its line end gets one. The key's line keeps everything up to its
    // "=" and gets the new value; a missing key or section is added as writeString() adds
    // it. The file is replaced as writeFileAtomically() replaces it, owner and mode kept;
    // beforeRename runs on the new file's descriptor before it takes the old one's place.
    // A missing file is created. Raises Error("Unable to write to <path>").
    static void writeSingleValue(const QString& path, const QString& section, const QString& key,
                                 const QString& value,
                                 const std::function<void(int fd)>& beforeRename = {});

    // The text of the file as save() would write it, before encoding.
    QString text() const;

    // The form in which a value stands on its line: unchanged, or in double quotes
    // when it has blanks at either end or is itself enclosed in double quotes, so
    // that reading gives back exactly what was written.
    static QString encodeValue(const QString& value);

private:
    int findSection(const QString& section) const;
    int sectionEnd(int headerLine) const;
    int findKey(int headerLine, const QString& key) const;

    QString m_path;
    QStringList m_lines;
    QString m_newline = QStringLiteral("\r\n");
};

// Integer as the dialect reads it: optional sign, then decimal digits, or
// hexadecimal after "$", "0x" or "0X" (up to 32 bits, two's complement).
// Blanks around the number are ignored. Anything else gives nothing.
std::optional<qint32> parseIniInteger(QStringView text);

} // namespace tessarin
