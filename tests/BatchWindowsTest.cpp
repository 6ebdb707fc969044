/*
 * Exercises the batch windows as live Qt widgets: the wizard that collects the options, the list
 * of found files, the run with its progress window, and the log. Tests of a single form use
 * BatchWindowsTest, which catches message boxes and help calls so that nothing waits for a user.
 * Tests of the whole path use BatchRoadTest, which builds the program's set of windows over a
 * temporary picture tree, so that finishing the wizard fills the list and starting the list runs
 * the batch. A start call does not return until the log window has closed, so those tests rely on
 * timers that act from inside the run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/Protokoll.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/BusyMessage.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "settings/IniFile.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/PicForm.h"
#include "watermark/GraphicChoice.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::pathForTestFile;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::RecordingBusyMessage;
using tessarin::test::writeBytes;

namespace {

// Looks the control up as QAbstractButton, the common base of check boxes and radio buttons, so
// one loop over names can mix both kinds.
bool checked(const QObject* parent, const char* name) {
    return find<QAbstractButton>(parent, name)->isChecked();
}

// Replaces the message box and help handlers for the length of one test. Texts and topics are
// collected in order, so a test can check that a question was asked and also that none was.
class BatchWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads the answer member at the moment a box is asked for, so a test can
        // change its reply between two steps.
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            messages << text;
            return answer;
        });
        setHelpHandler([this](int topic) { helpTopics << topic; });
    }
    void TearDown() override {
        // Both handlers capture this. They have to be cleared before the fixture is destroyed, or
        // a later message box would write into a dead object.
        setMessageBoxHandler({});
        setHelpHandler({});
    }

    ProgramFolderFixture folder;
    QStringList messages;
    QList<int> helpTopics;
    // Reply given to every message box; true agrees, for example to creating a missing output
    // folder.
    bool answer = true;
};

// ---------------------------------------------------------------------------
// The wizard

TEST_F(BatchWindowsTest, WizardDefaultsWithoutItsSection) {
    const QString ini = folder.file("Ohne.ini");
    // The file exists and has a section, but not the wizard's, so every option has to come from
    // its default.
    writeBytes(ini, "[Settings]\r\nlfdnr=3\r\n");
    TconvertWizardForm wizard;
    // Options changed in the controls are replaced by the file's (missing) values.
    find<QCheckBox>(&wizard, "searchGIF")->setChecked(false);
    // Moves the format choice away from its default first. The checks below then prove that
    // reading sets useJPGFormat again and clears useTIFFormat, which an untouched form could not
    // show.
    find<QRadioButton>(&wizard, "useTIFFormat")->setChecked(true);
    wizard.readOptions(ini);
    for (const char* name : {"searchJPG", "searchTIF", "searchGIF", "searchPNG", "searchBMP",
                             "searchWMF", "searchSubFolders", "saveInNewFolder", "useOrgStructure",
                             "useNewFileName", "useJPGFormat", "useEXIFData"})
        EXPECT_TRUE(checked(&wizard, name)) << name;
    for (const char* name : {"saveInOrgFolder", "useOrgFileName", "useOrgFormat", "useTIFFormat",
                             "createThumbnails", "removeGPS", "orgStructureFromSearch"})
        EXPECT_FALSE(checked(&wizard, name)) << name;
    EXPECT_EQ(wizard.fullSearchPath(), QDir::homePath() + "/");
    EXPECT_EQ(wizard.fullSaveFolder(), QDir::homePath() + "/geschützte Bilder");
    EXPECT_EQ(find<QLineEdit>(&wizard, "newFileName")->text(), "%DATEI%_prot");
    // Both fields are enabled because the default choices, saveInNewFolder and useNewFileName, are
    // the ones that need them.
    EXPECT_TRUE(find<QLineEdit>(&wizard, "saveFolder")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(&wizard, "newFileName")->isEnabled());
}

TEST_F(BatchWindowsTest, TheFolderStructureFromTheSearchFolderIsAnOptionOfItsKey) {
    const QString ini = folder.file("Suche.ini");
    writeBytes(ini, "[Wizard Section]\r\norgstructurefromsearch=1\r\n");
    TconvertWizardForm wizard;
    wizard.readOptions(ini);
    auto* box = find<QCheckBox>(&wizard, "orgStructureFromSearch");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->text(), QStringLiteral("Ordnerstruktur ab dem Suchordner"));
    EXPECT_TRUE(wizard.value(setting(WizardSection, "orgstructurefromsearch")).toBool());
    // Takes the option the other way, from 1 in the file to an unticked box, so the 0 read back
    // can only come from writeOptions and not from the original text.
    box->setChecked(false);
    wizard.writeOptions(ini);
    EXPECT_EQ(IniFile(ini).value(QStringLiteral("Wizard Section"),
                                 QStringLiteral("orgstructurefromsearch")),
              QStringLiteral("0"));
}

TEST_F(BatchWindowsTest, WizardRadioGroupsKeepWhatTheFileSays) {
    const QString ini = folder.file("Radios.ini");
    // Deliberately inconsistent input: both file name options are on, while the formats named here
    // are all off. The folder key is spelled searchPath here and searchpath when it is read back
    // below, so the spelling of its case must not matter.
    writeBytes(ini, "[Wizard Section]\r\nsaveinorgfolder=1\r\nsaveinnewfolder=0\r\n"
                    "useorgfilename=1\r\nusenewfilename=1\r\n"
                    "useorgformat=0\r\nusejpgformat=0\r\nusegifformat=0\r\n"
                    "searchPath=/bilder/suche\r\n");
    TconvertWizardForm wizard;
    wizard.readOptions(ini);
    // Folder: the file's choice, with the folder controls disabled by its click action.
    EXPECT_TRUE(checked(&wizard, "saveInOrgFolder"));
    EXPECT_FALSE(find<QLineEdit>(&wizard, "saveFolder")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(&wizard, "selectFolder")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>(&wizard, "useOrgStructure")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>(&wizard, "orgStructureFromSearch")->isEnabled());
    // Names: both marked, the later wins.
    EXPECT_FALSE(checked(&wizard, "useOrgFileName"));
    EXPECT_TRUE(checked(&wizard, "useNewFileName"));
    // Formats: none marked, none selected.
    for (const char* name : {"useOrgFormat", "useJPGFormat", "useGIFFormat", "useBMPFormat",
                             "usePNGFormat", "useTIFFormat"})
        EXPECT_FALSE(checked(&wizard, name)) << name;
    EXPECT_EQ(wizard.fullSearchPath(), "/bilder/suche");

    // Written back: the full folders and the state as it is.
    const QString out = folder.file("Geschrieben.ini");
    wizard.writeOptions(out);
    const IniFile written(out);
    EXPECT_EQ(written.readString("Wizard Section", "searchpath", "?"), "/bilder/suche");
    // A group without a selection is stored as such; writing must not slip the JPG default back
    // in.
    EXPECT_EQ(written.readString("Wizard Section", "usejpgformat", "?"), "0");
    EXPECT_EQ(written.readString("Wizard Section", "saveinorgfolder", "?"), "1");
}

TEST_F(BatchWindowsTest, WizardNavigationAndButtons) {
    TconvertWizardForm wizard;
    QTemporaryDir dir;
    // Gives the wizard an output folder that exists. With a missing one, turning to page two would
    // raise a question and the check for no messages below would fail.
    wizard.setValue(setting(WizardSection, "savefolder"), dir.path());
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Tessarin-Assistent");
    EXPECT_EQ(wizard.currentPage(), 0);
    EXPECT_FALSE(wizard.backButton()->isEnabled());
    EXPECT_EQ(wizard.nextButton()->text(), "&Weiter >");
    EXPECT_EQ(wizard.cancelButton()->text(), "&Abbrechen");
    // Pages count from 0, so two steps lead from page 0 to page 2, the last one, where the next
    // button becomes the finish button. A third step would start the search.
    wizard.NextClick();
    wizard.NextClick();
    EXPECT_EQ(wizard.currentPage(), 2);
    EXPECT_EQ(wizard.nextButton()->text(), "&Fertigstellen");
    EXPECT_EQ(wizard.backButton()->text(), "< &Zurück");
    wizard.BackClick();
    EXPECT_EQ(wizard.nextButton()->text(), "&Weiter >");
    wizard.helpButton()->click();
    EXPECT_EQ(helpTopics, QList<int>({16}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // Every opening starts on page 1; the controls keep what was changed.
    find<QCheckBox>(&wizard, "createThumbnails")->setChecked(true);
    // Cancels from page 1, after the one step back, so finding page 0 on the next opening shows a
    // real reset.
    wizard.CancelClick();
    EXPECT_FALSE(wizard.isVisible());
    wizard.show();
    EXPECT_EQ(wizard.currentPage(), 0);
    EXPECT_TRUE(wizard.value(setting(WizardSection, "createthumbnails")).toBool());
}

TEST_F(BatchWindowsTest, PageTwoAsksForAMissingOutputFolder) {
    QTemporaryDir dir;
    // Two levels are missing, neu and Ausgabe inside it, so agreeing has to create the whole path
    // and not just its last folder.
    const QString missing = dir.filePath("neu/Ausgabe");
    TconvertWizardForm wizard;
    wizard.show();
    struct Case {
        bool orgFolderSelected;
        bool answer;
    };
    // The order matters: the agreeing case creates the folder, so it has to come last. Placed
    // earlier, it would leave nothing missing to ask about in the following passes. The first case
    // also shows that the question comes even when saving to the original folder is selected.
    for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
        messages.clear();
        wizard.setValue(setting(WizardSection, "savefolder"), missing);
        wizard.setValue(
            setting(WizardSection, c.orgFolderSelected ? "saveinorgfolder" : "saveinnewfolder"),
            true);
        answer = c.answer;
        // Going back and forward again makes the check run once in each pass, whichever page the
        // previous pass ended on.
        wizard.BackClick();
        wizard.NextClick();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith("Spezifiziertes Verzeichnis für Dateiausgabe"));
        if (c.answer) {
            // A folder created on request is kept with a trailing slash, unlike an existing one,
            // which LeavingTheOutputFieldChecksIt expects unchanged.
            EXPECT_EQ(wizard.fullSaveFolder(), missing + "/");
            EXPECT_TRUE(QFileInfo(missing).isDir());
            EXPECT_TRUE(checked(&wizard, "saveInNewFolder"));
        } else {
            // Refusing empties the folder and falls back to saving beside the originals, even if a
            // new folder had been selected, so the wizard is not left pointing at a folder that
            // does not exist.
            EXPECT_EQ(wizard.fullSaveFolder(), QString());
            EXPECT_TRUE(checked(&wizard, "saveInOrgFolder"));
            EXPECT_FALSE(find<QLineEdit>(&wizard, "saveFolder")->isEnabled());
            EXPECT_FALSE(QFileInfo::exists(missing));
        }
    }
}

TEST_F(BatchWindowsTest, FolderFieldsShowTheShortFormWithoutFocus) {
    TconvertWizardForm wizard;
    wizard.show();
    QApplication::setActiveWindow(&wizard);
    const QString deep = "/home/anwender/Eigene Dateien/Bilder/Urlaub 2004/Italien/Toskana/"
                         "Florenz und Umgebung/Tag drei";
    wizard.setValue(setting(WizardSection, "searchpath"), deep);
    auto* edit = find<QLineEdit>(&wizard, "searchPath");
    EXPECT_TRUE(edit->text().startsWith("/.../")) << edit->text().toStdString();
    EXPECT_TRUE(edit->text().endsWith("/Tag drei"));
    // The width is measured in this font, so the shortened text has to fit PathFieldWidth in it
    // and not merely be shorter than the full path.
    const QFontMetrics metrics(QFont("MS Sans Serif", 8));
    EXPECT_LE(metrics.horizontalAdvance(edit->text()), TconvertWizardForm::PathFieldWidth);
    EXPECT_EQ(edit->text(), wizard.shortened(deep));

    // Entering swaps the short form for the full path, and leaving stores what the field then
    // holds. Without the entry step, the text with /.../ would be taken for the path itself. The
    // new path /anders is short enough to be shown unchanged.
    wizard.searchPathEnter();
    EXPECT_EQ(edit->text(), deep);
    edit->setText("/anders");
    wizard.searchPathExit();
    EXPECT_EQ(wizard.fullSearchPath(), "/anders");
    EXPECT_EQ(edit->text(), "/anders");
}

TEST_F(BatchWindowsTest, LeavingTheOutputFieldChecksIt) {
    QTemporaryDir dir;
    TconvertWizardForm wizard;
    wizard.show();
    auto* edit = find<QLineEdit>(&wizard, "saveFolder");
    wizard.saveFolderEnter();
    edit->setText(dir.path());
    wizard.saveFolderExit();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(wizard.fullSaveFolder(), dir.path());

    // The same steps with a refused question: the folder entered before is dropped too, not
    // restored.
    answer = false;
    wizard.saveFolderEnter();
    edit->setText(dir.filePath("fehlt"));
    wizard.saveFolderExit();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(wizard.fullSaveFolder(), QString());
    EXPECT_TRUE(checked(&wizard, "saveInOrgFolder"));
}

// ---------------------------------------------------------------------------
// The file selection list

TEST_F(BatchWindowsTest, FileListCaptionsTicksAndContextMenu) {
    TVerifyFilesForm list;
    list.clearEntries();
    for (const char* p : {"/a/1.jpg", "/a/2.jpg", "/a/3.jpg", "/a/4.jpg"})
        list.addEntry(p);
    // An empty start function is enough here, as this test does not start a run.
    list.showList({});
    EXPECT_EQ(list.windowTitle(), "4 Dateien gefunden");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(list.isTicked(i));
    EXPECT_EQ(list.list()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Selecting a row and ticking it are separate states: all four entries are ticked, but one row
    // is marked. The two actions for marked files stay disabled until at least two rows are
    // marked.
    list.list()->item(1)->setSelected(true);
    list.PopupMenuPopup();
    const QList<QAction*> actions = list.contextMenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[3]->isSeparator() == false && actions[2]->isSeparator());
    EXPECT_EQ(actions[0]->text(), "alle Dateien auswählen");
    EXPECT_EQ(actions[1]->text(), "keine Datei auswählen");
    EXPECT_EQ(actions[3]->text(), "markierte Dateien auswählen");
    EXPECT_EQ(actions[4]->text(), "markierte Dateien Auswahl entfernen");
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_FALSE(actions[3]->isEnabled());
    EXPECT_FALSE(actions[4]->isEnabled());

    list.list()->item(2)->setSelected(true);
    // The actions were fetched before this second call, so the menu has to update the same QAction
    // objects; building new ones would leave these pointers stale.
    list.PopupMenuPopup();
    EXPECT_TRUE(actions[3]->isEnabled());
    EXPECT_TRUE(actions[4]->isEnabled());
    // Rows 1 and 2 are marked and stay so through the next steps. Unticking them leaves 4 - 2 = 2,
    // clearing all gives 0, ticking the marked ones gives 2 again, and selecting all gives 4. The
    // caption changes from found to selected with the first change.
    actions[4]->trigger();
    EXPECT_EQ(list.windowTitle(), "2 Dateien ausgewählt");
    EXPECT_FALSE(list.isTicked(1));
    EXPECT_FALSE(list.isTicked(2));
    actions[1]->trigger();
    EXPECT_EQ(list.windowTitle(), "0 Dateien ausgewählt");
    actions[3]->trigger();
    EXPECT_EQ(list.windowTitle(), "2 Dateien ausgewählt");
    EXPECT_TRUE(list.isTicked(1) && list.isTicked(2) && !list.isTicked(0));
    actions[0]->trigger();
    EXPECT_EQ(list.windowTitle(), "4 Dateien ausgewählt");

    // A click on a check box toggles the entry and counts again.
    QListWidgetItem* first = list.list()->item(0);
    first->setCheckState(Qt::Unchecked);
    EXPECT_EQ(list.windowTitle(), "3 Dateien ausgewählt");

    list.helpButton()->click();
    EXPECT_EQ(helpTopics, QList<int>({17}));
    QTest::keyClick(&list, Qt::Key_Escape);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.count(), 4); // cancelling keeps the entries
}

TEST_F(BatchWindowsTest, AnEmptyListOnlyCloses) {
    TVerifyFilesForm list;
    bool started = false;
    list.showList([&] { started = true; });
    EXPECT_EQ(list.windowTitle(), "0 Dateien gefunden");
    list.SelectAllClick();
    EXPECT_EQ(list.windowTitle(), "0 Dateien ausgewählt");
    // There is no current row to preview, and this must pass without a message.
    list.ListDblClick();
    list.startButton()->click();
    EXPECT_FALSE(started);
    EXPECT_FALSE(list.isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

// ---------------------------------------------------------------------------
// The whole road through the windows

// A busy message in place of the program's window while it lives.
class ProgramBusyMessageInPlace {
public:
    // The initialiser list runs before the body, so m_before holds the previous message and not
    // the one being installed.
    explicit ProgramBusyMessageInPlace(BusyMessage& message) : m_before(&programBusyMessage()) {
        setProgramBusyMessage(&message);
    }
    ~ProgramBusyMessageInPlace() { setProgramBusyMessage(m_before); }

private:
    // Not owned; it has to outlive this object, because the destructor installs it again.
    BusyMessage* m_before;
};

// Adds three copies of a real photo, one of them in a subfolder, and the complete set of windows
// to the message handling of the base fixture.
class BatchRoadTest : public BatchWindowsTest {
protected:
    void SetUp() override {
        // Comes first so that a message raised while the windows are being built already reaches
        // the recording handler.
        BatchWindowsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        for (const char* f : {"Bilder/a.jpg", "Bilder/b.jpg", "Bilder/tief/c.jpg"}) {
            const QString path = dir.filePath(f);
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeBytes(path, readBytes(pathForTestFile("Foto.jpg")));
        }
        QDir().mkpath(dir.filePath("Ausgabe"));
        windows = std::make_unique<TessarinWindows>();
        windows->startform->end();
        wizard().setValue(setting(WizardSection, "searchpath"), dir.filePath("Bilder"));
        wizard().setValue(setting(WizardSection, "savefolder"), dir.filePath("Ausgabe"));
        // With the folder structure off, results land directly in the output folder:
        // Bilder/tief/c.jpg becomes Ausgabe/c_prot.jpg.
        wizard().setValue(setting(WizardSection, "useorgstructure"), false);
    }

    TconvertWizardForm& wizard() { return *windows->convertWizard; }
    TVerifyFilesForm& list() { return *windows->verifyFiles; }

    QTemporaryDir dir;
    // Declared after dir and therefore destroyed before it, so the windows are gone when the
    // temporary folder is removed.
    std::unique_ptr<TessarinWindows> windows;
};

TEST_F(BatchRoadTest, ARunWhoseNumberCannotBeStoredDoesNotStart) {
    wizard().show();
    wizard().NextClick();
    wizard().NextClick();
    wizard().NextClick(); // "&Fertigstellen"
    ASSERT_TRUE(list().isVisible());
    // Done only now, after the wizard and the search have finished, so the start of the run is the
    // first step to meet the unwritable folder.
    if (!test::makeUnwritable(folder.path(), true))
        GTEST_SKIP() << "the file system cannot make a folder unwritable";
    const test::UndoUnwritable undo{folder.path()};
    // Drops whatever came up on the way here, so the count below covers the start alone.
    messages.clear();
    list().startButton()->click();
    ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
    EXPECT_TRUE(messages.first().startsWith("Die laufende Nummer kann nicht in der Konfiguration"))
        << messages.first().toStdString();
    EXPECT_TRUE(messages.first().endsWith("Der Lauf beginnt nicht."))
        << messages.first().toStdString();
    EXPECT_TRUE(QDir(dir.filePath("Ausgabe")).isEmpty());
    EXPECT_FALSE(windows->protokoll->isVisible());
}

TEST_F(BatchRoadTest, FinishSearchesAndTheStartRunsTheBatchWithItsWindows) {
    RecordingBusyMessage busy;
    // Declared after busy, so it is destroyed first and the program's message is back in place
    // before the recorder goes away.
    const ProgramBusyMessageInPlace inPlace(busy);
    wizard().show();
    wizard().NextClick();
    wizard().NextClick();
    wizard().NextClick(); // "&Fertigstellen"
    EXPECT_FALSE(wizard().isVisible());
    ASSERT_TRUE(list().isVisible());
    EXPECT_EQ(list().windowTitle(), "3 Dateien gefunden");
    QStringList paths;
    for (int i = 0; i < list().count(); ++i)
        paths << list().path(i);
    // Looks the row up by path, so the test does not depend on where the search put the file.
    list().setTicked(paths.indexOf(dir.filePath("Bilder/b.jpg")), false);

    // Marker values that the run has to change or work around while converting; the checks at the
    // end expect both to be back.
    windows->form1->workingPicture().setPath("/vorher/x.jpg");
    windows->form1->setValue(setting("preserveiptc"), false);
    QString status;
    QString memo;
    bool progressShown = false;
    // The log window is modal: read it and close it from inside its loop. The run
    // itself lets timers run too, so the timer waits for the log window.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!windows->protokoll->isVisible())
            return;
        progressShown = windows->convertProgress->isVisible();
        status = windows->convertProgress->statusBar()->currentMessage();
        memo = windows->protokoll->memo()->toPlainText();
        windows->protokoll->okButton()->click();
    });
    // An interval of 0 fires whenever the event loop is idle, and the timer repeats, so it keeps
    // checking until the log window appears.
    closer.start(0);
    // Returns only after the log window has been closed, so all values filled in by the timer are
    // ready below.
    list().startButton()->click();

    EXPECT_TRUE(progressShown);
    // The subfolder's file comes last; the count is over all three entries.
    EXPECT_EQ(status, "bearbeite Datei 3 von 3");
    // The log begins with the count and two lines holding a single space, followed by one line per
    // converted file in list order. The unticked b.jpg gets no line, although the progress count
    // above still includes it.
    QStringList expected = {"2 Dateien konvertiert:", " ", " "};
    for (const QString& p : paths)
        if (!p.endsWith("b.jpg"))
            expected << "OK - " + p;
    EXPECT_EQ(memo, expected.join('\n'));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Ausgabe/a_prot.jpg")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Ausgabe/c_prot.jpg")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Ausgabe/b_prot.jpg")));
    EXPECT_FALSE(windows->convertProgress->isVisible());
    // A finished run empties the list, in contrast to cancelling the list window, which keeps its
    // entries.
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(windows->form1->workingPicture().path(), "/vorher/x.jpg");
    EXPECT_FALSE(windows->form1->boolean("preserveiptc"));
    // The graphic watermark is on without a graphic: left out, and said so before the run.
    EXPECT_EQ(messages, QStringList{tessarin::graphicLeftOutText()});
    // The search shows its message; the run holds the message open from its start until
    // the log window has closed, so loading and composing show none.
    QStringList expectedBusy = {"show Dateien werden gesucht...", "close", "hold"};
    // Two files with four events each, between the three events before and the one release after,
    // make 12 in all. An unticked file must not even be loaded, so b.jpg leaves no trace here.
    for (const char* name : {"a.jpg", "c.jpg"})
        expectedBusy << QStringLiteral("held show %1 wird geladen...").arg(QLatin1String(name))
                     << "held close"
                     << "held show Wasserzeichen wird eingefügt..."
                     << "held close";
    expectedBusy << "release";
    EXPECT_EQ(busy.events(), expectedBusy);
}

TEST_F(BatchRoadTest, CancelButtonStopsBeforeTheNextFile) {
    // Finishes without turning the pages; the list is filled by the same search.
    wizard().FinishClick();
    ASSERT_EQ(list().count(), 3);
    TConvertProgressForm& progress = *windows->convertProgress;
    EXPECT_EQ(progress.windowTitle(), "Konvertierungsfortschritt");
    EXPECT_EQ(progress.cancelButton()->text(), "&Konvertierung abbrechen");
    // Cancel as soon as the first file shows in the progress window; the run lets
    // timers run when it processes messages, and the log window's loop closes it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A text in the label means that the first file is already being worked on, so the click
        // falls inside the run and not before it.
        if (!progress.fileLabel()->text().isEmpty())
            progress.cancelButton()->click();
    });
    poll.start(0);
    QString memo;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (windows->protokoll->isVisible()) {
            memo = windows->protokoll->memo()->toPlainText();
            windows->protokoll->accept();
        }
    });
    closer.start(0);
    list().StartClick();
    const QStringList lines = memo.split('\n');
    // Heading, two spacer lines and one converted file make four. The file in progress is
    // completed, and the two skipped ones appear in the heading's count but not as lines.
    ASSERT_EQ(lines.size(), 4) << memo.toStdString();
    EXPECT_EQ(lines.first(), "1 Dateien konvertiert, 2 durch Abbruch übersprungen:");
    // The flag is still set after the run has ended.
    EXPECT_TRUE(wizard().cancelFlag());
}

TEST_F(BatchRoadTest, DoubleClickShowsTheFileInThePreview) {
    wizard().FinishClick();
    ASSERT_EQ(list().count(), 3);
    list().list()->setCurrentRow(1);
    list().ListDblClick();
    EXPECT_EQ(windows->form1->workingPicture().path(), list().path(1));
    EXPECT_EQ(windows->form1->workingPicture().format(), "JPG");
    EXPECT_TRUE(windows->form2->isVisible());
    EXPECT_TRUE(list().isVisible());

    // A file that cannot be read leaves the working picture as it was.
    writeBytes(list().path(2), "kaputt");
    list().list()->setCurrentRow(2);
    list().ListDblClick();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(windows->form1->workingPicture().path(), list().path(1));
}

TEST_F(BatchWindowsTest, LogWindowCentresItsButton) {
    TProtokollForm log;
    log.show();
    for (int width : {468, 300, 901}) {
        log.resize(width, 429);
        // Lets the pending resize and layout events run; before that the button could still be at
        // its old position.
        QApplication::processEvents();
        EXPECT_EQ(log.okButton()->x(), (log.bottomPanel()->width() - log.okButton()->width()) / 2);
    }
}

} // namespace

namespace {

TEST_F(BatchRoadTest, ASearchDuringTheRunDoesNotRefillTheList) {
    wizard().FinishClick();
    ASSERT_EQ(list().count(), 3);
    // An existing folder without pictures: a search there finds nothing, so a refill would visibly
    // empty the list.
    QDir().mkpath(dir.filePath("leer"));
    bool searched = false;
    QString memo;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The flag limits this to one search, and the filled label ensures that the run is already
        // under way.
        if (!searched && !windows->convertProgress->fileLabel()->text().isEmpty()) {
            searched = true;
            wizard().setValue(setting(WizardSection, "searchpath"), dir.filePath("leer"));
            wizard().FinishClick();
        }
        if (windows->protokoll->isVisible()) {
            memo = windows->protokoll->memo()->toPlainText();
            windows->protokoll->accept();
        }
    });
    poll.start(0);
    list().StartClick();
    EXPECT_TRUE(searched);
    // All three files are converted although the search ran in between, so the run kept its own
    // entries to the end.
    EXPECT_TRUE(memo.startsWith("3 Dateien konvertiert:")) << memo.toStdString();
    EXPECT_EQ(memo.count("OK - "), 3);
}

} // namespace
