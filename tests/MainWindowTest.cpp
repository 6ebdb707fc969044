// The main window itself: its start with the defaults and its exit, its sizes, menus,
// tool bar and help contexts, and the commands that show other windows. Its settings and
// configurations are in MainWindowSettingsTest.cpp, the handlers of its pages in
// MainWindowPagesTest.cpp.

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "MainWindowTest.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/ConfigurationNames.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/MainWindowMetrics.h"
#include "app/ui/MessageFormMain.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/convertwizard.h"
#include "core/BusyMessage.h"
#include "core/Rounding.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/WatermarkSettings.h"
#include "settings/ui/UpDown.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::joined;
using tessarin::test::MainWindowTest;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::sectionLines;
using tessarin::test::settingsValue;
using tessarin::test::writeBytes;

namespace {

// The full text of the question asked on exit when saving fails. The tests compare it exactly, so
// a change to the program's wording has to be made here too.
const QString SaveFailedQuestion = QStringLiteral(
    "Die Einstellungen konnten nicht gespeichert werden. Programm trotzdem beenden?");

// --- Start and the defaults -----------------------------------------------------

TEST_F(MainWindowTest, FirstStartWithoutSettingsFileShowsTheDefaults) {
    // The test writes no settings file first, so what the controls show comes from the defaults.
    // The configuration is nevertheless named "Standard.ini", the file the exit will write.
    auto w = startProgram();
    TForm1& f = *w->form1;
    ASSERT_TRUE(f.isVisible());
    EXPECT_TRUE(f.settingsLoaded());
    EXPECT_EQ(f.configurationName(), QStringLiteral("Standard.ini"));

    // Output "im Format" with "GIF" and the "©" naming.
    EXPECT_TRUE(find<QRadioButton>(&f, "saveAs")->isChecked());
    EXPECT_FALSE(find<QRadioButton>(&f, "saveAsOrg")->isChecked());
    EXPECT_EQ(find<QComboBox>(&f, "Outputformat")->currentText(), QStringLiteral("GIF"));
    EXPECT_EQ(f.outputFormat(), QStringLiteral("GIF"));
    EXPECT_TRUE(find<QRadioButton>(&f, "useOrgFilename")->isChecked());
    EXPECT_FALSE(find<QRadioButton>(&f, "setPrefix")->isChecked());
    // The prefix field is disabled because the original name is in use, but it already holds its
    // default text, ready for when the user switches over.
    EXPECT_FALSE(find<QLineEdit>(&f, "UserPrefix")->isEnabled());
    EXPECT_EQ(find<QLineEdit>(&f, "UserPrefix")->text(), QStringLiteral("%datei%_prot"));
    // Thumbnails on.
    EXPECT_TRUE(find<QCheckBox>(&f, "createThumbnails")->isChecked());
    // A black frame 2 pixels wide.
    EXPECT_TRUE(find<QCheckBox>(&f, "doCreateFrame")->isChecked());
    // The width appears in two linked controls, the field and its up-down buttons. Both are
    // checked, since a step from a stale position would jump to a wrong width.
    EXPECT_EQ(find<QLineEdit>(&f, "FrameWidth")->text(), QStringLiteral("2"));
    EXPECT_EQ(find<UpDown>(&f, "UpDown1")->position(), 2);
    EXPECT_EQ(find<QComboBox>(&f, "FrameColor")->currentData().toInt(), 0);
    // The text in red Arial 10 points at the top left.
    EXPECT_EQ(find<QPlainTextEdit>(&f, "CopyRight")->toPlainText(),
              QStringLiteral("%(c)% 2003 by Mustermann"));
    EXPECT_EQ(f.textColor(), QColor(255, 0, 0));
    EXPECT_EQ(f.textFont().family(), QStringLiteral("Arial"));
    EXPECT_EQ(f.textFont().pointSize(), 10);
    EXPECT_FALSE(f.textFont().bold());
    EXPECT_EQ(find<QLabel>(&f, "Label2")->text(), QStringLiteral("Arial, 10"));
    // The nine position buttons of the text and the nine of the graphic form two separate groups.
    // In each, the chosen button is checked and carries an icon, while the other eight are
    // unchecked and have none.
    for (const char* name : {"TextLeftTop", "PicLeftBottom"}) {
        EXPECT_TRUE(find<QToolButton>(&f, name)->isChecked()) << name;
        EXPECT_FALSE(find<QToolButton>(&f, name)->icon().isNull()) << name;
    }
    // Object names are matched with their exact case, so the spellings "TextrightTop" and
    // "PicrightMiddle" have to stay as they are in the window.
    for (const char* name :
         {"TextMiddleTop", "TextrightTop", "TextLeftMiddle", "TextCentered", "TextRightMiddle",
          "TextLeftBottom", "TextMiddleBottom", "TextRightBottom", "PicLeftTop", "PicMiddleTop",
          "PicRightTop", "PicLeftMiddle", "PicCentered", "PicrightMiddle", "PicMiddleBottom",
          "PicRightBottom"}) {
        EXPECT_FALSE(find<QToolButton>(&f, name)->isChecked()) << name;
        EXPECT_TRUE(find<QToolButton>(&f, name)->icon().isNull()) << name;
    }
    // Opacity 200 for both.
    EXPECT_EQ(find<QSlider>(&f, "TextTransparenz")->value(), 200);
    EXPECT_EQ(find<QSlider>(&f, "PicTransparenz")->value(), 200);
    EXPECT_EQ(find<QLabel>(&f, "TextTransparenzLabel")->text(),
              QStringLiteral("Transparenz des Textwasserzeichens 22%"));
    EXPECT_EQ(find<QLabel>(&f, "PicTransparenzLabel")->text(),
              QStringLiteral("Transparenz des Grafikwasserzeichens 22%"));

    EXPECT_TRUE(find<QCheckBox>(&f, "saveProgSettings")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(&f, "stayOnTop")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(&f, "showHints")->isChecked());
    EXPECT_EQ(find<QComboBox>(&f, "PNGFilter")->currentText(), QStringLiteral("Paeth"));
    EXPECT_EQ(find<QComboBox>(&f, "Stretchfilter")->currentText(), QStringLiteral("keiner"));
    EXPECT_EQ(find<QComboBox>(&f, "mrumaxPic")->currentText(), QStringLiteral("5"));
    EXPECT_EQ(find<QLineEdit>(&f, "LFDNRLabel")->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QPlainTextEdit>(&f, "JPEGText")->toPlainText(),
              QStringLiteral("Copyright by Mustermann"));
    EXPECT_FALSE(find<QCheckBox>(&f, "useOutputPath")->isChecked());
    // The path and colour fields are disabled until the option that uses them is chosen.
    EXPECT_FALSE(find<QLineEdit>(&f, "OutputPath")->isEnabled());
    EXPECT_FALSE(find<QLineEdit>(&f, "Transparentcolor")->isEnabled());
    // No picture opened yet: the open dialog starts in the pictures folder.
    EXPECT_EQ(f.lastPictureFolder(), picturesFolder());
    EXPECT_EQ(f.watermarkPicPath(), QString());
    EXPECT_TRUE(f.recentPictures().entries().isEmpty());
    // The list of recent configurations is not empty on a first start: the configuration in use is
    // entered although its file does not exist yet.
    EXPECT_EQ(f.recentConfigurations().entries(), QStringList{QStringLiteral("Standard.ini")});
    EXPECT_EQ(find<QTabWidget>(&f, "PageControl1")->currentIndex(), 0);
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
}

// Saving happens in close(), and the inner block destroys the windows before the file is read. The
// checks therefore see what a finished run leaves on disk.
TEST_F(MainWindowTest, ExitWritesTheSettingsAndTheRecentListsIntoStandardIni) {
    {
        auto w = startProgram();
        // Counting the signal, rather than noting that it came, also catches a close that
        // announces itself twice.
        int closedSignals = 0;
        QObject::connect(w->form1.get(), &TForm1::closed, [&] { ++closedSignals; });
        EXPECT_TRUE(w->form1->close());
        EXPECT_EQ(closedSignals, 1);
        EXPECT_FALSE(w->form1->isVisible());
    }
    ASSERT_TRUE(QFileInfo::exists(standardIni()));
    const IniFile ini(standardIni());
    for (const char* section :
         {"MainWindow Section", "PreviewWindow Section", "VerifyWindow Section",
          "MetainfoWindow Section", "HistogrammWindow Section", "Settings", "Wizard Section",
          "MRU Pics", "MRU Config"})
        EXPECT_TRUE(ini.hasSection(QLatin1String(section))) << section;
    EXPECT_EQ(settingsValue(standardIni(), "savesettings"), QStringLiteral("1"));
    // The number stands for the list entry, not its name: the default "GIF" is written as 1.
    EXPECT_EQ(settingsValue(standardIni(), "saveformat"), QStringLiteral("1"));
    // A line of text is written with a closing "*lbreak*", even when there is just one line.
    EXPECT_EQ(settingsValue(standardIni(), "text"),
              QStringLiteral("%(c)% 2003 by Mustermann*lbreak*"));
    // Red sits in the lowest byte of a colour number, so pure red, QColor(255, 0, 0), is written
    // as 255.
    EXPECT_EQ(settingsValue(standardIni(), "font.color"), QStringLiteral("255"));
    EXPECT_EQ(settingsValue(standardIni(), "frameborder"), QStringLiteral("2"));
    EXPECT_EQ(settingsValue(standardIni(), "showtext"), QStringLiteral("1"));
    // The section was found above but has no lines, so an empty list is written as a bare heading.
    EXPECT_TRUE(sectionLines(standardIni(), "MRU Pics").isEmpty());
    EXPECT_EQ(joined(sectionLines(standardIni(), "MRU Config")), "F0=Standard.ini");
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
}

// Everything but the save switch and the recent-file lists, which the program
// writes whatever the switch says.
QStringList withoutSwitchAndRecentLists(const QByteArray& bytes) {
    // The flag carries the current section from line to line. For "[MRU Pics]", "F0=a.bmp",
    // "[Settings]", "savesettings=1", "lfdnr=7" the first two are dropped because the flag is on,
    // the third switches it off and is kept, the fourth is dropped by its name, and the last is
    // kept.
    QStringList kept;
    bool inRecentList = false;
    // Latin-1 maps each byte to one character, so no byte is lost or merged and the comparison
    // stays exact whatever encoding the file uses.
    for (const QString& line : QString::fromLatin1(bytes).split(QStringLiteral("\r\n"))) {
        // The flag is updated before it is tested, so the heading of a recent list is left out
        // together with its entries.
        if (line.startsWith(QLatin1Char('[')))
            inRecentList =
                line == QLatin1String("[MRU Pics]") || line == QLatin1String("[MRU Config]");
        if (inRecentList || line.startsWith(QLatin1String("savesettings=")))
            continue;
        kept << line;
    }
    return kept;
}

// Three runs build on one another: the first leaves a file with running number 7, the second
// changes several settings with the switch off, and the third shows what survived.
TEST_F(MainWindowTest, ExitWithTheSaveSwitchOffWritesOnlyTheSwitch) {
    {
        auto w = startProgram();
        w->form1->setRunningNumber(7);
        ASSERT_TRUE(w->form1->close());
    }
    // These bytes are the reference for the second run. The check of "lfdnr" makes sure that the
    // first run really saved, as otherwise two unsaved files could compare equal.
    const QByteArray before = readBytes(standardIni());
    ASSERT_EQ(settingsValue(standardIni(), "lfdnr"), QStringLiteral("7"));
    {
        auto w = startProgram();
        TForm1& f = *w->form1;
        EXPECT_EQ(f.runningNumber(), 7);
        find<QCheckBox>(&f, "saveProgSettings")->setChecked(false);
        // The changes are of different kinds, a number, a position and a text, and none of them
        // may reach the file once the switch is off.
        f.setRunningNumber(99);
        find<QToolButton>(&f, "TextCentered")->click();
        find<QPlainTextEdit>(&f, "CopyRight")->setPlainText(QStringLiteral("anders"));
        ASSERT_TRUE(f.close());
    }
    const QByteArray after = readBytes(standardIni());
    // The switch itself has to be written even when it is off; otherwise the next start would find
    // the old 1 and save again.
    EXPECT_EQ(settingsValue(standardIni(), "savesettings"), QStringLiteral("0"));
    EXPECT_EQ(joined(withoutSwitchAndRecentLists(after)),
              joined(withoutSwitchAndRecentLists(before)));
    {
        // The next start shows the switch off and the settings last saved.
        auto w = startProgram();
        EXPECT_FALSE(find<QCheckBox>(w->form1.get(), "saveProgSettings")->isChecked());
        EXPECT_EQ(w->form1->runningNumber(), 7);
        EXPECT_FALSE(find<QToolButton>(w->form1.get(), "TextCentered")->isChecked());
    }
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
}

// The test follows two files through three runs. Settings go to the configuration in use, while
// "Standard.ini" keeps what the start needs to find that configuration again. Each block ends its
// program before the files are read or the next run begins.
TEST_F(MainWindowTest, ExitSavesIntoTheConfigurationInUseAndTheNextStartLoadsItAgain) {
    writeBytes(folder.file(QStringLiteral("Other.ini")),
               "[Settings]\r\nlfdnr=40\r\n[Wizard Section]\r\nsearchpath=/bilder\r\n");
    {
        auto w = startProgram();
        TForm1& f = *w->form1;
        // Whatever folder the name comes with, the file is read from the program folder.
        f.LoadConfiguration(QStringLiteral("/anderswo/Other.ini"));
        EXPECT_EQ(f.configurationName(), QStringLiteral("Other.ini"));
        EXPECT_EQ(f.runningNumber(), 40);
        EXPECT_EQ(find<QLineEdit>(&f, "LFDNRLabel")->text(), QStringLiteral("40"));
        EXPECT_EQ(f.value(setting(WizardSection, "searchpath")).toString(),
                  QStringLiteral("/bilder"));
        // The newly loaded configuration is added behind the one the program started with.
        EXPECT_EQ(f.recentConfigurations().entries(),
                  (QStringList{QStringLiteral("Standard.ini"), QStringLiteral("Other.ini")}));
        // Both values are changed after the load, so finding 41 and "/urlaub" in the file proves a
        // save and not just the untouched original.
        f.setRunningNumber(41);
        f.setValue(setting(WizardSection, "searchpath"), QStringLiteral("/urlaub"));
        ASSERT_TRUE(f.close());
    }
    const QString other = folder.file(QStringLiteral("Other.ini"));
    EXPECT_EQ(settingsValue(other, "lfdnr"), QStringLiteral("41"));
    // The file began without this section, so its presence shows that window geometry is saved
    // with the configuration in use too.
    EXPECT_TRUE(IniFile(other).hasSection(QStringLiteral("MainWindow Section")));
    EXPECT_EQ(IniFile(other).value(QStringLiteral("Wizard Section"), QStringLiteral("searchpath")),
              QStringLiteral("/urlaub"));
    // The recent lists belong to the program as a whole and must not be split over the
    // configurations.
    EXPECT_FALSE(IniFile(other).hasSection(QStringLiteral("MRU Config")));
    // "Standard.ini" got the recent-file lists and the name of the configuration in use.
    EXPECT_FALSE(IniFile(standardIni()).hasSection(QStringLiteral("Settings")));
    EXPECT_EQ(joined(sectionLines(standardIni(), "MRU Config")), "F0=Standard.ini\nF1=Other.ini");
    EXPECT_EQ(joined(sectionLines(standardIni(), "Last Configuration")), "name=Other.ini\nload=1");
    {
        // The next start goes on with it, the wizard's entries included.
        auto w = startProgram();
        TForm1& f = *w->form1;
        EXPECT_EQ(f.configurationName(), QStringLiteral("Other.ini"));
        EXPECT_EQ(f.runningNumber(), 41);
        EXPECT_EQ(f.value(setting(WizardSection, "searchpath")).toString(),
                  QStringLiteral("/urlaub"));
        EXPECT_EQ(f.windowTitle(), configurationCaption(QStringLiteral("Other.ini")));
        // Switched off, the start after the next loads "Standard.ini", which got the
        // wizard's entries, as the start reads them from there.
        auto* option = find<QCheckBox>(&f, "loadLastConfig");
        EXPECT_TRUE(option->isChecked());
        // With the option off, the next start ignores the remembered name. The wizard's search
        // path is changed in the same run to show that it reaches "Standard.ini" although
        // Other.ini is still in use.
        option->setChecked(false);
        f.setValue(setting(WizardSection, "searchpath"), QStringLiteral("/winter"));
        ASSERT_TRUE(f.close());
    }
    EXPECT_EQ(IniFile(standardIni())
                  .value(QStringLiteral("Wizard Section"), QStringLiteral("searchpath")),
              QStringLiteral("/winter"));
    {
        auto w = startProgram();
        EXPECT_EQ(w->form1->configurationName(), QStringLiteral("Standard.ini"));
        // The number falls back to its default 0, since 41 was saved in Other.ini, while the
        // wizard's path comes from "Standard.ini". The two values show which file each came from.
        EXPECT_EQ(w->form1->runningNumber(), 0);
        EXPECT_EQ(w->form1->value(setting(WizardSection, "searchpath")).toString(),
                  QStringLiteral("/winter"));
    }
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
}

// The remembered name is honoured only if it is a plain file name, the file exists and loading is
// not switched off. In the other cases the program starts with "Standard.ini" instead of reporting
// an error.
TEST_F(MainWindowTest, ALastConfigurationThatIsGoneOrNoPlainNameStartsWithStandardIni) {
    writeBytes(folder.file(QStringLiteral("Da.ini")), "[Settings]\r\nlfdnr=12\r\n");
    QDir().mkpath(folder.file(QStringLiteral("sub")));
    // This file exists, so the case with "sub/" is refused for its folder part and not because
    // nothing is there.
    writeBytes(folder.file(QStringLiteral("sub/Tief.ini")), "[Settings]\r\nlfdnr=13\r\n");
    struct Case {
        const char* lines;
        const char* loaded;
    };
    // A missing "load" line counts as on, as the second case shows; just an explicit 0 switches it
    // off.
    const Case cases[] = {
        {"name=Da.ini\r\nload=1\r\n", "Da.ini"},
        {"name=Da.ini\r\n", "Da.ini"},
        {"name=Da.ini\r\nload=0\r\n", "Standard.ini"},
        {"name=Fort.ini\r\n", "Standard.ini"},
        {"name=sub/Tief.ini\r\n", "Standard.ini"},
        {"name=../Da.ini\r\n", "Standard.ini"},
        {"name=\r\n", "Standard.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case replaces the whole file, so nothing that an earlier run wrote into it can
        // influence the next start.
        writeBytes(standardIni(), QByteArray("[Last Configuration]\r\n") + c.lines);
        auto w = startProgram();
        EXPECT_EQ(w->form1->configurationName(), QString::fromUtf8(c.loaded));
        // Closed without writing, so every case starts from its own lines.
        find<QCheckBox>(w->form1.get(), "saveProgSettings")->setChecked(false);
    }
}

// The save switch and the user's answer are combined in four cases. The error comes with the
// switch off as well, because the exit still has to write the switch and the recent lists. The
// answer alone decides whether the program ends.
TEST_F(MainWindowTest, AnUnwritableSettingsFileIsReportedAndTheUserDecidesWhetherToEnd) {
    // A folder in place of the file: the write fails even for root.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Standard.ini")));
    struct Case {
        bool saveSwitch;
        bool endAnyway;
    };
    for (const Case c :
         {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "save " << c.saveSwitch << " end " << c.endAnyway);
        // The messages are cleared so that each case can be compared with its own pair of texts.
        messages.clear();
        auto w = startProgram();
        TForm1& f = *w->form1;
        find<QCheckBox>(&f, "saveProgSettings")->setChecked(c.saveSwitch);
        // This is the reply the fixture gives to the question, so it has to be set before close()
        // asks it.
        answer = c.endAnyway;
        // close() returns false when the window refuses to close, so its result has to match the
        // user's answer.
        EXPECT_EQ(f.close(), c.endAnyway);
        const QStringList expected = {QStringLiteral("Unable to write to ") +
                                          programFile(QStringLiteral("Standard.ini")),
                                      SaveFailedQuestion};
        EXPECT_EQ(joined(messages), joined(expected));
        // The kinds are not cleared between the cases, so the pair is taken from the end of the
        // list: the error first, then the question.
        EXPECT_EQ(kinds.at(kinds.size() - 2), MessageKind::Error);
        EXPECT_EQ(kinds.back(), MessageKind::Question);
        EXPECT_EQ(f.isVisible(), !c.endAnyway);
        // The message shown while saving must be gone with its hold released, even when the user
        // stays in the program after a failure.
        EXPECT_FALSE(w->messageForm->isVisible());
        EXPECT_FALSE(w->messageForm->holdOpen());
    }
}

// A busy message that records what is asked of it.
class RecordingBusyMessage : public BusyMessage {
public:
    // The log is borrowed, not owned, and has to outlive this object.
    explicit RecordingBusyMessage(QStringList& log) : m_log(log) {}
    void ShowBusyMessage(const QString& text) override {
        // The prefix records whether the hold was on at the moment of the call, so the log shows
        // both the order of the calls and the state they met.
        m_log << (m_hold ? QStringLiteral("held: ") : QStringLiteral("show: ")) + text;
    }
    void closeBusyMessage() override {
        // A held message does not close, and the log says so. A caller that forgets to release the
        // hold is thus told apart from one that closes properly.
        m_log << (m_hold ? QStringLiteral("close refused") : QStringLiteral("close"));
    }
    bool holdOpen() const override { return m_hold; }
    void setHoldOpen(bool hold) override { m_hold = hold; }

private:
    // The test's message hook writes into the same list, which is what makes the order between
    // closing and error messages visible.
    QStringList& m_log;
    bool m_hold = false;
};

// An error box that opens while the saving message is still up could be covered by it. Both passes
// expect the message to be shown and closed first; the failing one then expects the error and the
// question.
TEST_F(MainWindowTest, TheSavingMessageIsClosedBeforeAnyErrorIsShown) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        // Each pass gets its own program folder. In a shared one, the "Standard.ini" saved by the
        // first pass would stand in the way of creating a folder of that name in the second.
        ProgramFolderFixture own;
        if (failing) {
            ASSERT_TRUE(QDir(own.path()).mkdir(QStringLiteral("Standard.ini")));
        }
        QStringList log;
        RecordingBusyMessage busy(log);
        onMessage = [&] { log << QStringLiteral("message: ") + messages.last(); };
        auto w = startProgram();
        // The recorder is put in place after the start, so busy messages shown while starting do
        // not enter the log.
        setProgramBusyMessage(&busy);
        // A hold left by an interrupted operation must not keep the message open.
        busy.setHoldOpen(true);
        answer = true;
        w->form1->close();
        // "show:" rather than "held:" means that the hold set above was released before the
        // message appeared, not just before it closed.
        QStringList expected = {QStringLiteral("show: Einstellungen werden gespeichert."),
                                QStringLiteral("close")};
        if (failing) {
            expected << QStringLiteral("message: Unable to write to ") +
                            programFile(QStringLiteral("Standard.ini"))
                     << QStringLiteral("message: ") + SaveFailedQuestion;
        }
        EXPECT_EQ(joined(log), joined(expected));
        EXPECT_FALSE(busy.holdOpen());
        // The program's own message form is put back while the windows still exist, because the
        // recorder is destroyed at the end of the pass and must not stay registered.
        setProgramBusyMessage(w->messageForm.get());
        // The hook refers to this pass's log and has to be removed before that log goes out of
        // scope.
        onMessage = nullptr;
    }
}

// --- Layout -----------------------------------------------------------------------

TEST(MainWindowMetricsTest, SizesScaleWithTheScreenAndRoundHalvesToEven) {
    // The values at 96 dpi are the base and the others are scaled from it. At 144 dpi the scale is
    // 1.5: the width 343 gives 514.5 and becomes 514, while the page height 305 gives 457.5 and
    // becomes 458. At 72 dpi the tab width 46 gives 34.5 and becomes 34. The font size does not
    // scale in proportion but is 8 or 9 points.
    struct Case {
        double dpi;
        int width, tabWidth, pageHeight, fontSize;
    };
    for (const Case c : {Case{96, 343, 46, 305, 8}, Case{144, 514, 69, 458, 9},
                         Case{120, 429, 58, 381, 9}, Case{72, 257, 34, 229, 8}}) {
        const MainWindowMetrics m = mainWindowMetrics(c.dpi);
        EXPECT_EQ(m.width, c.width) << c.dpi;
        EXPECT_EQ(m.tabWidth, c.tabWidth) << c.dpi;
        EXPECT_EQ(m.pageHeight, c.pageHeight) << c.dpi;
        EXPECT_EQ(m.toolBarFontSize, c.fontSize) << c.dpi;
        EXPECT_DOUBLE_EQ(m.scale, c.dpi / 96.0);
    }
    // A half goes to the even neighbour, so 0.5 and 2.5 go down while 1.5 goes up, and negative
    // values mirror this. Rounding halves upwards would give 515 for 514.5 and make the window a
    // pixel wider.
    const std::pair<double, int> rounding[] = {{0.5, 0},     {1.5, 2},    {2.5, 2}, {-0.5, 0},
                                               {-1.5, -2},   {2.4, 2},    {2.6, 3}, {-2.6, -3},
                                               {457.5, 458}, {514.5, 514}};
    for (const auto& [value, rounded] : rounding)
        EXPECT_EQ(roundHalfToEven(value), rounded) << value;
}

// The page area can be hidden through the tool button or the menu entry. The two share one state,
// so the test uses them alternately and checks entry, pages, height and setting.
TEST_F(MainWindowTest, TheWindowTakesItsSizesFromTheScreenAndHidesItsPagesOnRequest) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    const MainWindowMetrics& m = f.metrics();
    auto* pages = find<QTabWidget>(&f, "PageControl1");
    auto* bar = find<QToolBar>(&f, "ToolBar1");
    // The sizes for the screen are the least; where the pages' controls need more, the
    // window grows rather than squeezing them.
    EXPECT_GE(f.width(), m.width);
    EXPECT_GE(pages->height(), m.pageHeight);
    // The minimum size hint is what the layout of the pages asks for; going below it would cut off
    // controls.
    EXPECT_GE(pages->width(), pages->minimumSizeHint().width());
    EXPECT_GE(pages->height(), pages->minimumSizeHint().height());
    // Every tab at least as wide as the screen's tab width; "&Text" needs no more.
    for (int i = 0; i < pages->count(); ++i)
        EXPECT_GE(pages->tabBar()->tabRect(i).width(), m.tabWidth) << i;
    EXPECT_EQ(pages->tabBar()->tabRect(1).width(), m.tabWidth);
    EXPECT_EQ(bar->font().pointSize(), m.toolBarFontSize);
    const int withPages = f.height();
    const int pageHeight = pages->height();
    // The bars' own size hints give the height the window should keep without pages. The exact
    // sums here and after hiding rule out a leftover gap.
    const int barsOnly = f.menuBar()->sizeHint().height() + bar->sizeHint().height();
    EXPECT_EQ(withPages, barsOnly + pageHeight);

    auto* entry = find<QAction>(&f, "Einstellungen1");
    f.ShowSettingsClick(); // the tool button
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(pages->isVisible());
    EXPECT_EQ(f.height(), barsOnly);
    EXPECT_FALSE(f.value(setting(MainWindowSection, "showsettings")).toBool());
    entry->trigger(); // the menu entry
    EXPECT_TRUE(entry->isChecked());
    EXPECT_TRUE(pages->isVisible());
    // The pages have to return at their former height. Otherwise the window would change size a
    // little with each hiding and showing.
    EXPECT_EQ(pages->height(), pageHeight);
    EXPECT_EQ(f.height(), withPages);
    // The pages are hidden once more so that the close writes 0, a value that differs from the
    // state of a first start.
    f.ShowSettingsClick();
    ASSERT_TRUE(f.close());
    // The windows are destroyed before the file is read and before the second program is built, so
    // the two do not exist side by side.
    w.reset();
    IniFile ini(standardIni());
    EXPECT_EQ(ini.value(QStringLiteral("MainWindow Section"), QStringLiteral("showsettings")),
              QStringLiteral("0"));

    // A configuration with the pages hidden starts with them hidden.
    w = startProgram();
    EXPECT_FALSE(find<QAction>(w->form1.get(), "Einstellungen1")->isChecked());
    EXPECT_FALSE(find<QTabWidget>(w->form1.get(), "PageControl1")->isVisible());
}

// The states are those of a fresh start without a picture. Entries that need an open picture, such
// as saving and inserting the watermark, are therefore disabled.
TEST_F(MainWindowTest, MenuEntriesHaveTheirCaptionsShortcutsAndStates) {
    auto w = startProgram();
    struct Entry {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
        bool checked;
    };
    // Empty braces stand for an empty key sequence, so these entries are also checked for having
    // no shortcut. "Einstellungen1" is the one checked entry, because the pages are showing while
    // the preview is not.
    const Entry entries[] = {
        {"Bildoeffnen1", "Bild öffnen", QKeySequence(QStringLiteral("Ctrl+O")), true, false},
        {"Schlieen1", "Bildfenster schließen", {}, false, false},
        {"Speichern1", "Bild speichern", QKeySequence(QStringLiteral("Ctrl+S")), false, false},
        {"Speichernunter1", "Bild speichern unter", {}, false, false},
        {"Einstellungenladen1", "Konfiguration &laden", {}, true, false},
        {"Einstellungenspeichern1", "&Konfiguration speichern", {}, true, false},
        {"Einstellungenspeichernunter1", "Konfiguration &speichern unter", {}, true, false},
        {"Beenden1", "Beenden", QKeySequence(QStringLiteral("Shift+Ctrl+X")), true, false},
        {"CreateWatermark1", "in aktuelles Bild einfügen", QKeySequence(QStringLiteral("Ctrl+E")),
         false, false},
        {"Wizard1", "vollautomatisch in &Gruppe von Bildern einfügen",
         QKeySequence(QStringLiteral("Ctrl+G")), true, false},
        {"Einstellungen1", "Einstellungen", {}, true, true},
        {"Bildvorschau1", "Bildvorschau", {}, true, false},
        {"Hilfe2", "Hilfe", QKeySequence(QStringLiteral("F1")), true, false},
        {"Programminfo1", "&Programminfo", {}, true, false},
    };
    for (const Entry& e : entries) {
        auto* a = find<QAction>(w->form1.get(), e.name);
        // The captions contain umlauts and are stored as UTF-8 bytes, so they have to be converted
        // as such before comparing.
        EXPECT_EQ(a->text(), QString::fromUtf8(e.caption)) << e.name;
        EXPECT_EQ(a->shortcut(), e.shortcut) << e.name;
        EXPECT_EQ(a->isEnabled(), e.enabled) << e.name;
        EXPECT_EQ(a->isChecked(), e.checked) << e.name;
    }
    QStringList menus;
    for (QAction* a : w->form1->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(joined(menus), "&Datei\n&Wasserzeichen\n&Ansicht\n&Hilfe");
    // The recent-file submenus go before these entries.
    EXPECT_EQ(w->form1->recentPicturesAnchor()->objectName(), QStringLiteral("Schlieen1"));
    EXPECT_EQ(w->form1->recentConfigurationsAnchor()->objectName(),
              QStringLiteral("Einstellungenspeichern1"));
}

TEST_F(MainWindowTest, ToolBarButtonsAreFlatWithCaptionsUnderTheirPictures) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    struct Button {
        const char* name;
        const char* caption;
        bool enabled;
    };
    // Without a picture there is nothing to insert into or undo, so those two buttons are
    // disabled. The last button has neither caption nor function at this point.
    const Button buttons[] = {{"ToolButton1", "Öffnen", true},
                              {"ToolButton2", "Einfügen", false},
                              {"ToolButton3", "Rückgängig", false},
                              {"ToolButton4", "Einstellungen", true},
                              {"ToolButton5", "", false}};
    // Starting at -1 lets the first button sit at 0. From then on each has to lie to the right of
    // the one before, which checks the order in the bar.
    int previousX = -1;
    for (const Button& b : buttons) {
        auto* button = find<QToolButton>(&f, b.name);
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption)) << b.name;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.name;
        EXPECT_EQ(button->height(), 37) << b.name;
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << b.name;
        EXPECT_GT(button->x(), previousX) << b.name;
        previousX = button->x();
    }
    auto* open = find<QToolButton>(&f, "ToolButton1");
    // In this mode a click on the button opens a picture, while the arrow beside it drops down the
    // list of recent pictures.
    EXPECT_EQ(open->popupMode(), QToolButton::MenuButtonPopup);
    ASSERT_NE(open->menu(), nullptr);
    // With no recent pictures the menu is not left empty but holds a single placeholder, so the
    // arrow still has something to show.
    ASSERT_EQ(open->menu()->actions().size(), 1);
    EXPECT_EQ(open->menu()->actions().first()->text(), QStringLiteral("<kein Eintrag>"));
}

// The help context is a dynamic property on the objects, not a member of a class. That is why the
// lookup works on plain QObject and covers pages, groups, buttons and menus alike.
TEST_F(MainWindowTest, ControlsCarryTheirHelpContexts) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    const std::pair<const char*, int> contexts[] = {
        {"Form1", 1},
        {"PageControl1", 2},
        {"TabSheet1", 4},
        {"TabSheet2", 11},
        {"TabSheet3", 12},
        {"TabSheet4", 65},
        {"TabSheet5", 65},
        {"TabSheet6", 12},
        {"ShowText", 10},
        {"ShowPic", 10},
        {"GroupBox5", 13},
        {"GroupBox6", 13},
        {"autosave", 60},
        {"saveAsOrg", 60},
        {"saveAs", 60},
        {"useOrgFilename", 60},
        {"setPrefix", 60},
        {"UserPrefix", 60},
        {"preserveIPTC", 60},
        {"createThumbnails", 60},
        {"Button2", 60},
        {"useOutputPath", 60},
        {"OutputPath", 60},
        {"stayOnTop", 50},
        {"saveProgSettings", 50},
        {"showHints", 50},
        {"mrumaxPic", 50},
        {"mrumaxConf", 50},
        {"Datei1", 5},
        {"Wasserzeichen1", 6},
        {"Ansicht1", 7},
        {"Hilfe1", 8},
    };
    for (const auto& [name, context] : contexts) {
        // The window is handled separately because a search among its children would not find the
        // window itself.
        const QObject* object = QLatin1String(name) == QLatin1String("Form1")
                                    ? static_cast<QObject*>(&f)
                                    : find<QObject>(&f, name);
        EXPECT_EQ(object->property("helpContext").toInt(), context) << name;
    }
    // A property that was not set would also read as 0 with toInt(). Testing isValid() tells a
    // missing context from one that is 0.
    for (const char* name : {"SpeedButton2", "Outputformat"})
        EXPECT_FALSE(find<QObject>(&f, name)->property("helpContext").isValid()) << name;
    // The output page's own switch beside the historic ones.
    EXPECT_EQ(find<QObject>(&f, "removeGPS")->property("helpContext").toInt(), 60);
}

// --- Commands -------------------------------------------------------------------------

TEST_F(MainWindowTest, TheBatchWizardRunsOnceAtATimeFromTheProgramFolder) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    // The current folder belongs to the whole process and the wizard run changes it, so it is
    // noted here and put back at the end for the tests that follow.
    const QString before = QDir::currentPath();
    int finished = 0;
    // The count shows how often the dialog really ran: had the second call opened it again, there
    // would be a second finish.
    QObject::connect(w->convertWizard.get(), &QDialog::finished, [&] { ++finished; });
    bool runningInside = false;
    QString folderInside;
    // Wizard1Click() does not return until the wizard closes. The timer fires inside the wizard's
    // own event loop, which is the one place where the running state can be observed.
    QTimer::singleShot(0, &f, [&] {
        runningInside = f.batchRunning();
        folderInside = QDir::currentPath();
        // Should the flag fail, this closes the second wizard instead of hanging.
        QTimer::singleShot(500, &f, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        // This call comes while the first is still active and has to return at once without
        // opening anything. The reject() after it then ends the first run.
        f.Wizard1Click();
        w->convertWizard->reject();
    });
    f.Wizard1Click();
    EXPECT_TRUE(runningInside);
    // The canonical paths resolve symbolic links, so a temporary folder reached through a link
    // does not count as a different one.
    EXPECT_EQ(QFileInfo(folderInside).canonicalFilePath(),
              QFileInfo(programFolder()).canonicalFilePath());
    EXPECT_EQ(finished, 1);
    // The flag has to be cleared after a cancelled run as well, or the wizard could not be started
    // again.
    EXPECT_FALSE(f.batchRunning());
    QDir::setCurrent(before);
}

TEST_F(MainWindowTest, DialogCommandsShowTheirWindowsModally) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    struct Case {
        std::function<void()> command;
        QWidget* window;
    };
    // The commands go through the real menu entry and buttons, so the test covers their
    // connections as well as the dialogs.
    const Case cases[] = {
        {[&] { find<QAction>(&f, "Programminfo1")->trigger(); }, w->aboutBox.get()},
        {[&] { find<QAbstractButton>(&f, "ksoOfficeButton1")->click(); }, w->jpegOptionen.get()},
        {[&] { find<QAbstractButton>(&f, "Button2")->click(); }, w->thumbnailOptions.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->metaObject()->className());
        QWidget* modal = nullptr;
        // The command blocks while its dialog is open, so the look at the modal window is queued
        // beforehand. Closing the dialog there lets the command return.
        QTimer::singleShot(0, &f, [&] {
            modal = QApplication::activeModalWidget();
            if (modal)
                modal->close();
        });
        c.command();
        // If the command showed its window without making it modal, the pointer would stay null or
        // name another window, and this would fail.
        EXPECT_EQ(modal, c.window);
        EXPECT_FALSE(c.window->isVisible());
    }
}

TEST_F(MainWindowTest, ActivatingTheMainWindowDuringABatchRunMovesTheFocusToTheProgress) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    f.activateWindow();
    QCoreApplication::processEvents();
    // This has to hold first: if the platform did not activate windows at all, the check after the
    // progress window appears would say nothing about the main window.
    ASSERT_EQ(QApplication::activeWindow(), &f);

    // Showing the progress window is enough to stand for a running batch here; no pictures are
    // converted.
    w->convertProgress->show();
    f.activateWindow();
    // Activation arrives as an event, so the change of focus to the progress window takes effect
    // while the events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), w->convertProgress.get());
    w->convertProgress->hide();
}

TEST_F(MainWindowTest, TheViewEntryShowsAndClosesThePreview) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    auto* entry = find<QAction>(&f, "Bildvorschau1");
    // The one entry works in both directions: the first trigger opens the preview, the second
    // closes it and the third opens it again. The preview is thus open when the main window
    // closes.
    entry->trigger();
    EXPECT_TRUE(w->form2->isVisible());
    entry->trigger();
    EXPECT_FALSE(w->form2->isVisible());
    entry->trigger();
    ASSERT_TRUE(w->form2->isVisible());
    // Closing the main window closes the preview too.
    ASSERT_TRUE(f.close());
    EXPECT_FALSE(w->form2->isVisible());
}

} // namespace
