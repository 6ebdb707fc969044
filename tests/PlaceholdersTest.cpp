/*
 * Checks how ExpandPlaceholders replaces %NAME% tokens in a text with the file name, a running
 * number, dates and metadata of a picture. The number goes in and out through a reference, and a
 * null metadata pointer stands for a picture without IPTC or EXIF data. The IPTC tests build a
 * minimal JPEG in memory with jpegWithIptc and pass it through ImageMetadata::readBytes, while the
 * EXIF test reads a sample file. The fixture fixes the locale first, because the expected dates
 * and times depend on it.
 */
#include <gtest/gtest.h>

#include <climits>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "watermark/Placeholders.h"

using namespace tessarin;

namespace {

// The default locale belongs to the whole process, so it is set before each test and put back to
// the system's afterwards. Without the German locale, texts such as 17.05.03 would depend on the
// machine.
class PlaceholdersTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

struct ExpandCase {
    const char16_t* text;
    const char16_t* file;
    // The running number before the call; numberAfter is what the same variable must hold after
    // it.
    qint32 numberBefore;
    const char16_t* expected;
    qint32 numberAfter;
};

TEST_F(PlaceholdersTest, ExpandsWithoutMetadata) {
    // The number is raised before it is inserted: from 7, two tokens give 8 and 9, and 9 is left
    // behind. INT_MAX wraps round to INT_MIN. Without metadata, IPTC tokens become N/A but EXIF
    // tokens become empty. Token names match in either case, yet a small ü does not match the
    // capital Ü, so that token stays as it is. In %%DATEI%% only the inner token is replaced,
    // which leaves the outer percent signs.
    const ExpandCase cases[] = {
        {u"%datei%_prot", u"/Fotos/Haus.jpg", 0, u"Haus_prot", 0},
        {u"%DaTeI%", u"/Bilder/Urlaub.2003.jpg", 0, u"Urlaub.2003", 0},
        {u"%DATEI%", u"/Bilder/ohnepunkt", 0, u"ohnepunkt", 0},
        {u"Bild %LFDNR% von %LFDNR%", u"/a.jpg", 7, u"Bild 8 von 9", 9},
        {u"%lfdnr%", u"/a.jpg", -1, u"0", 0},
        {u"%LFDNR%", u"/a.jpg", INT_MAX, u"-2147483648", INT_MIN},
        {u"%(c)% 2003", u"/a.jpg", 0, u"\u00A9 2003", 0},
        {u"%IPTCBILDAUTOR%", u"/a.jpg", 0, u"N/A", 0},
        {u"%IPTCDATUM%|%IPTCZEIT%|%IPTCQUELLE%", u"/a.jpg", 0, u"N/A|N/A|N/A", 0},
        {u"%IPTCüBERSCHRIFT%", u"/a.jpg", 0, u"%IPTCüBERSCHRIFT%", 0},
        {u"%IPTCÜBERSCHRIFT%", u"/a.jpg", 0, u"N/A", 0},
        {u"[%EXIFMODELL%%EXIFHERSTELLER%%EXIFDATUM%]", u"/a.jpg", 0, u"[]", 0},
        {u"ohne Platzhalter, 100% sicher", u"/a.jpg", 3, u"ohne Platzhalter, 100% sicher", 3},
        {u"%%DATEI%%", u"/x/y.png", 0, u"%y%", 0},
        // A replacement holding its own placeholder is not expanded again ...
        {u"%DATEI%", u"/x/%DATEI%.jpg", 0, u"%DATEI%", 0},
        // ... nor one holding an earlier one, while a later one is.
        {u"%DATEI%", u"/x/%DATUM%.jpg", 0, u"%DATUM%", 0},
        {u"%DATEI%", u"/x/%JAHR%.jpg", 0, u"%JAHR%", 0},
        {u"%DATEI%", u"/x/%EXIFDATUM%.jpg", 0, u"", 0},
        {u"%DATEI%-%LFDNR%", u"/x/%LFDNR%.jpg", 0, u"%LFDNR%-1", 1},
    };
    for (const ExpandCase& c : cases) {
        // A fresh copy for each case, since the call changes it.
        qint32 number = c.numberBefore;
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ExpandPlaceholders(text, QString::fromUtf16(c.file), nullptr, number),
                  QString::fromUtf16(c.expected))
            << text.toStdString();
        EXPECT_EQ(number, c.numberAfter) << text.toStdString();
    }
}

TEST_F(PlaceholdersTest, DateAndTimeUseTheLocaleFormats) {
    qint32 number = 0;
    // The day is read before and after the call, so a run across midnight still matches one of the
    // two.
    const QDate before = QDate::currentDate();
    const QString date = ExpandPlaceholders(QStringLiteral("%DATUM%/%EXIFMODELL%"),
                                            QStringLiteral("/a.jpg"), nullptr, number);
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(date == shortDateText(before) + QLatin1Char('/') ||
                date == shortDateText(after) + QLatin1Char('/'))
        << date.toStdString();
    EXPECT_EQ(shortDateText(QDate(2003, 5, 17)), QStringLiteral("17.05.03"));
    EXPECT_EQ(longTimeText(QTime(8, 5, 9)), QStringLiteral("08:05:09"));
    // The current time cannot be foretold, so only its HH:mm:ss form is checked.
    const QString time = ExpandPlaceholders(QStringLiteral("%ZEIT%"), QString(), nullptr, number);
    EXPECT_TRUE(QTime::fromString(time, QStringLiteral("HH:mm:ss")).isValid())
        << time.toStdString();
    // The year, in four digits, also in small letters.
    const int yearBefore = QDate::currentDate().year();
    const QString year =
        ExpandPlaceholders(QStringLiteral("%(c)% %jahr% Erika"), QString(), nullptr, number);
    const int yearAfter = QDate::currentDate().year();
    EXPECT_TRUE(year == QString::fromUtf8("© %1 Erika").arg(yearBefore) ||
                year == QString::fromUtf8("© %1 Erika").arg(yearAfter))
        << year.toStdString();
}

TEST_F(PlaceholdersTest, FileDateIsTheModificationTimeEvenOfReadOnlyFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bild.jpg"));
    test::writeBytes(path, "x");
    const QDateTime stamp(QDate(2001, 2, 3), QTime(4, 5, 6));
    {
        // The inner block closes the file before its permissions change and before its time is
        // read back.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // Only reading is allowed from here on, so FileDate has to manage without write access.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_EQ(FileDate(path), stamp);
    qint32 number = 0;
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%DATEIDATUM%"), path, nullptr, number),
              QStringLiteral("03.02.01"));
    // For a file that does not exist the current time comes back; five seconds leave room for a
    // slow run.
    const QDateTime missing = FileDate(dir.filePath(QStringLiteral("fehlt.jpg")));
    EXPECT_LE(qAbs(missing.secsTo(QDateTime::currentDateTime())), 5);
}

// A JPEG that holds nothing but an IPTC block with the given record 2 datasets.
QByteArray jpegWithIptc(const std::vector<std::pair<int, QByteArray>>& datasets) {
    // Each IPTC dataset is the marker 0x1C, the record number, the dataset number, a two-byte
    // length with the high byte first, and the value. Values must stay below 32768 bytes, because
    // a set top bit in the length marks an extended dataset.
    QByteArray iim;
    for (const auto& [number, value] : datasets) {
        iim += char(0x1C);
        iim += char(2);
        iim += char(number);
        iim += char(value.size() >> 8);
        iim += char(value.size() & 0xFF);
        iim += value;
    }
    // Photoshop resources take an even number of bytes. The pad byte is added before the size is
    // written.
    if (iim.size() % 2)
        iim += char(0);
    // The length 8 is given explicitly, since the literal holds zero bytes that would otherwise
    // end it. Resource 0x0404 is the IPTC block, and the last two zeros are an empty name.
    QByteArray resource("8BIM\x04\x04\0\0", 8);
    resource += char(iim.size() >> 24);
    resource += char((iim.size() >> 16) & 0xFF);
    resource += char((iim.size() >> 8) & 0xFF);
    resource += char(iim.size() & 0xFF);
    resource += iim;
    // Fourteen bytes: the thirteen characters and the closing zero, which belongs to the
    // signature.
    const QByteArray payload = QByteArray("Photoshop 3.0", 14) + resource;
    QByteArray jpeg("\xFF\xD8\xFF\xED", 4);
    // The length of a JPEG segment counts its own two bytes but not the marker, so the payload may
    // have at most 65533 bytes.
    jpeg += char((payload.size() + 2) >> 8);
    jpeg += char((payload.size() + 2) & 0xFF);
    jpeg += payload;
    jpeg += QByteArray("\xFF\xD9", 2);
    return jpeg;
}

struct MetadataCase {
    const char16_t* text;
    const char16_t* expected;
};

TEST_F(PlaceholdersTest, ExpandsIptcFields) {
    // Dataset 60 carries a time zone, which the expected 14:22:01 leaves out. Dataset 110 names
    // %IPTCQUELLE%, which has no dataset here, so its second expansion gives "Agentur N/A".
    const auto metadata = ImageMetadata::readBytes(jpegWithIptc({
        {55, "20030517"},
        {60, "142201+0100"},
        {80, "Erika Muster"},
        {110, "Agentur %IPTCQUELLE%"},
        {5, "%IPTCOBJEKTNAME%"},
    }));
    // Stops the test before a null pointer could be used below.
    ASSERT_TRUE(metadata && metadata->hasIptc());
    const MetadataCase cases[] = {
        {u"%IPTCDATUM%", u"17.05.03"},
        {u"%IPTCZEIT%", u"14:22:01"},
        {u"%IPTCBILDAUTOR%", u"Erika Muster"},
        {u"%IPTCQUELLE%|%IPTCÜBERSCHRIFT%", u"N/A|N/A"},
        // A value holding a later placeholder is expanded again; its own is not.
        {u"%IPTCBILDRECHTE%", u"Agentur N/A"},
        {u"%IPTCOBJEKTNAME%", u"%IPTCOBJEKTNAME%"},
        {u"[%EXIFMODELL%]", u"[]"},
    };
    for (const MetadataCase& c : cases) {
        qint32 number = 0;
        EXPECT_EQ(ExpandPlaceholders(QString::fromUtf16(c.text), QStringLiteral("/a.jpg"),
                                     metadata.get(), number),
                  QString::fromUtf16(c.expected));
    }
}

// A dataset that is there but cannot be read as yyyymmdd or hhmmss gives a fixed date and time,
// unlike a missing one, which gives N/A.
TEST_F(PlaceholdersTest, IptcValuesThatAreNoDateGiveTheZeroDate) {
    const auto metadata =
        ImageMetadata::readBytes(jpegWithIptc({{55, "2003-05-17"}, {60, "25xx00"}}));
    ASSERT_TRUE(metadata && metadata->hasIptc());
    qint32 number = 0;
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%IPTCDATUM% %IPTCZEIT%"), QString(),
                                 metadata.get(), number),
              QStringLiteral("30.12.99 00:00:00"));
}

TEST_F(PlaceholdersTest, ExpandsExifTags) {
    const auto metadata = ImageMetadata::readFile(test::pathForTestFile("exif_Canon_40D.jpg"));
    ASSERT_TRUE(metadata && metadata->hasExif());
    qint32 number = 0;
    // The model tag repeats the maker's name, hence the doubled word in the expected text.
    EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%EXIFHERSTELLER% %EXIFMODELL%, %EXIFDATUM%"),
                                 QString(), metadata.get(), number),
              QStringLiteral("Canon Canon EOS 40D, 30.05.08"));
    // Having EXIF data does not change the answer for a missing IPTC field.
    EXPECT_EQ(
        ExpandPlaceholders(QStringLiteral("%IPTCBILDAUTOR%"), QString(), metadata.get(), number),
        QStringLiteral("N/A"));
}

} // namespace
