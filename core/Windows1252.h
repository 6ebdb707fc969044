#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace tessarin {

// Windows-1252, the single-byte text of the settings files and of the texts written into
// pictures ("©" is the byte 0xA9). The five bytes the code page leaves undefined decode to
// the control characters of the same number, as Windows decodes them, so every byte
// survives a read and a write.
QString decodeWindows1252(const QByteArray& bytes);
// Gives nothing when a character has no Windows-1252 byte.
std::optional<QByteArray> encodeWindows1252(QStringView text);

} // namespace tessarin
