// The working picture through the windows: every command that changes it (open, a step in
// the preview, insert, undo, a double-click in the file list, a batch run) tells its
// watchers once and leaves path, format, metadata and bitmap of one file, which the
// preview shows; a command that cannot read its file leaves everything as it was.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/Protokoll.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/ui/MessageBoxes.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/WorkingPicture.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::startWithFittedPreview;
using tessarin::test::writeBytes;

namespace {

// One line for each path, for a readable failure.
std::string lines(const QStringList& paths) {
    return paths.join(QLatin1Char('\n')).toStdString();
}

// The program on a folder of pictures: Bilder/ holds two camera files and a PNG, Kaputt/
// a camera file beside a damaged PNG and a text file.
class WorkingPictureWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        copy("exif_Canon_40D.jpg", "Bilder/a.jpg");
        QImage bitmap(300, 200, QImage::Format_RGB32);
        bitmap.fill(QColor(40, 90, 160));
        ASSERT_TRUE(bitmap.save(file("Bilder/b.png"), "PNG"));
        copy("makernote_Fujifilm_E500.jpg", "Bilder/c.jpg");
        copy("exif_Kodak_CX7530.jpg", "Kaputt/gut.jpg");
        writeBytes(file("Kaputt/kaputt.png"), "\x89PNG\r\n\x1a\n kaputt");
        writeBytes(file("Kaputt/notiz.txt"), "kein Bild");
        QDir().mkpath(file("Ausgabe"));
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            messages << text;
            return true;
        });
        setFileDialogHook([this](QFileDialog&) { return m_dialogAnswer; });
    }
    void TearDown() override {
        windows.reset();
        setFileDialogHook({});
        setMessageBoxHandler({});
    }

    // The windows anew, with a text watermark and no graphic.
    void start() {
        windows.reset();
        windows = startWithFittedPreview();
        form = windows->form1.get();
        preview = windows->form2.get();
        form->setValue(setting("text"), QStringList{QStringLiteral("Muster")});
        form->setValue(setting("showpic"), false);
        wizard().setValue(setting(WizardSection, "savefolder"), file("Ausgabe"));
        wizard().setValue(setting(WizardSection, "useorgstructure"), false);
        told.clear();
        messages.clear();
        QObject::connect(&picture(), &WorkingPicture::changed,
                         [this] { told << picture().path(); });
    }

    QString file(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    void copy(const char* dataFile, const char* asName) {
        QDir().mkpath(QFileInfo(file(asName)).absolutePath());
        writeBytes(file(asName), readBytes(pathForTestFile(QLatin1String(dataFile))));
    }

    WorkingPicture& picture() const { return form->workingPicture(); }
    TconvertWizardForm& wizard() const { return *windows->convertWizard; }
    TVerifyFilesForm& list() const { return *windows->verifyFiles; }

    // "Öffnen" with the file dialog answered.
    void open(const char* name) {
        m_dialogAnswer = file(name);
        form->SelectPictureClick();
    }
    // The wizard's search over a folder fills the file list.
    void search(const char* folder) {
        wizard().setValue(setting(WizardSection, "searchpath"), file(folder));
        wizard().FinishClick();
    }
    void doubleClick(const char* name) {
        for (int i = 0; i < list().count(); ++i)
            if (list().path(i) == file(name))
                list().list()->setCurrentRow(i);
        ASSERT_EQ(list().list()->currentItem()->text(), file(name));
        list().ListDblClick();
    }
    // The run over the list; gives the entries it ran over. Its log window is modal and
    // closed from inside its loop.
    QStringList runBatch() {
        QStringList entries;
        for (int i = 0; i < list().count(); ++i)
            entries << list().path(i);
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (windows->protokoll->isVisible())
                windows->protokoll->accept();
        });
        closer.start(0);
        list().StartClick();
        return entries;
    }

    // Path, format and metadata are those of the file at the path, and the bitmap its
    // pixels, or with a watermark a picture of their size that differs from them; the
    // preview's control shows that bitmap.
    void expectOneFile(const char* name, bool composed) const {
        EXPECT_EQ(picture().path(), file(name));
        Picture loaded;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        ASSERT_TRUE(LoadPicture(picture().path(), loaded, format, metadata));
        EXPECT_EQ(picture().format(), format);
        ASSERT_EQ(picture().metadata() != nullptr, metadata != nullptr);
        if (metadata) {
            EXPECT_EQ(picture().metadata()->exifSegment(), metadata->exifSegment());
        }
        EXPECT_EQ(picture().picture().size(), loaded.size());
        if (composed) {
            EXPECT_NE(picture().picture().bitmap(), loaded.bitmap());
        } else {
            EXPECT_EQ(picture().picture().bitmap(), loaded.bitmap());
        }
        EXPECT_EQ(&preview->image()->picture(), &picture().picture());
    }

    std::unique_ptr<TessarinWindows> windows;
    TForm1* form = nullptr;
    TForm2* preview = nullptr;
    // The path at every change the working picture told.
    QStringList told;
    QStringList messages;

private:
    ProgramFolderFixture m_folder;
    QTemporaryDir m_dir;
    QString m_dialogAnswer;
};

TEST_F(WorkingPictureWindowsTest, EveryChangeIsToldOnceAndLeavesOneFilesPicture) {
    struct Change {
        const char* what;
        std::function<void()> before;
        // Gives the paths the change is expected to tell, in order.
        std::function<QStringList()> change;
        const char* result;
        bool composed;
    };
    const Change changes[] = {
        {"Öffnen", [&] { open("Bilder/a.jpg"); },
         [&] {
             open("Bilder/b.png");
             return QStringList{file("Bilder/b.png")};
         },
         "Bilder/b.png", false},
        {"ein Schritt im Vorschaufenster", [&] { open("Bilder/a.jpg"); },
         [&] {
             preview->NextClick();
             return QStringList{file("Bilder/b.png")};
         },
         "Bilder/b.png", false},
        {"Einfügen", [&] { open("Bilder/a.jpg"); },
         [&] {
             form->CreateWatermarkClick();
             return QStringList{file("Bilder/a.jpg")};
         },
         "Bilder/a.jpg", true},
        // The automatic save is a change inside the insert: told with it.
        {"Einfügen mit automatischem Speichern",
         [&] {
             open("Bilder/a.jpg");
             form->setValue(setting("autosavepic"), true);
             form->setValue(setting("createthumbnails.single"), false);
         },
         [&] {
             form->CreateWatermarkClick();
             return QStringList{file("Bilder/a.jpg")};
         },
         "Bilder/a.jpg", true},
        {"Rückgängig",
         [&] {
             open("Bilder/a.jpg");
             form->CreateWatermarkClick();
         },
         [&] {
             form->UndoWatermarkClick();
             return QStringList{file("Bilder/a.jpg")};
         },
         "Bilder/a.jpg", false},
        {"ein Doppelklick in der Dateiliste",
         [&] {
             open("Bilder/a.jpg");
             search("Bilder");
         },
         [&] {
             doubleClick("Bilder/c.jpg");
             return QStringList{file("Bilder/c.jpg")};
         },
         "Bilder/c.jpg", false},
        // The run names each file in hand, then gives the path back: told once more.
        {"ein Stapellauf",
         [&] {
             open("Kaputt/gut.jpg");
             search("Bilder");
         },
         [&] { return runBatch() << file("Kaputt/gut.jpg"); }, "Kaputt/gut.jpg", false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        start();
        c.before();
        ASSERT_FALSE(picture().path().isEmpty());
        told.clear();
        const QStringList expected = c.change();
        EXPECT_EQ(lines(told), lines(expected));
        expectOneFile(c.result, c.composed);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(' ').toStdString();
    }
}

TEST_F(WorkingPictureWindowsTest, ACommandThatCannotReadItsFileLeavesEverythingAsItWas) {
    struct Failure {
        const char* what;
        std::function<void()> before;
        std::function<void()> change;
    };
    auto openGone = [&] {
        copy("exif_Kodak_CX7530.jpg", "Fort/weg.jpg");
        open("Fort/weg.jpg");
    };
    const Failure failures[] = {
        {"Öffnen einer Textdatei", [&] { open("Kaputt/gut.jpg"); },
         [&] { open("Kaputt/notiz.txt"); }},
        {"Öffnen einer beschädigten Datei", [&] { open("Kaputt/gut.jpg"); },
         [&] { open("Kaputt/kaputt.png"); }},
        {"ein Schritt auf eine beschädigte Datei", [&] { open("Kaputt/gut.jpg"); },
         [&] { preview->NextClick(); }},
        {"ein Doppelklick auf eine beschädigte Datei",
         [&] {
             open("Kaputt/gut.jpg");
             search("Kaputt");
         },
         [&] { doubleClick("Kaputt/kaputt.png"); }},
        {"Rückgängig, die Datei ist fort",
         [&] {
             openGone();
             form->CreateWatermarkClick();
             QFile::remove(file("Fort/weg.jpg"));
         },
         [&] { form->UndoWatermarkClick(); }},
        {"Einfügen, die Datei ist fort",
         [&] {
             openGone();
             QFile::remove(file("Fort/weg.jpg"));
         },
         [&] { form->CreateWatermarkClick(); }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        start();
        f.before();
        ASSERT_FALSE(picture().path().isEmpty());
        ASSERT_TRUE(messages.isEmpty()) << messages.join(' ').toStdString();
        const QString path = picture().path();
        const QString format = picture().format();
        const ImageMetadata* metadata = picture().metadata();
        ASSERT_NE(metadata, nullptr);
        const QImage bitmap = picture().picture().bitmap();
        told.clear();
        f.change();
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(lines(told), "");
        EXPECT_EQ(picture().path(), path);
        EXPECT_EQ(picture().format(), format);
        EXPECT_EQ(picture().metadata(), metadata);
        EXPECT_EQ(picture().picture().bitmap(), bitmap);
        EXPECT_EQ(preview->image()->picture().bitmap(), bitmap);
    }
}

} // namespace
