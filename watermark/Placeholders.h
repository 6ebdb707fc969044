#pragma once

#include <QDateTime>
#include <QString>

namespace tessarin {

class ImageMetadata;

// The placeholders of watermark texts, file-name patterns and JPEG comments, in the
// order in which they are expanded. Written in capitals; the search compares the text
// with its ASCII letters turned into capitals, so "%datei%" matches and
// "%IPTCüBERSCHRIFT%" does not.
inline constexpr const char16_t* PlaceholderNames[] = {
    u"%JAHR%",           u"%DATUM%",          u"%ZEIT%",           u"%(C)%",
    u"%LFDNR%",          u"%DATEI%",          u"%IPTCDATUM%",      u"%IPTCZEIT%",
    u"%IPTCBILDAUTOR%",  u"%IPTCBILDRECHTE%", u"%IPTCOBJEKTNAME%", u"%IPTCÜBERSCHRIFT%",
    u"%IPTCQUELLE%",     u"%DATEIDATUM%",     u"%EXIFMODELL%",     u"%EXIFDATUM%",
    u"%EXIFHERSTELLER%", u"%EXIFJAHR%",       u"%EXIFKUENSTLER%",  u"%EXIFCOPYRIGHT%"};

// "%AUTOR%", the creator of the rights template ("rights.creator"), is put in before the
// others are expanded (withAuthor), so the name may hold placeholders of its own.
inline constexpr const char16_t* AuthorPlaceholder = u"%AUTOR%";
// The text with every "%AUTOR%" (ASCII case ignored) replaced by author.
QString withAuthor(const QString& text, const QString& author);

// What an expanded text is for. In a file name pattern the values of the placeholders
// come from the picture and its file (EXIF and IPTC fields, the file's name, "N/A") and
// are hostile: each value is made safe by fileNameSafeValue() before it goes in, so no
// value can carry a folder into the name. The pattern's own text around the
// placeholders keeps its meaning, "/" included.
enum class PlaceholderUse { Text, FileName };

// A placeholder's value as it may stand in a file name: every "/" and every control
// character (NUL, line breaks and the others below U+0020, and U+007F) becomes "_", and
// a value that is "." or ".." as a whole becomes "_" or "__", so it cannot stand for a
// folder either.
QString fileNameSafeValue(const QString& value);

// Replaces every placeholder of the text. fileName is the picture's file (for the file
// name and date placeholders); metadata may be null. Each "%LFDNR%" adds one to
// runningNumber and writes the new value. Dates and times use the short date and long
// time formats of the default locale. Never fails; missing data give "N/A" (IPTC),
// nothing (EXIF) or the current date (file date). "%JAHR%" is the current year,
// "%EXIFJAHR%" the year the picture was taken (DateTimeOriginal, else DateTimeDigitized,
// else DateTime), "%EXIFKUENSTLER%" and "%EXIFCOPYRIGHT%" the EXIF Artist and Copyright.
//
// Text inserted for one placeholder is searched again for the later placeholders, not
// for earlier ones, and not for the same one: the search for that goes on behind the
// inserted text, so a replacement that holds its own placeholder cannot loop.
QString ExpandPlaceholders(const QString& text, const QString& fileName,
                           const ImageMetadata* metadata, qint32& runningNumber,
                           PlaceholderUse use = PlaceholderUse::Text);

// The replacement of one placeholder (an entry of PlaceholderNames).
QString PlaceholderValue(const QString& placeholder, const QString& fileName,
                         const ImageMetadata* metadata, qint32& runningNumber);

// The file's last-modification time as local date and time; the current date and time
// when the file does not exist or its time cannot be read.
QDateTime FileDate(const QString& fileName);

// The short date and long time (with seconds, without a time zone) of the default locale.
QString shortDateText(const QDate& date);
QString longTimeText(const QTime& time);

} // namespace tessarin
