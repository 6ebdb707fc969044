#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// File names between the system and the program. A name on disk is a string of bytes;
// the program holds it as a QString. Bytes that form UTF-8 become their characters, and
// every byte that does not becomes one character of U+DC80 to U+DCFF (the byte plus
// 0xDC00), which no UTF-8 text can hold; encoding turns those back into the byte. So a
// name read from the system goes back to it unchanged, whatever its bytes, where Qt's
// own conversion would put U+FFFD in their place and lose the file.
//
// The functions of the file system below take such names and never raise: a failure is
// an empty or false result.
namespace tessarin {

QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);

// A name or path for one line of line-based output: a backslash becomes "\\", a line
// feed "\n", a carriage return "\r", every other control character and every byte that
// was not UTF-8 "\xHH" (two hexadecimal digits), so one name is always one line and the
// bytes can be told from the escapes.
QString escapedForLine(const QString& text);

// What makes a file itself: device and inode, after links are followed.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// Nothing when the path does not lead to an existing file or folder.
std::optional<FileIdentity> fileIdentity(const QString& path);
bool isFolderPath(const QString& path);
// True only for an existing plain file, after links are followed.
bool isRegularFilePath(const QString& path);
// Creates the folder with its missing parents; true when it exists afterwards.
bool makeFolderPath(const QString& path);

// The longest path the system takes in one call, terminating zero included.
qsizetype longestPathBytes();

} // namespace tessarin
