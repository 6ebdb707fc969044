// Files handed to the program: its command line ("Öffnen mit" of a file manager) and
// pictures or configuration files dropped on the main or the preview window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/StartScreen.h"
#include "core/ui/MessageBoxes.h"
#include "settings/SettingsFile.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;
using tessarin::test::pathForTestFile;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

// Starts the whole program on a program folder of its own and plays the file manager's part: files
// are copied into a temporary folder, handed over by openGivenFiles() or by synthetic drag events,
// and the outcome is read from both windows. Message boxes are diverted into messages, so an empty
// list proves that nothing was reported.
class OpenGivenFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Installed before the windows are built, so a message during start-up is recorded too
        // instead of blocking the run with a real box. The false is the answer given to a
        // question.
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            messages << text;
            return false;
        });
        windows = std::make_unique<TessarinWindows>();
        windows->startform->end();
        form = windows->form1.get();
        preview = windows->form2.get();
    }
    void TearDown() override {
        // The windows go while the handler still stands, so a message on closing is caught as
        // well. The handler holds this and therefore has to be taken out before the fixture is
        // destroyed.
        windows.reset();
        setMessageBoxHandler({});
    }

    QString copy(const char* dataFile, const QString& asName) {
        // Cleaned because the tests compare this string with the paths the program reports. asName
        // may name subfolders, which are created first.
        const QString target = QDir::cleanPath(dir.filePath(asName));
        QDir().mkpath(QFileInfo(target).absolutePath());
        writeBytes(target, readBytes(pathForTestFile(QLatin1String(dataFile))));
        return target;
    }
    QString fileCount() const {
        return preview->findChild<QLabel*>(QStringLiteral("FileCount"))->text();
    }

    // A drag of files (and of nothing else when files is empty) over a window, then the
    // drop; gives whether the window took the drag.
    bool drop(QWidget* window, const QStringList& files) {
        // data stays on the stack until both events are done: the events keep just a pointer to
        // it.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        if (urls.isEmpty())
            data.setText(QStringLiteral("nur Text"));
        else
            data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        // Qt delivers no drop to a window that refused the drag, so the helper stops here as well.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &dropped);
        // Opening follows once the drop has ended.
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }

    test::ProgramFolderFixture folder;
    QTemporaryDir dir;
    std::unique_ptr<TessarinWindows> windows;
    TForm1* form = nullptr;
    TForm2* preview = nullptr;
    QStringList messages;
};

// The first entry is the program's own name and yields no file. Paths are also cleaned:
// "/bilder/../fotos/b.heic" becomes "/fotos/b.heic". An empty argument gives nothing, where
// resolving it would give the current folder.
TEST(CommandLineFilesTest, EveryArgumentButOptionsBecomesAnAbsolutePath) {
    const QString here = QDir::currentPath();
    struct {
        QStringList arguments;
        QStringList files;
    } cases[] = {
        {{"tessarin"}, {}},
        {{"tessarin", "a.jpg", "/bilder/../fotos/b.heic"}, {here + "/a.jpg", "/fotos/b.heic"}},
        // Options are skipped until "--"; after it everything is a file.
        {{"tessarin", "-x", "c.webp", "--", "-d.png"}, {here + "/c.webp", here + "/-d.png"}},
        // File managers may pass URLs.
        {{"tessarin", "file:///bilder/mit%20Leerzeichen.avif"}, {"/bilder/mit Leerzeichen.avif"}},
        {{"tessarin", ""}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandLineFiles(c.arguments), c.files) << c.arguments.join(' ').toStdString();
}

TEST_F(OpenGivenFilesTest, TheFirstPictureOpensAndTheOthersFormThePreviewsList) {
    const QString heic = copy("heic_exif6.heic", "mitgegeben/Erstes.heic");
    const QString webp = copy("webp_exif6.webp", "mitgegeben/Zweites.webp");
    const QString avif = copy("avif_irot.avif", "anderswo/Drittes.avif");
    // The same data opens as A.jpg further down, so it is the name, not the content, that keeps
    // this file out of the pictures.
    const QString note = copy("Foto.jpg", "mitgegeben/notiz.txt");
    // Another picture in the first one's folder: the given list, not the folder, is stepped.
    copy("Foto.jpg", "mitgegeben/A.jpg");

    // The text file stands second, so it is passed over without a message and the count is 3 for
    // four given files. As the first file it would be reported, as the next test shows.
    form->openGivenFiles({heic, note, webp, avif});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(form->workingPicture().path(), heic);
    EXPECT_EQ(form->workingPicture().format(), QStringLiteral("HEIC"));
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->image()->picture().size(), QSize(64, 48));
    EXPECT_EQ(preview->folderList(), QStringList({heic, webp, avif}));
    EXPECT_EQ(fileCount(), QStringLiteral("1/3"));

    preview->NextClick();
    EXPECT_EQ(form->workingPicture().path(), webp);
    EXPECT_EQ(form->workingPicture().format(), QStringLiteral("WEBP"));
    preview->NextClick();
    EXPECT_EQ(form->workingPicture().path(), avif);
    EXPECT_EQ(preview->image()->picture().size(), QSize(48, 64));
    EXPECT_EQ(fileCount(), QStringLiteral("3/3"));
    // At the end of the list a further step stays on the last picture; it does not wrap round.
    preview->NextClick();
    EXPECT_EQ(form->workingPicture().path(), avif);

    // Opening a picture outside the list lists its folder again.
    ASSERT_TRUE(form->openPictureFile(dir.filePath("mitgegeben/A.jpg")));
    EXPECT_FALSE(preview->usesGivenList());
    EXPECT_EQ(fileCount(), QStringLiteral("1/3")); // A.jpg, Erstes.heic, Zweites.webp
}

TEST_F(OpenGivenFilesTest, AnUnreadableFirstFileIsReportedAsTheOpenCommandReportsIt) {
    const QString note = copy("Foto.jpg", "notiz.txt");
    const QString webp = copy("webp_exif6.webp", "b.webp");
    // The readable second file is not opened in place of the first: there is one message, and the
    // working picture stays empty.
    form->openGivenFiles({note, webp});
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(
                            "Diese Datei kann nicht gelesen werden, unbekannter Dateityp!")});
    EXPECT_TRUE(form->workingPicture().path().isEmpty());
}

TEST_F(OpenGivenFilesTest, PicturesDroppedOnEitherWindowOpen) {
    const QString webp = copy("webp_exif6.webp", "a.webp");
    const QString avif = copy("avif_irot.avif", "b.avif");
    EXPECT_FALSE(drop(form, {})) << "a drag of text is no file";

    EXPECT_TRUE(drop(form, {webp}));
    EXPECT_EQ(form->workingPicture().path(), webp);
    EXPECT_EQ(preview->image()->picture().size(), QSize(48, 64));

    // Dropped on the preview, yet opened as the main window's working picture. The list keeps the
    // order of the drop, b.avif before a.webp, and is not sorted by name.
    EXPECT_TRUE(drop(preview, {avif, webp}));
    EXPECT_EQ(form->workingPicture().path(), avif);
    EXPECT_EQ(preview->folderList(), QStringList({avif, webp}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(OpenGivenFilesTest, ADroppedConfigurationLoadsOnlyFromTheProgramFolder) {
    // A configuration of the program folder with a text of its own.
    MemorySettings stored;
    // A recognisable text: finding it in the form later shows that the values were loaded, not
    // just the file's name taken over.
    stored.setValue(setting("newprotectedname"), QStringLiteral("%datei%_abgelegt"));
    WriteSettings(folder.file(QStringLiteral("Abgelegt.ini")), stored);

    EXPECT_TRUE(drop(form, {folder.file(QStringLiteral("Abgelegt.ini"))}));
    EXPECT_EQ(form->configurationName(), QStringLiteral("Abgelegt.ini"));
    EXPECT_EQ(form->text("newprotectedname"), QStringLiteral("%datei%_abgelegt"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // The same file elsewhere is refused with the load command's notice.
    const QString elsewhere = dir.filePath(QStringLiteral("Fremd.ini"));
    ASSERT_TRUE(QFile::copy(folder.file(QStringLiteral("Abgelegt.ini")), elsewhere));
    // The window accepts the drop all the same; the refusal comes when the file is opened, as a
    // message. The loaded configuration stays as it was.
    EXPECT_TRUE(drop(preview, {elsewhere}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QString::fromUtf8("Konfigurationen können nur aus dem Programmverzeichnis geladen")));
    EXPECT_EQ(form->configurationName(), QStringLiteral("Abgelegt.ini"));
}

} // namespace
