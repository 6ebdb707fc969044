// The main window's commands on the working picture (open, insert, undo, save, save
// as), the configuration commands and the recent-file lists with their menus.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/ConfigurationNames.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/OpenPictureDialog.h"
#include "app/ui/RecentMenus.h"
#include "app/ui/StartScreen.h"
#include "core/BusyMessage.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "output/OutputGuard.h"
#include "output/SaveProtected.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/PictureLoader.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/GraphicChoice.h"

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::startWithFittedPreview;
using tessarin::test::writeBytes;

namespace {

// Gives the UTF-8 bytes of a text as a std::string. With it a comparison against a const char*
// goes by content, and a failure message prints the text itself instead of an object.
std::string str(const QString& s) {
    return s.toStdString();
}

// Joins each entry of one section as "key=value", in the order sectionEntries() returns them, so
// that a single comparison covers keys, values, order and number of entries. An empty result does
// not by itself show that the section exists; a test that cares asks hasSection() as well.
QStringList sectionLines(const QString& path, const char* section) {
    QStringList lines;
    for (const auto& [key, value] : IniFile(path).sectionEntries(QLatin1String(section)))
        lines << key + QLatin1Char('=') + value;
    return lines;
}

// Reads a file through the program's own loader, which also takes the metafiles among the test
// files. A failed load gives a null image, so callers check isNull() or compare sizes. The format
// and the metadata the loader hands back are dropped here.
QImage loaded(const QString& path) {
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    if (!LoadPicture(path, picture, format, metadata))
        return QImage();
    return picture.bitmap();
}

// Records what the busy message is asked to do.
class RecordingBusyMessage : public BusyMessage {
public:
    // Records a text only when the message goes from hidden to shown. Show "a", show "b", close
    // leaves just "a" in texts; "b" is recorded only if a close comes between the two. While the
    // hold is on, nothing is shown or recorded. Tests that count texts or compare their order
    // depend on this.
    void ShowBusyMessage(const QString& text) override {
        if (!m_hold && !shown) {
            shown = true;
            texts << text;
        }
    }
    // A close during a hold is ignored and leaves shown as it was, so a test that finds shown
    // false after a command also knows that the last close was not swallowed by a hold.
    void closeBusyMessage() override {
        if (!m_hold)
            shown = false;
    }
    bool holdOpen() const override { return m_hold; }
    void setHoldOpen(bool hold) override { m_hold = hold; }

    // Grows over the whole test, so a test that wants the texts of one command clears it just
    // before that command or takes a copy right after it.
    QStringList texts;
    bool shown = false;

private:
    bool m_hold = false;
};

// The program with its windows, answering message boxes and file dialogs itself.
class MainCommandsTest : public ::testing::Test {
protected:
    // The handlers are installed before the windows start, so a message box or file dialog raised
    // during start-up is answered here and does not wait for a user. The busy recorder comes last
    // and therefore holds nothing from the start-up.
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. TearDown still runs then,
        // which is harmless with windows still null.
        ASSERT_TRUE(pictures.isValid());
        // Notes the text of every box, questions included, so messages holds both kinds in the
        // order they appeared, while questions counts only the boxes that ask something. The one
        // value in answer replies to them all until the test changes it.
        setMessageBoxHandler([this](QWidget*, MessageKind kind, const QString& text) {
            messages << text;
            if (kind == MessageKind::Question)
                ++questions;
            return answer;
        });
        // Saving a picture without its watermark saves it as it is, unless a test asks.
        setQuestionHandler([this](QWidget*, const QString& text) {
            saveQuestions << text;
            return saveAnswer;
        });
        // Takes the place of the running dialog: it copies title, folder, filters and preselected
        // name as the user would have met them, then returns the path to choose. value(0) gives an
        // empty text when nothing is selected, so an empty selection needs no extra check.
        setFileDialogHook([this](QFileDialog& dialog) {
            ++dialogs;
            dialogTitle = dialog.windowTitle();
            dialogFolder = dialog.directory().absolutePath();
            dialogFilters = dialog.nameFilters();
            dialogName = dialog.selectedFiles().value(0);
            return dialogAnswer;
        });
        windows = startWithFittedPreview();
        form = windows->form1.get();
        preview = windows->form2.get();
        setProgramBusyMessage(&busy);
    }
    // The busy pointer goes first because it points at a member of this fixture. The windows go
    // next, while the handlers that capture this are still installed, so a box raised on closing
    // still gets its answer. After quit() the windows are already gone and the same steps do
    // nothing more.
    void TearDown() override {
        setProgramBusyMessage(nullptr);
        windows.reset();
        setFileDialogHook({});
        setMessageBoxHandler({});
        setQuestionHandler({});
    }

    // Ends the program as the user does and lets the lists write themselves.
    void quit() {
        // A failed ASSERT leaves quit() only, not the calling test, and the windows then stay
        // alive. On success form and preview are null afterwards, since both pointed into the
        // windows just destroyed; a test may look only at files from here on.
        ASSERT_TRUE(form->close());
        setProgramBusyMessage(nullptr);
        windows.reset();
        form = nullptr;
        preview = nullptr;
    }

    // Writes a picture of one flat colour, so that a watermark put on it shows up as a difference
    // in pixels. The name may contain folders, which are created, and its extension decides the
    // file format. It throws on failure because the ASSERT macros cannot be used in a function
    // that returns a value.
    QString writePicture(const QString& name, QSize size = QSize(200, 150),
                         QColor colour = QColor(40, 90, 160)) {
        const QString path = pictures.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        if (!image.save(path))
            throw std::runtime_error("cannot write " + str(path));
        return path;
    }
    // Works on a copy so that saving beside the source never touches the shared test files. The
    // target is removed first because QFile::copy does not overwrite, and the permissions are set
    // afterwards because a copy takes over those of its source, which may be read-only.
    QString copyTestFile(const char* source, const QString& name) {
        const QString path = pictures.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        if (!QFile::copy(pathForTestFile(QLatin1String(source)), path))
            throw std::runtime_error("cannot copy " + std::string(source));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    void set(const char* key, const QVariant& value) { form->setValue(setting(key), value); }
    // Reads the picture the preview window holds and not the working picture, so comparisons
    // before and after a command see what the user would see.
    QImage shown() const { return preview->image()->picture().bitmap(); }
    QString standardIni() const { return folder.file(QStringLiteral("Standard.ini")); }
    QAction* action(const char* name) const { return find<QAction>(form, name); }
    // Separators become "-" so that the positions in the list match those in actions(). The texts
    // keep their "&" marks, which lets tests check the access keys too.
    QStringList menuCaptions(const QMenu* menu) const {
        QStringList captions;
        for (const QAction* a : menu->actions())
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return captions;
    }

    // Members are destroyed in reverse order, so both folders outlive the windows, which write
    // their recent lists to the program folder when they end.
    ProgramFolderFixture folder;
    QTemporaryDir pictures;
    std::unique_ptr<TessarinWindows> windows;
    // form and preview point into windows and own nothing. They are valid from SetUp until quit()
    // or TearDown.
    TForm1* form = nullptr;
    TForm2* preview = nullptr;
    RecordingBusyMessage busy;
    QStringList messages;
    int questions = 0;
    // The reply to every message box: true is "Ja" for a question. Tests set it before the command
    // that asks.
    bool answer = true;
    QStringList saveQuestions;
    Answer saveAnswer = Answer::No;
    int dialogs = 0;
    // The path the next file dialog returns. Empty, as at the start of each test, means the dialog
    // was cancelled. It stays set after use, so a later dialog in the same test gets the same path
    // unless it is changed.
    QString dialogAnswer;
    QString dialogTitle;
    QString dialogFolder;
    QStringList dialogFilters;
    QString dialogName;
};

// --- Opening ---------------------------------------------------------------------------

TEST_F(MainCommandsTest, OpeningThroughTheDialogMakesTheWorkingPictureAndEnablesTheCommands) {
    const char* pictureCommands[] = {"CreateWatermark1", "Speichern1", "Speichernunter1"};
    for (const char* name : pictureCommands)
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    // ToolButton2 inserts the watermark and ToolButton3 takes it back. The second needs an
    // inserted watermark, so unlike the first it stays disabled after a picture is opened.
    EXPECT_FALSE(find<QToolButton>(form, "ToolButton2")->isEnabled());
    EXPECT_FALSE(find<QToolButton>(form, "ToolButton3")->isEnabled());

    // Cancel: nothing happens.
    form->SelectPictureClick();
    // dialogAnswer is still empty here, so this dialog was cancelled; the count shows that it was
    // opened all the same.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialogTitle, QStringLiteral("Bilddatei auswählen"));
    // Before any picture was opened: the pictures folder, not the program's.
    EXPECT_EQ(dialogFolder, QDir(picturesFolder()).absolutePath());
    EXPECT_TRUE(form->workingPicture().path().isEmpty());
    EXPECT_FALSE(preview->isVisible());

    // The file lies in a subfolder so that the remembered folder can be told apart from the root
    // of the temporary directory, where the unreadable file is written further down.
    const QString file = writePicture(QStringLiteral("Urlaub/Strand.png"));
    dialogAnswer = file;
    find<QToolButton>(form, "ToolButton1")->click();
    EXPECT_EQ(form->workingPicture().path(), file);
    EXPECT_EQ(form->workingPicture().format(), QStringLiteral("PNG"));
    EXPECT_EQ(form->lastPictureFolder(), pictures.filePath(QStringLiteral("Urlaub")));
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(shown().size(), QSize(200, 150));
    EXPECT_EQ(form->recentPictures().entries(), QStringList{file});
    for (const char* name : pictureCommands)
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    EXPECT_TRUE(find<QToolButton>(form, "ToolButton2")->isEnabled());
    // Nothing to take back yet.
    EXPECT_FALSE(find<QToolButton>(form, "ToolButton3")->isEnabled());

    // The next time the dialog starts in that folder, with no name left in it.
    const QString text = pictures.filePath(QStringLiteral("notiz.txt"));
    // This file lies in the parent of "Urlaub". If a refused file moved the remembered folder, the
    // last check of this test would find the parent instead.
    writeBytes(text, "kein Bild");
    dialogAnswer = text;
    form->SelectPictureClick();
    EXPECT_EQ(dialogFolder, pictures.filePath(QStringLiteral("Urlaub")));
    // With no name chosen, a QFileDialog may report either nothing or the folder it is in, so both
    // count as an empty name field.
    EXPECT_TRUE(form->openPictureDialog()->selectedFiles().value(0).isEmpty() ||
                QFileInfo(form->openPictureDialog()->selectedFiles().value(0)).isDir());
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Diese Datei kann nicht gelesen werden, unbekannter Dateityp!")});
    EXPECT_EQ(form->workingPicture().path(), file);
    EXPECT_EQ(form->lastPictureFolder(), pictures.filePath(QStringLiteral("Urlaub")));
}

TEST_F(MainCommandsTest, TheOpenDialogOffersThePictureFilters) {
    QFileDialog* dialog = form->openPictureDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bilddatei auswählen"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // The filter checks below read the state of Qt's own dialog. Together with
    // HideNameFilterDetails this makes the pattern in the last pair of brackets disappear from the
    // list the user sees.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
    // Every format the loader reads, all at once first.
    const QStringList expected = {
        "Alle Bildformate (*.bmp *.gif *.jpg *.jpeg *.png *.tif *.tiff *.webp *.avif *.wmf "
        "*.emf *.heic *.heif)",
        "Bitmaps (*.bmp) (*.bmp)",
        "Graphics Interchange Format (*.gif) (*.gif)",
        "JPEG-Datei (*.jpg;*.jpeg) (*.jpg *.jpeg)",
        "Portable Network Graphics (*.png) (*.png)",
        "TIF-Dateien (*.tif;*.tiff) (*.tif *.tiff)",
        "WebP-Dateien (*.webp) (*.webp)",
        "AVIF-Dateien (*.avif) (*.avif)",
        "Windows Meta Files (*.wmf) (*.wmf)",
        "Enhanced Meta Files (*.emf) (*.emf)",
        "HEIC-Dateien (*.heic;*.heif) (*.heic *.heif)",
    };
    // Where an entry has two pairs of brackets, the first belongs to the description and the last
    // holds the patterns. Hiding the details strips only the last one, so "Bitmaps (*.bmp)
    // (*.bmp)" still shows the user its extension.
    EXPECT_EQ(dialog->nameFilters(), expected);
    // The list shows the descriptions alone; the first is preselected.
    EXPECT_EQ(str(dialog->selectedNameFilter()), "Alle Bildformate");
    // Each file the loader takes passes the first filter.
    const QString all = expected.first();
    for (const char* name : {"a.PNG", "b.tiff", "c.jpeg", "d.heif", "e.webp", "f.avif"}) {
        // The patterns are in lower case, so the suffix is lowered before the search. The name
        // itself goes to readersOfPath() as written, which makes "a.PNG" also check that the
        // choice of a reader ignores letter case.
        const QString suffix = QFileInfo(QLatin1String(name)).suffix().toLower();
        // The character after the pattern has to be a space or the closing bracket. Without it
        // "*.tif" would also be found inside "*.tiff", and a missing pattern could go unnoticed.
        // "*.heif)" is the case that ends the list.
        EXPECT_TRUE(all.contains(QStringLiteral("*.") + suffix + QLatin1Char(' ')) ||
                    all.contains(QStringLiteral("*.") + suffix + QLatin1Char(')')))
            << name;
        EXPECT_FALSE(readersOfPath(QLatin1String(name)).empty()) << name;
    }
}

TEST_F(MainCommandsTest, ThePreviewPaneShowsThePictureItsSizeOrWhyNot) {
    TOpenPictureDialog* dialog = form->openPictureDialogWithPreview();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->previewButton()->toolTip(), QStringLiteral("Bildvorschau"));

    struct Case {
        const char* what;
        QString path;
        // The expected caption, or nullptr for the metafile, whose size is measured at run time
        // and not written down here.
        const char* caption;
        QSize picture; // empty: "(keines)"
        bool button;
    };
    const QString text = pictures.filePath(QStringLiteral("notiz.txt"));
    writeBytes(text, "kein Bild");
    const QImage placeholder = previewPlaceholder();
    // Measured with the program's loader and then used as the expected value for the pane. The
    // ASSERT keeps the later comparison from passing with two empty sizes.
    const QSize metafileSize = loaded(pathForTestFile(QStringLiteral("Plan.wmf"))).size();
    ASSERT_FALSE(metafileSize.isEmpty());
    // Loading the metafile above went through the loader, which can leave its own text in the
    // record. Only what the pane causes may count at the end.
    busy.texts.clear();
    const Case cases[] = {
        {"nothing chosen", QString(), "Bild:", QSize(), false},
        {"a folder", pictures.path(), "Bild:", QSize(), false},
        {"the platform reads it", writePicture(QStringLiteral("a.png"), QSize(40, 30)), " (40x30)",
         QSize(40, 30), true},
        // The platform has no metafile reader: the program's own loader takes over.
        {"a metafile", pathForTestFile(QStringLiteral("Plan.wmf")), nullptr, QSize(), true},
        {"no picture in it", text, "Bild:", placeholder.size(), false},
    };
    // The same dialog goes through all cases, so each one also checks that caption, picture and
    // button of the case before are replaced.
    for (const Case& c : cases) {
        dialog->showPreviewOf(c.path);
        EXPECT_EQ(dialog->previewButton()->isEnabled(), c.button) << c.what;
        if (!c.caption) {
            EXPECT_EQ(str(dialog->previewCaption()), str(QStringLiteral(" (%1x%2)")
                                                             .arg(metafileSize.width())
                                                             .arg(metafileSize.height())));
            EXPECT_EQ(dialog->previewPicture().size(), metafileSize);
            continue;
        }
        EXPECT_EQ(str(dialog->previewCaption()), c.caption) << c.what;
        // No file chosen has to leave the pane with a null picture. A file that cannot be read is
        // a different case: it shows the placeholder, and its row therefore carries the
        // placeholder's size.
        if (c.picture.isEmpty())
            EXPECT_TRUE(dialog->previewPicture().isNull()) << c.what;
        else
            EXPECT_EQ(dialog->previewPicture().size(), c.picture) << c.what;
    }
    // The loader's own busy message stays away while the pane reads a file.
    EXPECT_TRUE(busy.texts.isEmpty()) << str(busy.texts.join(QLatin1Char('|')));
    // The hold that keeps the loader quiet has to be given back after each read, or later commands
    // could show no busy message.
    EXPECT_FALSE(busy.holdOpen());
    // This holds because the unreadable text file is the last case. A new case belongs before it.
    EXPECT_EQ(dialog->previewPicture(), placeholder);
}

TEST_F(MainCommandsTest, ThePreviewButtonShowsThePictureInAToolWindowThatEscCloses) {
    TOpenPictureDialog* dialog = form->openPictureDialogWithPreview();
    dialog->showPreviewOf(writePicture(QStringLiteral("b.png"), QSize(60, 40)));
    dialog->previewButton()->click();
    PicturePreviewWindow* window = dialog->previewWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Bildvorschau"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    // The window is 10 pixels larger than the picture in each direction: 60x40 gives 70x50.
    EXPECT_EQ(window->size(), QSize(70, 50));
    EXPECT_EQ(window->picture().size(), QSize(60, 40));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    struct Case {
        QSize picture, screen, window;
    };
    const Case cases[] = {
        {{60, 40}, {1000, 800}, {70, 50}},
        {{2000, 100}, {1000, 800}, {750, 110}}, // three quarters of the width at most
        {{100, 3000}, {1000, 800}, {110, 600}},
        {{745, 595}, {1000, 800}, {750, 600}}, // exactly at the limit
    };
    // Each direction is the picture plus 10 pixels, cut at three quarters of the screen, here 750
    // and 600. Width and height are cut on their own, not in proportion: 2000x100 gives 750x110.
    // For 745x595 the sums are 755 and 605, so both are cut to 750 and 600.
    for (const Case& c : cases)
        EXPECT_EQ(PicturePreviewWindow::windowSize(c.picture, c.screen), c.window);
}

// --- Insert and undo ----------------------------------------------------------------

TEST_F(MainCommandsTest, InsertingTwiceGivesTheSamePictureAsInsertingOnce) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    ASSERT_TRUE(form->openPictureFile(file));
    const QImage original = shown();
    set("text", QStringList{QStringLiteral("Muster")});

    form->CreateWatermarkClick();
    const QImage once = shown();
    // Guards the comparison that follows: two equal pictures would prove nothing if the insert had
    // changed nothing.
    EXPECT_NE(once, original);
    EXPECT_TRUE(busy.texts.contains(QStringLiteral("Wasserzeichen wird eingefügt...")));
    EXPECT_FALSE(busy.shown);
    find<QToolButton>(form, "ToolButton2")->click();
    // The second insert starts from the picture without a watermark and does not draw over the
    // first result. Drawing twice would thicken the soft edges of the text and give other pixels.
    EXPECT_EQ(shown(), once);
    // The text does not use the running number yet, so two inserts have not advanced it.
    EXPECT_EQ(form->runningNumber(), 0);

    // With the running number in the text, only the number differs: it advances at
    // each insert and the field shows it.
    set("text", QStringList{QStringLiteral("Nr. %LFDNR%")});
    form->CreateWatermarkClick();
    // From 0 the first insert with %LFDNR% in the text leads to 1 and the next to 2, whether it
    // comes from the method or from the menu action.
    EXPECT_EQ(form->runningNumber(), 1);
    action("CreateWatermark1")->trigger();
    EXPECT_EQ(form->runningNumber(), 2);
    EXPECT_EQ(find<QLineEdit>(form, "LFDNRLabel")->text(), QStringLiteral("2"));
    // The graphic watermark is on and no graphic chosen: told once, for three inserts.
    EXPECT_EQ(messages, QStringList{graphicLeftOutText()});
}

TEST_F(MainCommandsTest, InsertShowsAHiddenPreviewAndUndoReloadsTheFile) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    ASSERT_TRUE(form->openPictureFile(file));
    const QImage original = shown();
    set("text", QStringList{QStringLiteral("%LFDNR%")});
    // This menu action hides the preview window but keeps the working picture, which is why the
    // insert right after it still has something to work on.
    action("Schlieen1")->trigger();
    ASSERT_FALSE(preview->isVisible());
    form->CreateWatermarkClick();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_NE(shown(), original);
    EXPECT_EQ(form->runningNumber(), 1);
    EXPECT_EQ(messages, QStringList{graphicLeftOutText()});
    // The hint about the missing graphic has now been told. Clearing it lets the end of the test
    // count only what comes later.
    messages.clear();

    find<QToolButton>(form, "ToolButton3")->click();
    EXPECT_EQ(shown(), original);
    // The number once used stays used.
    EXPECT_EQ(form->runningNumber(), 1);
    EXPECT_EQ(form->workingPicture().path(), file);

    // A source gone since: undo says so and keeps the picture.
    form->CreateWatermarkClick();
    const QImage inserted = shown();
    ASSERT_TRUE(QFile::remove(file));
    form->UndoWatermarkClick();
    // Only the failed undo has spoken. The second insert did not repeat the hint about the
    // graphic, otherwise there would be two messages here.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(shown(), inserted);
}

TEST_F(MainCommandsTest, InsertWithAutomaticSavingWritesTheProtectedFile) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    ASSERT_TRUE(form->openPictureFile(file));
    set("autosavepic", true);
    set("saveasorg", true);
    set("createthumbnails.single", false);
    form->CreateWatermarkClick();
    // The default name puts "©" before the source's name, and with saveasorg on the extension of
    // the source is kept.
    const QString saved = pictures.filePath(QStringLiteral("©Strand.png"));
    ASSERT_TRUE(QFileInfo::exists(saved));
    // PNG loses nothing, so the pixels can be compared exactly. Both sides are converted first
    // because QImage counts pictures of different pixel formats as unequal even when they look the
    // same.
    EXPECT_EQ(loaded(saved).convertToFormat(QImage::Format_RGB32),
              shown().convertToFormat(QImage::Format_RGB32));
    const QStringList steps = {QStringLiteral("Wasserzeichen wird eingefügt..."),
                               QStringLiteral("Bild wird gespeichert...")};
    for (const QString& step : steps)
        EXPECT_TRUE(busy.texts.contains(step)) << str(step);
    // The order is safe to compare because both texts were found above; indexOf() would give -1
    // for a missing one. Since the recorder notes a text only when nothing is shown, the insert
    // message must also have been closed before the save began.
    EXPECT_LT(busy.texts.indexOf(steps[0]), busy.texts.indexOf(steps[1]));
}

// --- Save -----------------------------------------------------------------------------

TEST_F(MainCommandsTest, DefaultNamingSavesBesideTheSourceWithItsThumbnail) {
    const QString file = copyTestFile("exif_Canon_40D.jpg", QStringLiteral("Bilder/Urlaub.jpg"));
    const QByteArray source = readBytes(file);
    ASSERT_TRUE(form->openPictureFile(file));
    set("saveasorg", true);
    form->CreateWatermarkClick();
    action("Speichern1")->trigger();
    // The thumbnail reads its source with the busy message held: no message of its own.
    const QStringList busyTexts = busy.texts;

    const QString saved = pictures.filePath(QStringLiteral("Bilder/©Urlaub.jpg"));
    ASSERT_TRUE(QFileInfo::exists(saved))
        << str(QDir(pictures.filePath("Bilder")).entryList().join(' '));
    // JPEG changes pixels on saving, so only the size is compared here, not the content.
    EXPECT_EQ(loaded(saved).size(), shown().size());
    // The thumbnail takes its name from the source, without the "©", and is a JPEG. The checks
    // below set upper limits only, as the picture keeps to a box of 150x100 and need not fill it.
    const QImage thumbnail = loaded(pictures.filePath(QStringLiteral("Bilder/Urlaub_thumb.jpg")));
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_LE(thumbnail.width(), 150);
    EXPECT_LE(thumbnail.height(), 100);
    EXPECT_EQ(readBytes(file), source);
    // Looks at the copy taken before loaded() read the results, since those reads go through the
    // same loader and may add texts of their own. The last text being the save shows that making
    // the thumbnail added none.
    EXPECT_EQ(busyTexts.last(), QStringLiteral("Bild wird gespeichert..."));
    EXPECT_FALSE(busy.shown);
    EXPECT_FALSE(busy.holdOpen());
    EXPECT_EQ(messages, QStringList{graphicLeftOutText()});
}

TEST_F(MainCommandsTest, SavingWithoutAWatermarkAsksAndEachAnswerDoesItsPart) {
    const QString question = QString::fromUtf8(
        "Dieses Bild enthält noch kein Wasserzeichen. Jetzt einfügen und speichern?");
    // Frame and thumbnail are switched off below, so the text is what can change the pixels and
    // the protected picture is the one file to expect.
    const QString file = writePicture(QStringLiteral("hochformat.png"), QSize(200, 300));
    const QString saved = pictures.filePath(QStringLiteral("©hochformat.png"));
    set("saveasorg", true);
    set("createthumbnails.single", false);
    set("createframe", false);
    set("text", QStringList{QStringLiteral("MUSTER")});
    struct Case {
        Answer answer;
        bool written;
        bool watermarked; // the file written differs from the source's picture
    };
    // "Yes" has to stay last: the checks after the loop go on with the watermark it has inserted.
    const Case cases[] = {
        {Answer::Cancel, false, false},
        {Answer::No, true, false},
        {Answer::Yes, true, true},
    };
    for (const Case& c : cases) {
        // Without this the file written for "No" would still be there, and the check for "Yes"
        // could pass without a save. Opening the source again likewise starts each case without a
        // watermark.
        QFile::remove(saved);
        ASSERT_TRUE(form->openPictureFile(file));
        const QImage original = shown().convertToFormat(QImage::Format_RGB32);
        saveQuestions.clear();
        saveAnswer = c.answer;
        action("Speichern1")->trigger();
        EXPECT_EQ(saveQuestions, QStringList{question}) << int(c.answer);
        ASSERT_EQ(QFileInfo::exists(saved), c.written) << int(c.answer);
        if (c.written) {
            // For "No" the file must equal the opened picture, for "Yes" it must differ. The
            // comparison yields a bool that is set against the expected one, so one line covers
            // both directions.
            EXPECT_EQ(loaded(saved).convertToFormat(QImage::Format_RGB32) != original,
                      c.watermarked)
                << int(c.answer);
        }
        // After "No" a file was written, yet the picture still counts as one without a watermark,
        // and there is nothing to undo.
        EXPECT_EQ(form->watermarkInserted(), c.watermarked) << int(c.answer);
        EXPECT_EQ(find<QToolButton>(form, "ToolButton3")->isEnabled(), c.watermarked);
    }
    // Inserted: the save asks nothing, and the status line names the file and its folder.
    saveQuestions.clear();
    QFile::remove(saved);
    action("Speichern1")->trigger();
    EXPECT_TRUE(saveQuestions.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(saved));
    // The panel holds both the file's name and its folder as a file URL, so the folder is compared
    // in the URL form and not as a plain path.
    const QString status = preview->savedPanel()->text();
    EXPECT_TRUE(status.contains(QString::fromUtf8("©hochformat.png"))) << str(status);
    EXPECT_TRUE(status.contains(QUrl::fromLocalFile(pictures.path()).toString())) << str(status);
    // "Rückgängig" takes the watermark back: the next save asks again.
    find<QToolButton>(form, "ToolButton3")->click();
    EXPECT_FALSE(form->watermarkInserted());
    EXPECT_FALSE(find<QToolButton>(form, "ToolButton3")->isEnabled());
    // "Cancel" lets the question appear without writing the file again.
    saveAnswer = Answer::Cancel;
    action("Speichern1")->trigger();
    EXPECT_EQ(saveQuestions, QStringList{question});
    // Another picture opened: the status line no longer speaks of the file saved.
    ASSERT_TRUE(form->openPictureFile(writePicture(QStringLiteral("quer.png"))));
    EXPECT_TRUE(preview->savedPanel()->text().isEmpty());

    // With neither watermark on there is nothing to ask about.
    set("showtext", false);
    set("showpic", false);
    saveQuestions.clear();
    action("Speichern1")->trigger();
    EXPECT_TRUE(saveQuestions.isEmpty());
    // The save has to happen even though no question was asked; a command that simply did nothing
    // would pass the check before this one.
    EXPECT_TRUE(QFileInfo::exists(pictures.filePath(QStringLiteral("©quer.png"))));
}

TEST_F(MainCommandsTest, YesWithAutomaticSavingSavesOnce) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    ASSERT_TRUE(form->openPictureFile(file));
    set("autosavepic", true);
    set("saveasorg", true);
    set("createthumbnails.single", false);
    saveAnswer = Answer::Yes;
    // Cleared so that the count below covers this one command.
    busy.texts.clear();
    action("Speichern1")->trigger();
    EXPECT_EQ(saveQuestions.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(pictures.filePath(QStringLiteral("©Strand.png"))));
    // Inserting already saves when automatic saving is on, so the command that asked must not save
    // again afterwards. The recorder would note a second save as a second text, because the first
    // message is closed by then.
    EXPECT_EQ(busy.texts.count(QStringLiteral("Bild wird gespeichert...")), 1)
        << str(busy.texts.join('|'));
}

TEST_F(MainCommandsTest, TheLivePreviewComposesEveryPictureOpened) {
    const QString first = writePicture(QStringLiteral("a.png"), QSize(300, 200));
    const QString second = writePicture(QStringLiteral("b.png"), QSize(300, 200));
    // Switched on before any picture is open, so it is the opening that has to start the timer.
    action("LivePreview1")->trigger();
    ASSERT_TRUE(action("LivePreview1")->isChecked());
    auto* timer = form->findChild<QTimer*>(QStringLiteral("LivePreviewTimer"));
    ASSERT_NE(timer, nullptr);
    // Two pictures, because the second is opened while the first still carries its watermark. That
    // state has to be reset, and the timer has to start again.
    for (const QString& file : {first, second}) {
        ASSERT_TRUE(form->openPictureFile(file));
        const QImage original = loaded(file).convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(form->watermarkInserted());
        EXPECT_TRUE(timer->isActive()) << str(file);
        // What the pause ends in.
        timer->stop();
        form->LivePreviewTimer();
        EXPECT_TRUE(form->watermarkInserted()) << str(file);
        EXPECT_NE(shown().convertToFormat(QImage::Format_RGB32), original) << str(file);
    }
}

// --- Dragging the watermark in the preview ---------------------------------------------

namespace {

// Sends a left-button event straight to the widget; position is in the widget's own coordinates.
// sendEvent() returns after the event was handled, so its effects can be checked on the next line,
// and it does not take over the event, which may therefore live on the stack. On release no button
// counts as held any more.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint position) {
    QMouseEvent event(
        type, QPointF(position), widget->mapToGlobal(QPointF(position)), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

TEST_F(MainCommandsTest, DraggingTheTextSetsTheNearestAnchorAndItsMargins) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    ASSERT_TRUE(form->openPictureFile(file));
    set("showpic", false);
    set("createframe", false);
    set("text", QStringList{QStringLiteral("MUSTER")});
    set("font.size", 16);
    set("textleft.top", true);
    set("textleft.add", 5);
    set("texttop.add", 5);
    // Nothing inserted yet: nothing to drag.
    EXPECT_TRUE(form->watermarkArea(false).isEmpty());
    form->CreateWatermarkClick();
    // The argument picks the watermark: false for the text, true for the graphic. The area is in
    // picture pixels and is empty while that watermark is not on the picture, as the graphic's is
    // below with showpic off.
    const QRect area = form->watermarkArea(false);
    ASSERT_FALSE(area.isEmpty());
    // The limits are the first thirds of a 300x200 picture, 100 and about 67. The drag therefore
    // starts clearly in the top left field.
    EXPECT_LT(area.center().x(), 100);
    EXPECT_LT(area.center().y(), 67);
    EXPECT_TRUE(form->watermarkArea(true).isEmpty());

    TMyImage* image = preview->image();
    const QRect dest = image->destRect();
    ASSERT_FALSE(dest.isEmpty());
    // Turns picture pixels into widget pixels, as the preview draws the picture scaled and shifted
    // into dest. With dest at (10, 20) and 600x400 in size, the picture point (150, 100) becomes
    // (310, 220). The division drops fractions, one source of the tolerance used for the margins
    // below. 300 and 200 are the size of the test picture.
    auto toWidget = [&](QPoint p) {
        return QPoint(dest.x() + p.x() * dest.width() / 300,
                      dest.y() + p.y() * dest.height() / 200);
    };
    // Grabbed at its centre and moved by (200, 120) picture pixels: into the bottom right.
    const QPoint grab = area.center();
    // The press has to land on the watermark, since a press elsewhere starts no drag, as the end
    // of this test shows.
    sendMouse(image, QEvent::MouseButtonPress, toWidget(grab));
    const QPoint to = grab + QPoint(200, 120);
    sendMouse(image, QEvent::MouseMove, toWidget(to));
    // Live: the pages follow while the mouse moves.
    EXPECT_TRUE(form->value(setting("textright.bottom")).toBool());
    EXPECT_FALSE(form->value(setting("textleft.top")).toBool());
    // Looked up only now, during the drag, and kept for the later checks that it is hidden after
    // the release and stays hidden after a click elsewhere.
    auto* band = preview->findChild<QWidget*>(QStringLiteral("WatermarkDragBand"));
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisible());
    sendMouse(image, QEvent::MouseButtonRelease, toWidget(to));
    EXPECT_FALSE(band->isVisible());

    // One anchor only, with the margins to the edges the area was moved to (kept on the
    // picture, and within the few pixels the fitted preview's scale can miss).
    for (const char* key :
         {"textleft.top", "textmiddle.top", "textright.top", "textleft.middle", "text.center",
          "textright.middle", "textleft.bottom", "textmiddle.bottom"})
        EXPECT_FALSE(form->value(setting(key)).toBool()) << key;
    EXPECT_TRUE(find<QToolButton>(form, "TextRightBottom")->isChecked());
    const QRect moved = area.translated(200, 120);
    // QRect::right() is the last column inside the area, so 1 is added to get a width. An area
    // ending at column 279 leaves 300 - 280 = 20. One that would end at 310 is first held at 299,
    // which leaves 0. The bottom margin works the same way with 200 and 199.
    const int right = std::max(0, 300 - (std::min(moved.right(), 299) + 1));
    const int bottom = std::max(0, 200 - (std::min(moved.bottom(), 199) + 1));
    EXPECT_NEAR(form->value(setting("textright.add")).toInt(), right, 3);
    EXPECT_NEAR(form->value(setting("textbottom.add")).toInt(), bottom, 3);
    // The entry field has to show exactly the stored number; the tolerance above applies only to
    // the stored number itself.
    EXPECT_EQ(find<QLineEdit>(form, "TextaddRight")->text(),
              form->value(setting("textright.add")).toString());
    // The picture shows it there at once.
    const QRect now = form->watermarkArea(false);
    ASSERT_FALSE(now.isEmpty());
    // The last thirds of the picture begin at 200 and about 133, so the text now stands in the
    // bottom right field.
    EXPECT_GT(now.center().x(), 200);
    EXPECT_GT(now.center().y(), 133);
    // A click beside the watermark drags nothing.
    sendMouse(image, QEvent::MouseButtonPress, toWidget(QPoint(5, 195)));
    // The point is in the bottom left corner, away from the text's new place at the bottom right.
    EXPECT_FALSE(band->isVisible());
}

TEST_F(MainCommandsTest, APatternThatNamesTheSourceIsRefusedAndTheOriginalStays) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    const QByteArray source = readBytes(file);
    ASSERT_TRUE(form->openPictureFile(file));
    const QImage original = shown();
    set("useuserprefix", true);
    set("newprotectedname", QStringLiteral("%datei%"));
    set("saveasorg", true);
    set("createthumbnails.single", false);
    form->CreateWatermarkClick();
    // Removes the hint the insert gave about the graphic, so the refusal is the one message left
    // to compare.
    messages.clear();
    form->Speichern1Click();
    // The pattern %datei% yields the bare name of the source, and with saveasorg the extension
    // matches as well. The target is thus the source file itself, and the save has to end without
    // writing any file.
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files), QStringList{"Strand.png"});
    EXPECT_EQ(readBytes(file), source);
    EXPECT_EQ(messages, QStringList{originalText(file)});
    form->UndoWatermarkClick();
    // Undo reloads the file from disk, so this also shows that the original can still be read and
    // is unchanged.
    EXPECT_EQ(shown(), original);
}

TEST_F(MainCommandsTest, AMissingOutputFolderIsCreatedOnJaOrForgottenOnNein) {
    struct Case {
        bool answer;
        const char* savedIn;
        bool switchAfter;
    };
    // savedIn is relative to the folder of the source: on "Ja" the files go to the new folder, on
    // "Nein" they go beside the source, for which "." stands.
    const Case cases[] = {{true, "Ausgabe/neu", true}, {false, ".", false}};
    for (const Case& c : cases) {
        // A fresh directory per case, because the "Ja" case creates the folder and it would no
        // longer be missing for the next one.
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("Strand.png"));
        QImage(100, 80, QImage::Format_RGB32).save(file);
        ASSERT_TRUE(form->openPictureFile(file));
        const QString output = QDir(dir.path()).filePath(QStringLiteral("Ausgabe/neu"));
        set("saveasorg", true);
        set("useoutputpath", true);
        set("outputpath", output);
        answer = c.answer;
        questions = 0;
        messages.clear();
        // No watermark was inserted, so the save also raises the question about that. It goes to
        // the other handler, which answers "No", and is not counted in questions.
        form->Speichern1Click();
        // One question per save, though the thumbnail asks for the folder again.
        EXPECT_EQ(questions, 1) << c.answer;
        EXPECT_EQ(messages.value(0), createOutputFolderQuestion());
        const QDir savedIn(QDir(dir.path()).filePath(QLatin1String(c.savedIn)));
        EXPECT_TRUE(savedIn.exists(QStringLiteral("©Strand.png"))) << c.answer;
        EXPECT_TRUE(savedIn.exists(QStringLiteral("Strand_thumb.jpg"))) << c.answer;
        EXPECT_EQ(find<QCheckBox>(form, "useOutputPath")->isChecked(), c.switchAfter);
        // After "Ja" the field holds the path with a slash added; after "Nein" it is emptied and,
        // as the next check shows, disabled together with its switch.
        EXPECT_EQ(find<QLineEdit>(form, "OutputPath")->text(), c.answer ? output + "/" : QString());
        EXPECT_EQ(find<QLineEdit>(form, "OutputPath")->isEnabled(), c.switchAfter);

        // The next save asks nothing.
        form->Speichern1Click();
        // Quiet for two reasons: after "Ja" the folder exists, and after "Nein" the switch is off.
        // The protected file of the first save is replaced without a question in both cases.
        EXPECT_EQ(questions, 1);
    }
}

TEST_F(MainCommandsTest, ValidateOutputFolderAsksOnlyForAFolderThatIsMissing) {
    const QString missing = pictures.filePath(QStringLiteral("a/b"));
    struct Case {
        QString field;
        bool answer;
        bool result;
        int questions;
        QString fieldAfter;
    };
    // The order matters for the last two: the refusal has to run while the folder is still
    // missing, since the acceptance creates it. An empty field and the hint text both count as no
    // folder chosen, which gives false without asking.
    const Case cases[] = {
        {QString(), true, false, 0, QString()},
        {noOutputFolderText(), true, false, 0, noOutputFolderText()},
        {pictures.path(), true, true, 0, pictures.path()},
        {missing, false, false, 1, QString()},
        {missing, true, true, 1, missing + "/"},
    };
    for (const Case& c : cases) {
        set("useoutputpath", true);
        set("outputpath", c.field);
        answer = c.answer;
        questions = 0;
        EXPECT_EQ(form->ValidateOutputFolder(), c.result) << str(c.field);
        EXPECT_EQ(questions, c.questions) << str(c.field);
        EXPECT_EQ(find<QLineEdit>(form, "OutputPath")->text(), c.fieldAfter) << str(c.field);
    }
    // Neither "a" nor "a/b" existed before, so both levels had to be created.
    EXPECT_TRUE(QFileInfo(missing).isDir());
}

TEST_F(MainCommandsTest, TheOutputFolderHintMeansTheSourceFolderWithoutAQuestion) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(100, 80));
    ASSERT_TRUE(form->openPictureFile(file));
    set("saveasorg", true);
    set("useoutputpath", true);
    set("outputpath", noOutputFolderText());
    form->Speichern1Click();
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(QFileInfo::exists(pictures.filePath(QStringLiteral("©Strand.png"))));
    // The hint leaves the switch on, unlike a "Nein" to creating a folder, which turns it off.
    EXPECT_TRUE(find<QCheckBox>(form, "useOutputPath")->isChecked());
}

TEST_F(MainCommandsTest, AFailedSaveIsReportedAfterTheBusyMessageAndMakesNoThumbnail) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(100, 80));
    ASSERT_TRUE(form->openPictureFile(file));
    set("saveasorg", true);
    // A folder in the way of the protected file.
    QDir().mkpath(pictures.filePath(QStringLiteral("©Strand.png")));
    // Starts as true so that the check below can pass only after the handler has really stored the
    // state it saw.
    bool shownAtError = true;
    // Replaces the fixture's handler, because what matters here is whether the busy message was
    // still shown at the moment the error appeared, not after the command.
    setMessageBoxHandler([&](QWidget*, MessageKind, const QString& text) {
        messages << text;
        shownAtError = busy.shown;
        return true;
    });
    form->Speichern1Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Unable to write to")))
        << str(messages.first());
    EXPECT_FALSE(shownAtError);
    EXPECT_FALSE(QFileInfo::exists(pictures.filePath(QStringLiteral("Strand_thumb.jpg"))));

    // A failed thumbnail is reported too, and the hold on the busy message ends.
    QDir().rmdir(pictures.filePath(QStringLiteral("©Strand.png")));
    set("thumb.width", QStringLiteral("breit"));
    messages.clear();
    form->Speichern1Click();
    // The protected picture is written before the thumbnail is made, so it is kept although the
    // thumbnail then fails on a width that is not a number.
    EXPECT_TRUE(QFileInfo::exists(pictures.filePath(QStringLiteral("©Strand.png"))));
    EXPECT_EQ(messages, QStringList{QStringLiteral("'breit' is not a valid integer value")});
    EXPECT_FALSE(busy.holdOpen());
}

TEST_F(MainCommandsTest, SaveAsPicksTheWriterByTheExtensionOrSaysWhichItHas) {
    const QString png = writePicture(QStringLiteral("quelle/Strand.png"), QSize(100, 80));
    const QString tif = copyTestFile("lzw.tif", QStringLiteral("quelle/Scan.tif"));
    const QString onlyFour =
        QStringLiteral("Es können nur BMP, GIF, PNG oder JPG-Dateien geschrieben werden");
    struct Case {
        const char* source; // "png" or "tif"
        const char* chosen;
        const char* written; // nullptr: the message, nothing written
    };
    // A name without an extension gets that of the source: "ohne" becomes "ohne.png" or
    // "ohne.tif". A known extension picks the writer whatever its letter case and is written in
    // lower case. ".jpeg" is refused although the loader reads it, because only ".jpg" is offered
    // for writing.
    const Case cases[] = {
        {"png", "ohne", "ohne.png"},         {"png", "gross.JPG", "gross.jpg"},
        {"png", "klein.bmp", "klein.bmp"},   {"png", "bunt.gif", "bunt.gif"},
        {"png", "neu.jpeg", nullptr},        {"png", "neu.tif", "neu.tif"},
        {"tif", "ohne", "ohne.tif"},         {"tif", "scan.png", "scan.png"},
        {"png", "ohne.txt", nullptr},        {"png", "netz.WebP", "netz.webp"},
        {"png", "klein.avif", "klein.avif"},
    };
    for (const Case& c : cases) {
        // An empty directory per case lets entryList() show exactly what one command wrote,
        // including that a refused name leaves nothing behind.
        QTemporaryDir target;
        ASSERT_TRUE(form->openPictureFile(QLatin1String(c.source) == "png" ? png : tif));
        messages.clear();
        dialogAnswer = QDir(target.path()).filePath(QLatin1String(c.chosen));
        action("Speichernunter1")->trigger();
        const QStringList files = QDir(target.path()).entryList(QDir::Files);
        if (c.written) {
            EXPECT_EQ(files, QStringList{QLatin1String(c.written)}) << c.chosen;
            EXPECT_FALSE(loaded(QDir(target.path()).filePath(QLatin1String(c.written))).isNull());
            EXPECT_TRUE(messages.isEmpty()) << c.chosen;
        } else {
            EXPECT_TRUE(files.isEmpty()) << c.chosen;
            EXPECT_EQ(messages, QStringList{onlyFour}) << c.chosen;
        }
    }
    // Every writer of the command, in German; the suggested name is what "Bild speichern"
    // would write.
    EXPECT_EQ(
        dialogFilters,
        (QStringList{"Alle Bildformate (*.bmp *.gif *.jpg *.png *.tif *.webp *.avif)",
                     "Bitmaps (*.bmp) (*.bmp)", "Graphics Interchange Format (*.gif) (*.gif)",
                     "JPEG-Datei (*.jpg) (*.jpg)", "Portable Network Graphics (*.png) (*.png)",
                     "TIF-Dateien (*.tif) (*.tif)", "WebP-Dateien (*.webp) (*.webp)",
                     "AVIF-Dateien (*.avif) (*.avif)"}));
    // The last source opened was the PNG. saveasorg is not set in this test, so the suggested name
    // ends in ".gif" instead of the source's extension.
    EXPECT_EQ(QFileInfo(dialogName).fileName(), QString::fromUtf8("©Strand.gif"));
    // Saving under a name shows no busy message of its own.
    EXPECT_FALSE(busy.texts.contains(QStringLiteral("Bild wird gespeichert...")));
}

TEST_F(MainCommandsTest, SaveAsAsksBeforeItsOwnExtensionReplacesAFile) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(100, 80));
    const QByteArray source = readBytes(file);
    ASSERT_TRUE(form->openPictureFile(file));
    set("text", QStringList{QStringLiteral("Muster")});
    form->CreateWatermarkClick();
    messages.clear();
    // "Strand" becomes "Strand.png": the source, which the dialog did not ask about.
    dialogAnswer = pictures.filePath(QStringLiteral("Strand"));
    answer = false;
    form->Speichernunter1Click();
    // The full path in the message is the name after the extension was added, although the dialog
    // returned it without one.
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("Die Datei \"%1\" ist das Originalbild. Soll es durch das "
                                         "geschützte Bild ersetzt werden?")
                              .arg(file)});
    EXPECT_EQ(readBytes(file), source);
    answer = true;
    form->Speichernunter1Click();
    // The inserted watermark makes the new file differ from the source, so different bytes show
    // that the agreed replacement took place.
    EXPECT_NE(readBytes(file), source);
}

// --- Recent pictures ------------------------------------------------------------------

TEST_F(MainCommandsTest, RecentPicturesKeepTheirOrderAndAccessKeys) {
    const QString a = writePicture(QStringLiteral("A.png"));
    const QString b = writePicture(QStringLiteral("B.png"));
    const QString c = writePicture(QStringLiteral("C.png"));
    EXPECT_EQ(form->recentPicturesMenu(), nullptr);
    // The last file repeats the first: it has to move to the newest place instead of being listed
    // twice. The list runs from oldest to newest.
    for (const QString& file : {a, b, c, a})
        ASSERT_TRUE(form->openPictureFile(file));
    EXPECT_EQ(form->recentPictures().entries(), (QStringList{b, c, a}));

    QMenu* menu = form->recentPicturesMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Bild erneut öffnen"));
    const QFontMetrics metrics(menu->font());
    // Builds the expected text with the menu's own font and the same width limit, since the result
    // depends on the fonts of the machine. It also checks that the file name survives whole.
    auto shortened = [&](const QString& path) {
        const QString text = shortenPath(path, metrics, RecentEntryWidth);
        EXPECT_TRUE(text.endsWith(QLatin1Char('/') + QFileInfo(path).fileName())) << str(text);
        return text;
    };
    EXPECT_EQ(menuCaptions(menu), (QStringList{"&1 " + shortened(b), "&2 " + shortened(c),
                                               "&3 " + shortened(a), "-", "&Liste löschen"}));
    // Just before "Bildfenster schließen".
    const QList<QAction*> datei = find<QMenu>(form, "Datei1")->actions();
    const qsizetype at = datei.indexOf(menu->menuAction());
    // Without this a missing menu would give -1, and the next check would look at the first entry
    // of the menu by mistake.
    ASSERT_GE(at, 0);
    EXPECT_EQ(datei.value(at + 1), action("Schlieen1"));

    // Choosing C opens it and moves it to the newest place.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(form->workingPicture().path(), c);
    EXPECT_EQ(form->recentPictures().entries(), (QStringList{b, a, c}));
    // The list is right at once. The menu is read only after pending events have run and is
    // fetched anew instead of through the pointer from before the click.
    QApplication::processEvents();
    EXPECT_EQ(menuCaptions(form->recentPicturesMenu()).mid(0, 3),
              (QStringList{"&1 " + shortened(b), "&2 " + shortened(a), "&3 " + shortened(c)}));
}

TEST_F(MainCommandsTest, TheMaximumTrimsTheListAndItsStorage) {
    const QString a = writePicture(QStringLiteral("A.png"));
    const QString b = writePicture(QStringLiteral("B.png"));
    const QString c = writePicture(QStringLiteral("C.png"));
    for (const QString& file : {a, b, c})
        ASSERT_TRUE(form->openPictureFile(file));
    // The index of the box is the maximum itself, so 2 keeps two entries. The oldest, A, is the
    // one dropped.
    find<QComboBox>(form, "mrumaxPic")->setCurrentIndex(2);
    EXPECT_EQ(form->recentPictures().entries(), (QStringList{b, c}));
    // Two pictures, the separator and the entry that clears the list.
    EXPECT_EQ(menuCaptions(form->recentPicturesMenu()).size(), 4);
    quit();
    // F0 is the oldest entry, so the file keeps the order of the list. It can be read only now, as
    // the lists are written when the program ends.
    EXPECT_EQ(sectionLines(standardIni(), "MRU Pics"), (QStringList{"F0=" + b, "F1=" + c}));
}

TEST_F(MainCommandsTest, MaximumZeroRemovesTheSubmenuAndKeepsTheListEmpty) {
    ASSERT_TRUE(form->openPictureFile(writePicture(QStringLiteral("A.png"))));
    ASSERT_NE(form->recentPicturesMenu(), nullptr);
    find<QComboBox>(form, "mrumaxPic")->setCurrentIndex(0);
    EXPECT_EQ(form->recentPicturesMenu(), nullptr);
    // Opening has to work as before with a maximum of zero; the picture is just not remembered.
    ASSERT_TRUE(form->openPictureFile(writePicture(QStringLiteral("B.png"))));
    EXPECT_TRUE(form->recentPictures().entries().isEmpty());
    EXPECT_EQ(form->recentPicturesMenu(), nullptr);
    for (const QAction* a : find<QMenu>(form, "Datei1")->actions())
        EXPECT_NE(a->text(), QStringLiteral("Bild erneut öffnen"));
}

TEST_F(MainCommandsTest, ClearingTheListRemovesTheSubmenuAndStoresAnEmptySection) {
    ASSERT_TRUE(form->openPictureFile(writePicture(QStringLiteral("A.png"))));
    QMenu* menu = form->recentPicturesMenu();
    ASSERT_NE(menu, nullptr);
    find<QAction>(menu, "ListeLoeschen")->trigger();
    EXPECT_EQ(form->recentPicturesMenu(), nullptr);
    quit();
    // Tells an empty section from a missing one, which the list of its lines could not.
    EXPECT_TRUE(IniFile(standardIni()).hasSection(QStringLiteral("MRU Pics")));
    EXPECT_TRUE(sectionLines(standardIni(), "MRU Pics").isEmpty());
}

TEST_F(MainCommandsTest, NamesDifferingInLetterCaseAreTwoFilesAndTwoEntries) {
    // On this system /bilder/a.png and /BILDER/A.PNG are two files; one entry for both
    // would open the wrong one.
    const QString lower = writePicture(QStringLiteral("bilder/a.png"), QSize(100, 80), Qt::red);
    const QString upper = writePicture(QStringLiteral("BILDER/A.PNG"), QSize(100, 80), Qt::blue);
    ASSERT_TRUE(form->openPictureFile(lower));
    ASSERT_TRUE(form->openPictureFile(upper));
    ASSERT_TRUE(form->openPictureFile(lower));
    EXPECT_EQ(form->recentPictures().entries(), (QStringList{upper, lower}));
    form->recentPicturesMenu()->actions().at(0)->trigger();
    EXPECT_EQ(form->workingPicture().path(), upper);
    // The two files have different colours, so the pixel shows that the content came from the
    // right file and not only that the path says so.
    EXPECT_EQ(shown().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(MainCommandsTest, ARecentPictureThatIsGoneIsReportedAndStays) {
    const QString a = writePicture(QStringLiteral("A.png"));
    const QString b = writePicture(QStringLiteral("B.png"));
    ASSERT_TRUE(form->openPictureFile(a));
    ASSERT_TRUE(form->openPictureFile(b));
    ASSERT_TRUE(QFile::remove(a));
    // The oldest entry comes first, so this is A, the file just removed.
    form->recentPicturesMenu()->actions().at(0)->trigger();
    EXPECT_EQ(messages,
              QStringList{QStringLiteral(
                  "Bilddatei kann nicht geladen werden, denn sie existiert nicht mehr!")});
    // The entry keeps its place too. Recent configurations behave differently: one that is gone is
    // taken off its list.
    EXPECT_EQ(form->recentPictures().entries(), (QStringList{a, b}));
    EXPECT_EQ(form->workingPicture().path(), b);
}

TEST_F(MainCommandsTest, APictureThatCannotBeLoadedIsNamedInGerman) {
    // The readable picture is written only to have a folder with a known path; the broken file
    // goes beside it.
    const QString bad = QDir::cleanPath(
        QFileInfo(writePicture(QStringLiteral("Gut.png"))).absolutePath() + "/Kaputt.jpg");
    writeBytes(bad, QByteArray("Das ist kein Bild"));
    EXPECT_FALSE(form->openPictureFile(bad));
    ASSERT_EQ(messages.size(), 1);
    // Only the start is compared, since the reason that follows in the brackets is not the point
    // of this test.
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Das Bild ") + bad +
                                            QStringLiteral(" kann nicht geladen werden (")))
        << messages.first().toStdString();
    EXPECT_TRUE(form->workingPicture().path().isEmpty());
}

TEST_F(MainCommandsTest, TheOpenDropDownListsTheRecentPictures) {
    QMenu* dropDown = find<QToolButton>(form, "ToolButton1")->menu();
    // Fills the menu as it does before it opens. The checks further down emit aboutToShow()
    // instead, which covers the connection as well.
    form->PopupMenu1Popup();
    EXPECT_EQ(menuCaptions(dropDown), QStringList{QStringLiteral("<kein Eintrag>")});
    dropDown->actions().first()->trigger(); // does nothing
    EXPECT_TRUE(form->workingPicture().path().isEmpty());

    const QString a = writePicture(QStringLiteral("A.png"));
    const QString b = writePicture(QStringLiteral("Ein & Aus.png"));
    const QString folderBefore = form->lastPictureFolder();
    ASSERT_TRUE(form->openPictureFile(a));
    ASSERT_TRUE(form->openPictureFile(b));
    emit dropDown->aboutToShow();
    const QFontMetrics metrics(dropDown->font());
    // These entries have no number in front, unlike those of the submenu. An "&" in a file name is
    // doubled so that the menu shows it instead of taking it as an access key.
    EXPECT_EQ(menuCaptions(dropDown),
              (QStringList{shortenPath(a, metrics, RecentEntryWidth),
                           shortenPath(b, metrics, RecentEntryWidth).replace("&", "&&")}));
    EXPECT_TRUE(dropDown->actions().at(1)->text().endsWith(QStringLiteral("/Ein && Aus.png")));
    dropDown->actions().at(0)->trigger();
    EXPECT_EQ(form->workingPicture().path(), a);
    // Only the open dialog moves the last picture folder.
    EXPECT_EQ(form->lastPictureFolder(), folderBefore);

    // Entries once offered go when the list is emptied.
    form->recentPictures().clear();
    emit dropDown->aboutToShow();
    EXPECT_EQ(menuCaptions(dropDown), QStringList{QStringLiteral("<kein Eintrag>")});
}

TEST(RecentEntryCaptionTest, LongPathsKeepTheRootAndAsManyTrailingFoldersAsFit) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    const QString file = QStringLiteral("Sonnenuntergang.jpg");
    const QStringList folders = {"home",    "mustermann", "Bilder", "Urlaub",
                                 "Italien", "Toskana",    "Siena",  "Abends"};
    const QString path = "/" + folders.join('/') + "/" + file;
    // The path has to be too wide for the limit, or nothing would be shortened and the checks
    // below would say nothing.
    ASSERT_GT(metrics.horizontalAdvance(path), RecentEntryWidth);

    const QString shortened = shortenPath(path, metrics, RecentEntryWidth);
    EXPECT_LE(metrics.horizontalAdvance(shortened), RecentEntryWidth);
    EXPECT_TRUE(shortened.startsWith(QStringLiteral("/.../"))) << str(shortened);
    EXPECT_TRUE(shortened.endsWith("/Abends/" + file)) << str(shortened);
    // One more folder would not fit.
    const QString kept = shortened.mid(5);
    // Each slash left in the kept part ends one folder. With "Siena/Abends/Sonnenuntergang.jpg"
    // there are 2, and the next folder to the left has the index 8 - 2 - 1 = 5, "Toskana". Adding
    // it must exceed the width, which shows that no folder was dropped too early.
    const qsizetype keptFolders = kept.count('/');
    const QString oneMore = "/.../" + folders.at(folders.size() - keptFolders - 1) + "/" + kept;
    EXPECT_GT(metrics.horizontalAdvance(oneMore), RecentEntryWidth);
    EXPECT_TRUE(path.endsWith(kept));

    struct Case {
        QString text;
        QString expected;
    };
    // A text that fits comes back unchanged, whether it is a path, a bare file name or empty.
    const Case cases[] = {
        {QStringLiteral("/kurz/a.jpg"), QStringLiteral("/kurz/a.jpg")},
        {QStringLiteral("Urlaub.ini"), QStringLiteral("Urlaub.ini")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortenPath(c.text, metrics, RecentEntryWidth), c.expected);
    // A file name too wide on its own is cut at its end.
    const QString wide = "/a/" + QString(80, QLatin1Char('W')) + ".jpg";
    // Even a folder as short as "a" gives way here. The beginning of the file name is kept, so the
    // entry can still be recognised.
    const QString cut = shortenPath(wide, metrics, RecentEntryWidth);
    EXPECT_LE(metrics.horizontalAdvance(cut), RecentEntryWidth);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("/.../W"))) << str(cut);

    // Access keys: "1" to "9", then "0", then letters.
    const char* keys[] = {"&1 ", "&9 ", "&0 ", "&A "};
    // Indexes count from 0 and the keys from 1: index 8 is the ninth entry with "9", index 9 takes
    // "0", and index 10 is the first with a letter.
    const int indexes[] = {0, 8, 9, 10};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(str(recentEntryCaption(indexes[i], QStringLiteral("x"), metrics)),
                  std::string(keys[i]) + "x");
    EXPECT_EQ(recentEntryCaption(0, QStringLiteral("/a&b.jpg"), metrics),
              QStringLiteral("&1 /a&&b.jpg"));
}

// --- Configurations -------------------------------------------------------------------

TEST(ConfigurationNamesTest, ANameGetsIniOnceAndLosesItsFolder) {
    struct Case {
        const char* chosen;
        const char* name;
        const char* caption;
    };
    // Only a real ".ini" at the end counts, in any letter case and without changing it. ".initial"
    // and ".2004" belong to the name and get ".ini" added. The caption leaves out just that last
    // ending.
    const Case cases[] = {
        {"Urlaub", "Urlaub.ini", "Tessarin pro - Urlaub"},
        {"Urlaub.ini", "Urlaub.ini", "Tessarin pro - Urlaub"},
        {"URLAUB.INI", "URLAUB.INI", "Tessarin pro - URLAUB"},
        {"/anderswo/Urlaub", "Urlaub.ini", "Tessarin pro - Urlaub"},
        {"Urlaub.initial", "Urlaub.initial.ini", "Tessarin pro - Urlaub.initial"},
        {"Foto.2004", "Foto.2004.ini", "Tessarin pro - Foto.2004"},
    };
    for (const Case& c : cases) {
        const QString name = configurationFileName(QLatin1String(c.chosen));
        EXPECT_EQ(str(name), c.name);
        EXPECT_EQ(str(configurationCaption(name)), c.caption);
    }
}

TEST_F(MainCommandsTest, SaveAsWritesIntoTheProgramFolderAndNamesTheConfiguration) {
    QTemporaryDir elsewhere;
    dialogAnswer = QDir(elsewhere.path()).filePath(QStringLiteral("Urlaub"));
    // A number unlike the start value, so that the file can be seen to hold the current settings.
    form->setRunningNumber(17);
    action("Einstellungenspeichernunter1")->trigger();
    EXPECT_EQ(dialogFolder, QDir(programFolder()).absolutePath());
    EXPECT_EQ(dialogFilters, QStringList{QStringLiteral("Tessarin-Konfigurationsdatei (*.ini)")});
    EXPECT_TRUE(dialogName.endsWith(QStringLiteral("/Standard.ini"))) << str(dialogName);
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Urlaub.ini"))));
    // Only the name is taken from the dialog. The folder chosen there is ignored, and nothing may
    // be written to it.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_EQ(
        IniFile(folder.file(QStringLiteral("Urlaub.ini"))).value("Settings", "lfdnr").value_or(""),
        QStringLiteral("17"));
    EXPECT_FALSE(IniFile(folder.file(QStringLiteral("Urlaub.ini"))).hasSection("MRU Pics"));
    EXPECT_EQ(form->configurationName(), QStringLiteral("Urlaub.ini"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tessarin pro - Urlaub"));
    // The name just saved is not on the list, whereas a configuration that is loaded is added to
    // it.
    EXPECT_EQ(form->recentConfigurations().entries(), QStringList{QStringLiteral("Standard.ini")});

    // Saving the configuration in use writes the same file again, and nothing else.
    form->setRunningNumber(18);
    action("Einstellungenspeichern1")->trigger();
    EXPECT_EQ(
        IniFile(folder.file(QStringLiteral("Urlaub.ini"))).value("Settings", "lfdnr").value_or(""),
        QStringLiteral("18"));
    // The standard file was never written: after the change of name both saves went to
    // "Urlaub.ini".
    EXPECT_FALSE(QFileInfo::exists(standardIni()));
    EXPECT_TRUE(messages.isEmpty()) << str(messages.join('|'));
}

TEST_F(MainCommandsTest, SaveAsAsksBeforeReplacingAnotherConfigurationAndReportsFailures) {
    writeBytes(folder.file(QStringLiteral("Alt.ini")), "[Settings]\r\nlfdnr=5\r\n");
    dialogAnswer = folder.file(QStringLiteral("Alt"));
    answer = false;
    form->Einstellungenspeichernunter1Click();
    EXPECT_EQ(messages,
              QStringList{QStringLiteral(
                  "Die Konfiguration \"Alt.ini\" existiert bereits. Soll sie ersetzt werden?")});
    // The bytes are compared as a whole, line ends included, so even writing the file again with
    // the same values would be noticed if it changed the layout.
    EXPECT_EQ(readBytes(folder.file(QStringLiteral("Alt.ini"))),
              QByteArray("[Settings]\r\nlfdnr=5\r\n"));
    EXPECT_EQ(form->configurationName(), QStringLiteral("Standard.ini"));

    // A file that cannot be written: the writer's error, and the name stays.
    QDir().mkpath(folder.file(QStringLiteral("Kaputt.ini")));
    dialogAnswer = folder.file(QStringLiteral("Kaputt.ini"));
    answer = true;
    messages.clear();
    form->Einstellungenspeichernunter1Click();
    // Something is said before the writer's error, and it is answered with yes; only the text of
    // the error is checked.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.at(1).startsWith(QStringLiteral("Unable to write to")))
        << str(messages.at(1));
    EXPECT_EQ(form->configurationName(), QStringLiteral("Standard.ini"));
    // The standard configuration shows the bare program name, without the " - name" part the
    // others get.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tessarin pro"));
}

TEST_F(MainCommandsTest, LoadingAConfigurationFromTheProgramFolderAppliesItAndListsIt) {
    writeBytes(folder.file(QStringLiteral("Urlaub.ini")),
               "[Settings]\r\nlfdnr=42\r\nmrumax.conf=3\r\n");
    dialogAnswer = folder.file(QStringLiteral("Urlaub.ini"));
    action("Einstellungenladen1")->trigger();
    EXPECT_EQ(dialogTitle, QStringLiteral("Einstellungen laden"));
    EXPECT_EQ(dialogFolder, QDir(programFolder()).absolutePath());
    EXPECT_EQ(dialogFilters, QStringList{QStringLiteral("Tessarin-Konfigurationsdatei (*.ini)")});
    EXPECT_EQ(form->runningNumber(), 42);
    EXPECT_EQ(form->configurationName(), QStringLiteral("Urlaub.ini"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tessarin pro - Urlaub"));
    EXPECT_EQ(form->recentConfigurations().entries(),
              (QStringList{QStringLiteral("Standard.ini"), QStringLiteral("Urlaub.ini")}));
    QMenu* menu = form->recentConfigurationsMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Konfiguration erneut laden"));
    EXPECT_EQ(menuCaptions(menu),
              (QStringList{"&1 Standard.ini", "&2 Urlaub.ini", "-", "&Liste löschen"}));
    const QList<QAction*> datei = find<QMenu>(form, "Datei1")->actions();
    EXPECT_EQ(datei.value(datei.indexOf(menu->menuAction()) + 1),
              action("Einstellungenspeichern1"));

    // A configuration outside the program folder is refused.
    QTemporaryDir elsewhere;
    const QString foreign = QDir(elsewhere.path()).filePath(QStringLiteral("Fremd.ini"));
    // Its number differs from the 42 in use, so a refused file that was applied after all would
    // show.
    writeBytes(foreign, "[Settings]\r\nlfdnr=7\r\n");
    dialogAnswer = foreign;
    form->Einstellungenladen1Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(
        QStringLiteral("Konfigurationen können nur aus dem Programmverzeichnis geladen werden")));
    EXPECT_EQ(form->runningNumber(), 42);
    EXPECT_EQ(form->configurationName(), QStringLiteral("Urlaub.ini"));
}

TEST_F(MainCommandsTest, ARecentConfigurationLoadsOrIsRemovedWhenItIsGone) {
    writeBytes(folder.file(QStringLiteral("Urlaub.ini")), "[Settings]\r\nlfdnr=42\r\n");
    writeBytes(folder.file(QStringLiteral("Alt.ini")), "[Settings]\r\nlfdnr=5\r\n");
    // Recent configurations are named by file name alone, and the file is looked for in the
    // program folder.
    form->MRUKonfigFileListMRUItemClick(QStringLiteral("Urlaub.ini"));
    form->MRUKonfigFileListMRUItemClick(QStringLiteral("Alt.ini"));
    ASSERT_EQ(form->runningNumber(), 5);
    // Deleted only after it was loaded, so that it is on the list when its entry is chosen.
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("Alt.ini"))));

    QMenu* menu = form->recentConfigurationsMenu();
    ASSERT_EQ(menuCaptions(menu).mid(0, 3),
              (QStringList{"&1 Standard.ini", "&2 Urlaub.ini", "&3 Alt.ini"}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(form->runningNumber(), 42);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tessarin pro - Urlaub"));

    // Loading "Urlaub.ini" again made it the newest entry, which moves "Alt.ini" from the third
    // place to the second. The menu is fetched anew after the events have run so that index 1
    // means that entry.
    QApplication::processEvents();
    form->recentConfigurationsMenu()->actions().at(1)->trigger(); // Alt.ini, gone
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Konfigurationsdatei \"Alt.ini\" kann nicht geladen werden, denn sie "
                            "existiert nicht mehr! Der Eintrag wird aus der Liste entfernt.")});
    EXPECT_EQ(form->recentConfigurations().entries(),
              (QStringList{QStringLiteral("Standard.ini"), QStringLiteral("Urlaub.ini")}));
    // The failed load changes only the list; the configuration in use and its values stay.
    EXPECT_EQ(form->runningNumber(), 42);
    EXPECT_EQ(form->configurationName(), QStringLiteral("Urlaub.ini"));
}

} // namespace
