/*
 * Runs the command-line tool's histogram command and checks its exit status, its error text and
 * the image it writes. The expected image comes from the same LoadPicture and DrawHistogram calls
 * made in the test process, so the tool is compared with the library and not with stored images.
 * Status 1 stands for a picture that cannot be read or a result that cannot be written, status 2
 * for wrong arguments.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "CliTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/PictureLoader.h"
#include "viewing/Histogram.h"

using namespace tessarin;
using tessarin::test::CliResult;
using tessarin::test::pathForTestFile;
using tessarin::test::runCli;
using tessarin::test::writeBytes;

namespace {

CliResult runHistogram(const QStringList& arguments) {
    return runCli(QStringList{QStringLiteral("histogram")} + arguments);
}

// What the histogram window shows for a picture file.
QImage windowHistogram(const QString& path) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    // EXPECT, because ASSERT_TRUE returns without a value and cannot stand in a function that
    // returns a QImage; a failed load is recorded and the code runs on.
    EXPECT_TRUE(LoadPicture(path, picture, format, metadata));
    Picture target;
    DrawHistogram(picture, target);
    return target.bitmap();
}

TEST(CliHistogram, WritesTheWindowsBitmapAsPngOrBmp) {
    QTemporaryDir dir;
    for (const char* source : {"Foto.jpg", "palette_8bit.bmp", "alpha_logo.png"}) {
        const QString picture = pathForTestFile(QString::fromLatin1(source));
        const QImage expected = windowHistogram(picture);
        ASSERT_EQ(expected.size(), QSize(256, 200));
        for (const char* name : {"h.png", "h.bmp", "H.PNG", "H.Bmp"}) {
            SCOPED_TRACE(std::string(source) + " -> " + name);
            const QString output = dir.filePath(QString::fromLatin1(name));
            const CliResult r = runHistogram({picture, output});
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_TRUE(r.err.isEmpty());
            const QImage written(output);
            ASSERT_EQ(written.size(), QSize(256, 200));
            EXPECT_TRUE(written.isGrayscale());
            // QImage's == fails when the formats differ, and a gray file may be read back in an
            // indexed format, so the written image is converted first.
            EXPECT_EQ(written.convertToFormat(QImage::Format_Grayscale8), expected);
            // All source pictures use the same four names; a file left over from the last one
            // could pass for a new result.
            QFile::remove(output);
        }
    }
}

TEST(CliHistogram, FailuresAreReportedAndWriteNothing) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("Bild.txt"));
    writeBytes(text, "kein Bild");
    const QString foto = pathForTestFile(QStringLiteral("Foto.jpg"));
    const QString png = dir.filePath(QStringLiteral("h.png"));

    CliResult r = runHistogram({text, png});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Das Bild " + text +
                         " kann nicht geladen werden (Diese Datei kann nicht gelesen werden, "
                         "unbekannter Dateityp!)\n");
    EXPECT_FALSE(QFile::exists(png));

    const QString missingFolder = dir.filePath(QStringLiteral("fehlt/h.png"));
    r = runHistogram({foto, missingFolder});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QStringLiteral("Unable to write to %1\n").arg(missingFolder));

    // Wrong usage: other formats, too few or too many files.
    const QString jpg = dir.filePath(QStringLiteral("h.jpg"));
    for (const QStringList& arguments :
         {QStringList{foto, jpg}, QStringList{foto}, QStringList{foto, png, png}}) {
        r = runHistogram(arguments);
        EXPECT_EQ(r.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("tessarin-cli: ")));
        // Exactly one line break: a usage error is a single line.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1);
    }
    EXPECT_FALSE(QFile::exists(jpg));
    EXPECT_FALSE(QFile::exists(png));
}

} // namespace
