// The working picture: path, format, metadata and bitmap change together, each change is
// told once, and a file that cannot be read changes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "core/Error.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/WorkingPicture.h"

using namespace tessarin;
using tessarin::test::jpegWithMake;
using tessarin::test::pathForTestFile;
using tessarin::test::tiffFile;
using tessarin::test::writeBytes;

namespace {

// A working picture and what it told its watchers.
class WorkingPictureTest : public ::testing::Test {
protected:
    // Both counters are connected before a test body runs, so they count from the first open on.
    // Each test has its own fixture, and so its own picture, counters and folder.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QObject::connect(&picture, &WorkingPicture::changed, [this] { ++changes; });
        QObject::connect(&picture, &WorkingPicture::bitmapChanged, [this] { ++drawings; });
    }

    QString write(const QString& name, const QByteArray& bytes) {
        // The folder is a QTemporaryDir, so a file written here is deleted with the fixture at the
        // end of the test.
        const QString path = m_dir.filePath(name);
        writeBytes(path, bytes);
        return path;
    }
    QString writePng(const QString& name, QSize size, QColor colour) {
        QImage bitmap(size, QImage::Format_RGB32);
        bitmap.fill(colour);
        const QString path = m_dir.filePath(name);
        // A gtest ASSERT needs a function returning void, and this one returns the path, so a
        // failed save is raised as an exception and ends the test.
        if (!bitmap.save(path, "PNG"))
            throw std::runtime_error("cannot write the picture");
        return path;
    }

    // Opens a camera file and forgets what opening it told.
    QString openCamera() {
        const QString camera = write(QStringLiteral("kamera.jpg"), jpegWithMake("Erste"));
        // EXPECT rather than ASSERT, because the function returns a value; a failed open is
        // reported and the test goes on.
        EXPECT_TRUE(picture.open(camera));
        // Kept only to compare addresses and never dereferenced, so it may outlive the metadata it
        // points to.
        m_openedMetadata = picture.metadata();
        // Copies of a QImage that share their pixels have the same cache key, while a newly loaded
        // image gets another. An equal key later therefore shows that the bitmap was neither
        // reloaded nor drawn on.
        m_openedBitmap = picture.picture().bitmap().cacheKey();
        // From here on a test can compare the counters with plain numbers, without subtracting
        // what the open told.
        changes = 0;
        drawings = 0;
        return camera;
    }
    // The very metadata and bitmap that the open took, not copies of them.
    void expectWhatWasOpened() const {
        // Needs openCamera() first: until then the remembered pointer is null and the remembered
        // key 0.
        EXPECT_EQ(picture.metadata(), m_openedMetadata);
        EXPECT_EQ(picture.picture().bitmap().cacheKey(), m_openedBitmap);
    }

    // Path, format, metadata and bitmap are what the loader makes of the path.
    void expectTheFileOf(const QString& path) const {
        // Reads the file afresh from disk, so it must still exist and be unaltered when this is
        // called. A failing ASSERT leaves only this helper, not the test that called it.
        Picture loaded;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        ASSERT_TRUE(LoadPicture(path, loaded, format, metadata));
        EXPECT_EQ(picture.path(), path);
        EXPECT_EQ(picture.format(), format);
        // QImage's comparison looks at the pixels, so two separately loaded bitmaps are equal here
        // although their cache keys differ.
        EXPECT_EQ(picture.picture().bitmap(), loaded.bitmap());
        // Ends the helper when only one side has metadata; otherwise a picture without any would
        // be dereferenced as null below.
        ASSERT_EQ(picture.metadata() != nullptr, metadata != nullptr);
        if (metadata) {
            EXPECT_EQ(picture.metadata()->exifSegment(), metadata->exifSegment());
        }
    }

    WorkingPicture picture;
    int changes = 0;
    int drawings = 0;

private:
    QTemporaryDir m_dir;
    const ImageMetadata* m_openedMetadata = nullptr;
    qint64 m_openedBitmap = 0;
};

TEST_F(WorkingPictureTest, OpeningTakesPathFormatMetadataAndBitmapOfTheFileAtOnce) {
    const QString camera = write(QStringLiteral("kamera.jpg"), jpegWithMake("Erste"));
    const QString png = writePng(QStringLiteral("grafik.png"), QSize(30, 20), Qt::red);
    const QString other = write(QStringLiteral("zweite.jpg"), jpegWithMake("Zweite"));
    // Each after the one before: a file without metadata must not keep the last one's.
    for (const QString& path : {camera, png, other, camera}) {
        SCOPED_TRACE(path.toStdString());
        // The counter runs on through the loop, from 0 to 4 over the four opens, so each open is
        // measured against its own start.
        const int before = changes;
        ASSERT_TRUE(picture.open(path));
        EXPECT_EQ(changes, before + 1);
        expectTheFileOf(path);
    }
    // The camera file was opened last. The expected name is written out here because the helper in
    // the loop only compares with what the loader itself reads.
    EXPECT_EQ(picture.metadata()->exifValue(QStringLiteral("Make")), QStringLiteral("Erste"));
}

TEST_F(WorkingPictureTest, AFileThatCannotBeReadLeavesEverythingAsItWas) {
    const QString camera = openCamera();

    // A failing open has two forms: it returns false, or it throws an Error. `raises` selects
    // which of them the case must show; what follows is the same for both.
    struct Case {
        const char* what;
        QString path;
        bool raises;
    };
    const Case cases[] = {
        {"no known type", write(QStringLiteral("notiz.txt"), "kein Bild"), false},
        {"a file that is no TIFF", write(QStringLiteral("kein.tif"), "kein Bild"), false},
        // The loader empties its picture before it gives false for this one.
        {"a TIFF no codec decodes",
         write(QStringLiteral("fremd.tif"), tiffFile(4, 4, 60000, QByteArray(48, '\x10'))), false},
        {"a damaged PNG", write(QStringLiteral("kaputt.png"), "\x89PNG\r\n\x1a\n kaputt"), true},
        {"a damaged JPEG", write(QStringLiteral("kaputt.jpg"), "\xFF\xD8\xFF kaputt"), true},
        {"a file that is gone", QStringLiteral("/gibt/es/nicht.jpg"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.raises) {
            EXPECT_THROW(picture.open(c.path), Error);
        } else {
            EXPECT_FALSE(picture.open(c.path));
        }
        // The counters are not reset between cases, so a signal told by one case would also fail
        // the cases after it.
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(drawings, 0);
        // First the very objects of the open, then their contents against the file: an equal copy
        // would pass the second check but not the first.
        expectWhatWasOpened();
        expectTheFileOf(camera);
    }
}

TEST_F(WorkingPictureTest, ReloadGivesTheFileBackAndAFileGoneSinceChangesNothing) {
    // Nothing opened yet: nothing to reload.
    EXPECT_FALSE(picture.reload());
    EXPECT_EQ(changes, 0);

    const QString png = writePng(QStringLiteral("strand.png"), QSize(30, 20), Qt::blue);
    ASSERT_TRUE(picture.open(png));
    picture.edit([](Picture& bitmap, std::unique_ptr<ImageMetadata>&) {
        bitmap.bitmap().fill(Qt::yellow);
        bitmap.changed();
    });
    // One change for the open and one for the edit.
    ASSERT_EQ(changes, 2);
    ASSERT_TRUE(picture.reload());
    EXPECT_EQ(changes, 3);
    expectTheFileOf(png);

    // Draws again so that the bitmap differs from the file; a failed reload that dropped the
    // drawing would then show in the comparison below.
    picture.edit([](Picture& bitmap, std::unique_ptr<ImageMetadata>&) {
        bitmap.bitmap().fill(Qt::yellow);
        bitmap.changed();
    });
    ASSERT_TRUE(QFile::remove(png));
    // A QImage copy shares its pixels until one side is written to, so this one keeps the drawn
    // state whatever the reload does.
    const QImage drawn = picture.picture().bitmap();
    changes = 0;
    EXPECT_THROW(picture.reload(), Error);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(picture.path(), png);
    EXPECT_EQ(picture.picture().bitmap(), drawn);
    EXPECT_EQ(picture.format(), QStringLiteral("PNG"));
}

// The batch names the file in hand and gives the path back at its end.
TEST_F(WorkingPictureTest, APathNamedForTheBatchKeepsThePictureAndIsToldOnlyWhenItIsAnother) {
    const QString camera = openCamera();

    QStringList told;
    // Records the path as seen while the signal is told, so the path must already be the new one
    // at that moment.
    QObject::connect(&picture, &WorkingPicture::changed, [&] { told << picture.path(); });
    picture.setPath(QStringLiteral("/stapel/a.jpg"));
    // The same path once more must not be told: four calls of setPath give three entries.
    picture.setPath(QStringLiteral("/stapel/a.jpg"));
    picture.setPath(QStringLiteral("/stapel/b.jpg"));
    EXPECT_EQ(picture.format(), QStringLiteral("JPG"));
    expectWhatWasOpened();
    // The last check loads the file at the picture's own path, so the path has to be the camera
    // file's again.
    picture.setPath(camera);
    EXPECT_EQ(told.join(QLatin1Char('\n')).toStdString(),
              QStringList({"/stapel/a.jpg", "/stapel/b.jpg", camera}).join('\n').toStdString());
    EXPECT_EQ(drawings, 0);
    expectWhatWasOpened();
    expectTheFileOf(camera);
}

TEST_F(WorkingPictureTest, AnEditIsToldOnceAtItsEndWhenItChangedSomething) {
    const QString camera = write(QStringLiteral("kamera.jpg"), jpegWithMake("Erste"));
    // The signal for a drawing is expected once for each changed(), not once for each edit: two
    // calls of this in one edit give two drawings but one change.
    auto draw = [](Picture& bitmap) {
        bitmap.bitmap().fill(Qt::green);
        bitmap.changed();
    };
    // `run` gets the running count by reference, so a case can check in the middle of its edit
    // that nothing has been told yet.
    struct Case {
        const char* what;
        // Runs the edit; may look at what was told so far.
        std::function<void(WorkingPicture&, const int& changes)> run;
        int changes;
        int drawings;
        bool raises = false;
    };
    const Case cases[] = {
        {"drawing in two steps",
         [&](WorkingPicture& p, const int&) {
             p.edit([&](Picture& bitmap, std::unique_ptr<ImageMetadata>&) {
                 draw(bitmap);
                 draw(bitmap);
             });
         },
         1, 2},
        {"reading only",
         [](WorkingPicture& p, const int&) {
             p.edit([](Picture& bitmap, std::unique_ptr<ImageMetadata>& metadata) {
                 (void)bitmap.bitmap().pixel(0, 0);
                 (void)metadata.get();
             });
         },
         0, 0},
        {"the metadata let go",
         [](WorkingPicture& p, const int&) {
             // Letting the metadata go leaves the pixels alone: one change, no drawing.
             p.edit([](Picture&, std::unique_ptr<ImageMetadata>& metadata) { metadata.reset(); });
         },
         1, 0},
        // The automatic save at the end of an insert.
        {"an edit inside an edit",
         [&](WorkingPicture& p, const int& changes) {
             p.edit([&](Picture& bitmap, std::unique_ptr<ImageMetadata>&) {
                 draw(bitmap);
                 // The inner edit ends first and must stay silent; its drawing counts at once, its
                 // change only with the outer edit.
                 p.edit([&](Picture& inner, std::unique_ptr<ImageMetadata>&) { draw(inner); });
                 EXPECT_EQ(changes, 0) << "told before the outer edit ended";
             });
         },
         1, 2},
        {"a drawing that raises",
         [&](WorkingPicture& p, const int&) {
             p.edit([&](Picture& bitmap, std::unique_ptr<ImageMetadata>&) {
                 // The drawing is done before the error, so the change must still be told although
                 // the exception leaves the edit.
                 draw(bitmap);
                 throw Error(ErrorKind::Failed, QStringLiteral("Textzeile zu lang"));
             });
         },
         1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own picture, connected only after the open, so the counts start at 0
        // and the fixture's picture plays no part.
        WorkingPicture edited;
        ASSERT_TRUE(edited.open(camera));
        int told = 0;
        int drawn = 0;
        QObject::connect(&edited, &WorkingPicture::changed, [&] { ++told; });
        QObject::connect(&edited, &WorkingPicture::bitmapChanged, [&] { ++drawn; });
        if (c.raises) {
            EXPECT_THROW(c.run(edited, told), Error);
        } else {
            c.run(edited, told);
        }
        EXPECT_EQ(told, c.changes);
        EXPECT_EQ(drawn, c.drawings);
        EXPECT_EQ(edited.path(), camera);
        // The next edit is told again: the one that ended, by its end or an error, is over.
        edited.edit([&](Picture& bitmap, std::unique_ptr<ImageMetadata>&) { draw(bitmap); });
        // After the nested case, for example, this must be 2: one for the outer edit and one for
        // this one.
        EXPECT_EQ(told, c.changes + 1);
    }
}

} // namespace
