/*
 * Fills the placeholders of a text with values from the clock, the picture's file and its IPTC and
 * EXIF fields. ExpandPlaceholders takes the names in table order, looks for each in an upper-cased
 * copy of the text and puts the result of PlaceholderValue into the original. withAuthor does the
 * same for the creator's name and has to run first if placeholders inside that name are to be
 * expanded. The running number belongs to the caller and carries on from one call to the next.
 */
#include "watermark/Placeholders.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "picturefiles/ImageMetadata.h"

namespace tessarin {

namespace {

// Also serves as a marker: the IPTC date and time branches compare a field with it and pass it on
// unparsed.
const QString kNotAvailable = QStringLiteral("N/A");

// Must keep the length of the text, because an index found in the copy is used to replace in the
// original. QString::toUpper() would not do: it turns "ß" into "SS" and shifts everything behind
// it.
QString asciiUpper(const QString& text) {
    QString upper = text;
    for (QChar& c : upper) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(char16_t(c.unicode() - 32));
    }
    return upper;
}

// The date and time zero of the date arithmetic that IPTC values fall back to.
QDateTime zeroDateTime() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// Digits only, as a number; -1 otherwise.
int digits(const QString& text) {
    // mid() beyond the end of a short value gives an empty part. It must not count as 0, which
    // would be a valid hour, minute or second.
    if (text.isEmpty())
        return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return -1;
        // Cannot overflow as used here: the callers pass four characters at most, so 9999 is the
        // largest value.
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// "CCYYMMDD"
QDate iptcDate(const QString& value) {
    const QDate date(digits(value.mid(0, 4)), digits(value.mid(4, 2)), digits(value.mid(6, 2)));
    // The year test is needed because QDate accepts negative years: "ABCD0517" gives year -1,
    // month 5, day 17, which isValid() alone would let through.
    return date.isValid() && date.year() > 0 ? date : zeroDateTime().date();
}

// "HHMMSS" followed by the offset from UTC, which is of no interest here.
QTime iptcTime(const QString& value) {
    // One bad part drops the whole time: "142201+0200" gives 14:22:01, but "1422" has no seconds
    // and gives midnight.
    const QTime time(digits(value.mid(0, 2)), digits(value.mid(2, 2)), digits(value.mid(4, 2)));
    return time.isValid() ? time : zeroDateTime().time();
}

// "2003:05:17 14:22:01" -> "17.05.03". Each split that finds no separator keeps the
// whole rest as its part.
QString exifDate(const QString& value) {
    QString rest = value.section(QLatin1Char(' '), 0, 0);
    auto take = [&rest]() {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        QString part = colon < 0 ? rest : rest.left(colon);
        rest = colon < 0 ? QString() : rest.mid(colon + 1);
        return part;
    };
    // The order of the three calls matters, as each take() cuts its part off the front of rest.
    // mid(2) drops the century. Without colons month and day stay empty, so "2003" becomes "..03".
    const QString year = take().mid(2);
    const QString month = take();
    const QString day = take();
    return day + QLatin1Char('.') + month + QLatin1Char('.') + year;
}

// The folder goes first, so a dot in a folder name is not taken for the suffix. Only the last
// suffix is cut: "/a.b/scan.tar.gz" gives "scan.tar", and ".jpg" gives an empty name.
QString fileBaseName(const QString& fileName) {
    QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString iptcField(const ImageMetadata* metadata, const char* field) {
    if (!metadata || !metadata->hasIptc())
        return kNotAvailable;
    return metadata->iptcValue(QLatin1String(field), kNotAvailable);
}

} // namespace

QString shortDateText(const QDate& date) {
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString longTimeText(const QTime& time) {
    // The locale's long format names the time zone ("t"); a time of day has none.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // A format such as "HH:mm:ss t" leaves a trailing blank here, which simplified() removes.
    format.remove(QLatin1Char('t'));
    return time.toString(format.simplified());
}

QDateTime FileDate(const QString& fileName) {
    const QFileInfo info(fileName);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    return modified.isValid() ? modified.toLocalTime() : QDateTime::currentDateTime();
}

QString PlaceholderValue(const QString& placeholder, const QString& fileName,
                         const ImageMetadata* metadata, qint32& runningNumber) {
    const QString p = asciiUpper(placeholder);
    if (p == QStringView(u"%DATUM%"))
        return shortDateText(QDate::currentDate());
    if (p == QStringView(u"%JAHR%"))
        return QString::number(QDate::currentDate().year());
    if (p == QStringView(u"%ZEIT%"))
        return longTimeText(QTime::currentTime());
    if (p == QStringView(u"%(C)%"))
        return QString(QChar(0xA9));
    if (p == QStringView(u"%LFDNR%")) {
        // Wraps at the end of the 32-bit range instead of overflowing.
        runningNumber = qint32(quint32(runningNumber) + 1u);
        return QString::number(runningNumber);
    }
    if (p == QStringView(u"%DATEI%"))
        return fileBaseName(fileName);
    if (p == QStringView(u"%IPTCDATUM%")) {
        const QString v = iptcField(metadata, "DateCreated");
        // A field that is present but malformed does not become "N/A"; iptcDate turns it into 30
        // December 1899.
        return v == kNotAvailable ? v : shortDateText(iptcDate(v));
    }
    if (p == QStringView(u"%IPTCZEIT%")) {
        const QString v = iptcField(metadata, "TimeCreated");
        return v == kNotAvailable ? v : longTimeText(iptcTime(v));
    }
    if (p == QStringView(u"%IPTCBILDAUTOR%"))
        return iptcField(metadata, "ByLine");
    if (p == QStringView(u"%IPTCBILDRECHTE%"))
        return iptcField(metadata, "ImageCredit");
    if (p == QStringView(u"%IPTCOBJEKTNAME%"))
        return iptcField(metadata, "ObjectName");
    if (p == QStringView(u"%IPTCÜBERSCHRIFT%"))
        return iptcField(metadata, "ImageHeadline");
    if (p == QStringView(u"%IPTCQUELLE%"))
        return iptcField(metadata, "Source");
    if (p == QStringView(u"%DATEIDATUM%"))
        return shortDateText(FileDate(fileName).date());
    // Guards the EXIF branches below, since metadata may be null.
    const bool exif = metadata && metadata->hasExif();
    if (p == QStringView(u"%EXIFMODELL%"))
        return exif ? metadata->exifValue(QStringLiteral("Model")) : QString();
    if (p == QStringView(u"%EXIFDATUM%"))
        return exif ? exifDate(metadata->exifValue(QStringLiteral("DateTimeDigitized")))
                    : QString();
    if (p == QStringView(u"%EXIFHERSTELLER%"))
        return exif ? metadata->exifValue(QStringLiteral("Make")) : QString();
    if (p == QStringView(u"%EXIFJAHR%")) {
        if (!exif)
            return QString();
        // The first tag that starts with a usable year wins. Cameras without a set clock may write
        // zeros or blanks, so "0000:00:00 00:00:00" in DateTimeOriginal falls through to
        // DateTimeDigitized.
        for (const char* tag : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
            const QString year = metadata->exifValue(QLatin1String(tag)).left(4);
            if (year.size() == 4 &&
                std::all_of(
                    year.begin(), year.end(),
                    [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }) &&
                year != QLatin1String("0000"))
                return year;
        }
        return QString();
    }
    if (p == QStringView(u"%EXIFKUENSTLER%"))
        return exif ? metadata->exifValue(QStringLiteral("Artist")) : QString();
    if (p == QStringView(u"%EXIFCOPYRIGHT%"))
        return exif ? metadata->exifValue(QStringLiteral("Copyright")) : QString();
    // An unknown name comes back as it was passed in, not in capitals.
    return placeholder;
}

QString withAuthor(const QString& text, const QString& author) {
    const QString placeholder = QString::fromUtf16(AuthorPlaceholder);
    QString result = text;
    qsizetype from = 0;
    for (;;) {
        // The upper-cased copy is rebuilt in each round because the replacement before it moved
        // the text behind it.
        const qsizetype at = asciiUpper(result).indexOf(placeholder, from);
        if (at < 0)
            return result;
        result.replace(at, placeholder.size(), author);
        // Continuing behind the inserted name ends the loop even if author itself contains
        // "%AUTOR%".
        from = at + author.size();
    }
}

// The dot names are tested against the whole value only: "a..b" stays as it is, and "../x" becomes
// ".._x" through the loop.
QString fileNameSafeValue(const QString& value) {
    if (value == QLatin1String("."))
        return QStringLiteral("_");
    if (value == QLatin1String(".."))
        return QStringLiteral("__");
    QString safe = value;
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if (u == '/' || u < 0x20 || u == 0x7F)
            c = QLatin1Char('_');
    }
    return safe;
}

QString ExpandPlaceholders(const QString& text, const QString& fileName,
                           const ImageMetadata* metadata, qint32& runningNumber,
                           PlaceholderUse use) {
    QString result = text;
    // The table order decides what inserted text can still expand: a file named "%EXIFJAHR%.jpg"
    // put in for "%DATEI%" is expanded later, while "%LFDNR%.jpg" stays literal because its turn
    // is over.
    for (const char16_t* name : PlaceholderNames) {
        const QString placeholder = QString::fromUtf16(name);
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = asciiUpper(result).indexOf(placeholder, from);
            if (at < 0)
                break;
            // Fetched anew for each occurrence, so that two "%LFDNR%" in one text get different
            // numbers: starting from 7 they become 8 and 9.
            QString value = PlaceholderValue(placeholder, fileName, metadata, runningNumber);
            if (use == PlaceholderUse::FileName)
                value = fileNameSafeValue(value);
            result.replace(at, placeholder.size(), value);
            from = at + value.size();
        }
    }
    return result;
}

} // namespace tessarin
