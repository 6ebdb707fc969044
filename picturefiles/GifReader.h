#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessarin {

// GIF decoding with giflib: the first picture of the file, as Format_Indexed8 with its
// colour table (the local one, else the global one), placed on the file's logical
// screen. The area outside the first picture shows the background colour. The
// transparent colour of the first picture, if it has one, is shown white, as
// transparency is everywhere in the program's bitmaps (the colour stays its own palette
// entry, so a key colour can still be picked on it). With alpha given, a picture that
// shows its transparent colour anywhere also gets an alpha plane there (Format_Alpha8:
// 0 where the transparent colour shows, 255 elsewhere); otherwise alpha becomes null.
// Damaged files raise tessarin::Error with giflib's text.
QImage decodeGif(const QByteArray& bytes, QImage* alpha = nullptr);
QImage readGifFile(const QString& path, QImage* alpha = nullptr);

} // namespace tessarin
