// The main window: its settings on the pages, the handlers of the pages, the
// menu and tool bar, the configuration load and the exit.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDialog>
#include <QImage>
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
#include <QtTest/QTest>

#include "TestSupport.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/MainWindowMetrics.h"
#include "app/ui/MessageFormMain.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/BusyMessage.h"
#include "core/ColourValues.h"
#include "core/Error.h"
#include "core/Rounding.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "settings/ui/UpDown.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::readBytes;
using tessarin::test::writeBytes;

namespace {

const QString MissingGraphic =
    QStringLiteral("Bilddatei für Grafikwasserzeichen nicht gefunden, Einstellung wird gelöscht!");
const QString SaveFailedQuestion = QStringLiteral(
    "Die Einstellungen konnten nicht gespeichert werden. Programm trotzdem beenden?");

std::string str(const QString& s) {
    return s.toStdString();
}
std::string joined(const QStringList& lines) {
    return str(lines.join(QLatin1Char('\n')));
}

// The section's lines as "key=value", in file order.
QStringList sectionLines(const QString& path, const char* section) {
    QStringList lines;
    for (const auto& [key, value] : IniFile(path).sectionEntries(QLatin1String(section)))
        lines << key + QLatin1Char('=') + value;
    return lines;
}

QString settingsValue(const QString& path, const char* key) {
    return IniFile(path)
        .value(QStringLiteral("Settings"), QLatin1String(key))
        .value_or(QStringLiteral("<missing>"));
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBoxHandler([this](QWidget*, MessageKind kind, const QString& text) {
            messages << text;
            kinds.push_back(kind);
            if (onMessage)
                onMessage();
            return answer;
        });
    }
    void TearDown() override {
        setMessageBoxHandler({});
        setHintsShown(true);
    }

    // Creates the windows and ends the start screen, which shows the main window.
    std::unique_ptr<TessarinWindows> startProgram() {
        auto windows = std::make_unique<TessarinWindows>();
        windows->startform->end();
        return windows;
    }

    QString standardIni() const { return folder.file(QStringLiteral("Standard.ini")); }

    ProgramFolderFixture folder;
    QStringList messages;
    std::vector<MessageKind> kinds;
    std::function<void()> onMessage;
    bool answer = true;
};

// --- Start and the defaults -----------------------------------------------------

TEST_F(MainWindowTest, FirstStartWithoutSettingsFileShowsTheDefaults) {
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
    EXPECT_FALSE(find<QLineEdit>(&f, "UserPrefix")->isEnabled());
    EXPECT_EQ(find<QLineEdit>(&f, "UserPrefix")->text(), QStringLiteral("%datei%_prot"));
    // Thumbnails on.
    EXPECT_TRUE(find<QCheckBox>(&f, "createThumbnails")->isChecked());
    // A black frame 2 pixels wide.
    EXPECT_TRUE(find<QCheckBox>(&f, "doCreateFrame")->isChecked());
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
    for (const char* name : {"TextLeftTop", "PicLeftBottom"}) {
        EXPECT_TRUE(find<QToolButton>(&f, name)->isChecked()) << name;
        EXPECT_FALSE(find<QToolButton>(&f, name)->icon().isNull()) << name;
    }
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
    EXPECT_FALSE(find<QLineEdit>(&f, "OutputPath")->isEnabled());
    EXPECT_FALSE(find<QLineEdit>(&f, "Transparentcolor")->isEnabled());
    EXPECT_EQ(f.lastPictureFolder(), programFolder());
    EXPECT_EQ(f.watermarkPicPath(), QString());
    EXPECT_TRUE(f.recentPictures().entries().isEmpty());
    EXPECT_EQ(f.recentConfigurations().entries(), QStringList{QStringLiteral("Standard.ini")});
    EXPECT_EQ(find<QTabWidget>(&f, "PageControl1")->currentIndex(), 0);
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
}

TEST_F(MainWindowTest, ExitWritesTheSettingsAndTheRecentListsIntoStandardIni) {
    {
        auto w = startProgram();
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
    EXPECT_EQ(settingsValue(standardIni(), "saveformat"), QStringLiteral("1"));
    EXPECT_EQ(settingsValue(standardIni(), "text"),
              QStringLiteral("%(c)% 2003 by Mustermann*lbreak*"));
    EXPECT_EQ(settingsValue(standardIni(), "font.color"), QStringLiteral("255"));
    EXPECT_EQ(settingsValue(standardIni(), "frameborder"), QStringLiteral("2"));
    EXPECT_EQ(settingsValue(standardIni(), "showtext"), QStringLiteral("1"));
    EXPECT_TRUE(sectionLines(standardIni(), "MRU Pics").isEmpty());
    EXPECT_EQ(joined(sectionLines(standardIni(), "MRU Config")), "F0=Standard.ini");
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
}

// Everything but the save switch and the recent-file lists, which the program
// writes whatever the switch says.
QStringList withoutSwitchAndRecentLists(const QByteArray& bytes) {
    QStringList kept;
    bool inRecentList = false;
    for (const QString& line : QString::fromLatin1(bytes).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1Char('[')))
            inRecentList =
                line == QLatin1String("[MRU Pics]") || line == QLatin1String("[MRU Config]");
        if (inRecentList || line.startsWith(QLatin1String("savesettings=")))
            continue;
        kept << line;
    }
    return kept;
}

TEST_F(MainWindowTest, ExitWithTheSaveSwitchOffWritesOnlyTheSwitch) {
    {
        auto w = startProgram();
        w->form1->setRunningNumber(7);
        ASSERT_TRUE(w->form1->close());
    }
    const QByteArray before = readBytes(standardIni());
    ASSERT_EQ(settingsValue(standardIni(), "lfdnr"), QStringLiteral("7"));
    {
        auto w = startProgram();
        TForm1& f = *w->form1;
        EXPECT_EQ(f.runningNumber(), 7);
        find<QCheckBox>(&f, "saveProgSettings")->setChecked(false);
        f.setRunningNumber(99);
        find<QToolButton>(&f, "TextCentered")->click();
        find<QPlainTextEdit>(&f, "CopyRight")->setPlainText(QStringLiteral("anders"));
        ASSERT_TRUE(f.close());
    }
    const QByteArray after = readBytes(standardIni());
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

TEST_F(MainWindowTest, ExitSavesIntoTheConfigurationInUseAndTheNextStartLoadsStandardIni) {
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
        EXPECT_EQ(f.recentConfigurations().entries(),
                  (QStringList{QStringLiteral("Standard.ini"), QStringLiteral("Other.ini")}));
        f.setRunningNumber(41);
        ASSERT_TRUE(f.close());
    }
    const QString other = folder.file(QStringLiteral("Other.ini"));
    EXPECT_EQ(settingsValue(other, "lfdnr"), QStringLiteral("41"));
    EXPECT_TRUE(IniFile(other).hasSection(QStringLiteral("MainWindow Section")));
    EXPECT_EQ(IniFile(other).value(QStringLiteral("Wizard Section"), QStringLiteral("searchpath")),
              QStringLiteral("/bilder"));
    EXPECT_FALSE(IniFile(other).hasSection(QStringLiteral("MRU Config")));
    // "Standard.ini" got only the recent-file lists.
    EXPECT_FALSE(IniFile(standardIni()).hasSection(QStringLiteral("Settings")));
    EXPECT_EQ(joined(sectionLines(standardIni(), "MRU Config")), "F0=Standard.ini\nF1=Other.ini");
    {
        auto w = startProgram();
        EXPECT_EQ(w->form1->configurationName(), QStringLiteral("Standard.ini"));
        EXPECT_EQ(w->form1->runningNumber(), 0);
    }
}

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
        messages.clear();
        auto w = startProgram();
        TForm1& f = *w->form1;
        find<QCheckBox>(&f, "saveProgSettings")->setChecked(c.saveSwitch);
        answer = c.endAnyway;
        EXPECT_EQ(f.close(), c.endAnyway);
        const QStringList expected = {QStringLiteral("Unable to write to ") +
                                          programFile(QStringLiteral("Standard.ini")),
                                      SaveFailedQuestion};
        EXPECT_EQ(joined(messages), joined(expected));
        EXPECT_EQ(kinds.at(kinds.size() - 2), MessageKind::Error);
        EXPECT_EQ(kinds.back(), MessageKind::Question);
        EXPECT_EQ(f.isVisible(), !c.endAnyway);
        EXPECT_FALSE(w->messageForm->isVisible());
        EXPECT_FALSE(w->messageForm->holdOpen());
    }
}

// A busy message that records what is asked of it.
class RecordingBusyMessage : public BusyMessage {
public:
    explicit RecordingBusyMessage(QStringList& log) : m_log(log) {}
    void ShowBusyMessage(const QString& text) override {
        m_log << (m_hold ? QStringLiteral("held: ") : QStringLiteral("show: ")) + text;
    }
    void closeBusyMessage() override {
        m_log << (m_hold ? QStringLiteral("close refused") : QStringLiteral("close"));
    }
    bool holdOpen() const override { return m_hold; }
    void setHoldOpen(bool hold) override { m_hold = hold; }

private:
    QStringList& m_log;
    bool m_hold = false;
};

TEST_F(MainWindowTest, TheSavingMessageIsClosedBeforeAnyErrorIsShown) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        ProgramFolderFixture own;
        if (failing) {
            ASSERT_TRUE(QDir(own.path()).mkdir(QStringLiteral("Standard.ini")));
        }
        QStringList log;
        RecordingBusyMessage busy(log);
        onMessage = [&] { log << QStringLiteral("message: ") + messages.last(); };
        auto w = startProgram();
        setProgramBusyMessage(&busy);
        // A hold left by an interrupted operation must not keep the message open.
        busy.setHoldOpen(true);
        answer = true;
        w->form1->close();
        QStringList expected = {QStringLiteral("show: Einstellungen werden gespeichert."),
                                QStringLiteral("close")};
        if (failing) {
            expected << QStringLiteral("message: Unable to write to ") +
                            programFile(QStringLiteral("Standard.ini"))
                     << QStringLiteral("message: ") + SaveFailedQuestion;
        }
        EXPECT_EQ(joined(log), joined(expected));
        EXPECT_FALSE(busy.holdOpen());
        setProgramBusyMessage(w->messageForm.get());
        onMessage = nullptr;
    }
}

// --- Layout -----------------------------------------------------------------------

TEST(MainWindowMetricsTest, SizesScaleWithTheScreenAndRoundHalvesToEven) {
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
    const std::pair<double, int> rounding[] = {{0.5, 0},     {1.5, 2},    {2.5, 2}, {-0.5, 0},
                                               {-1.5, -2},   {2.4, 2},    {2.6, 3}, {-2.6, -3},
                                               {457.5, 458}, {514.5, 514}};
    for (const auto& [value, rounded] : rounding)
        EXPECT_EQ(roundHalfToEven(value), rounded) << value;
}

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
    EXPECT_GE(pages->width(), pages->minimumSizeHint().width());
    EXPECT_GE(pages->height(), pages->minimumSizeHint().height());
    // Every tab at least as wide as the screen's tab width; "&Text" needs no more.
    for (int i = 0; i < pages->count(); ++i)
        EXPECT_GE(pages->tabBar()->tabRect(i).width(), m.tabWidth) << i;
    EXPECT_EQ(pages->tabBar()->tabRect(1).width(), m.tabWidth);
    EXPECT_EQ(bar->font().pointSize(), m.toolBarFontSize);
    const int withPages = f.height();
    const int pageHeight = pages->height();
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
    EXPECT_EQ(pages->height(), pageHeight);
    EXPECT_EQ(f.height(), withPages);
    f.ShowSettingsClick();
    ASSERT_TRUE(f.close());
    w.reset();
    IniFile ini(standardIni());
    EXPECT_EQ(ini.value(QStringLiteral("MainWindow Section"), QStringLiteral("showsettings")),
              QStringLiteral("0"));

    // A configuration with the pages hidden starts with them hidden.
    w = startProgram();
    EXPECT_FALSE(find<QAction>(w->form1.get(), "Einstellungen1")->isChecked());
    EXPECT_FALSE(find<QTabWidget>(w->form1.get(), "PageControl1")->isVisible());
}

TEST_F(MainWindowTest, MenuEntriesHaveTheirCaptionsShortcutsAndStates) {
    auto w = startProgram();
    struct Entry {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
        bool checked;
    };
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
    const Button buttons[] = {{"ToolButton1", "Öffnen", true},
                              {"ToolButton2", "Einfügen", false},
                              {"ToolButton3", "Rückgängig", false},
                              {"ToolButton4", "Einstellungen", true},
                              {"ToolButton5", "", false}};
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
    EXPECT_EQ(open->popupMode(), QToolButton::MenuButtonPopup);
    ASSERT_NE(open->menu(), nullptr);
    ASSERT_EQ(open->menu()->actions().size(), 1);
    EXPECT_EQ(open->menu()->actions().first()->text(), QStringLiteral("<kein Eintrag>"));
}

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
        const QObject* object = QLatin1String(name) == QLatin1String("Form1")
                                    ? static_cast<QObject*>(&f)
                                    : find<QObject>(&f, name);
        EXPECT_EQ(object->property("helpContext").toInt(), context) << name;
    }
    for (const char* name : {"SpeedButton2", "Outputformat"})
        EXPECT_FALSE(find<QObject>(&f, name)->property("helpContext").isValid()) << name;
    // The output page's own switch beside the historic ones.
    EXPECT_EQ(find<QObject>(&f, "removeGPS")->property("helpContext").toInt(), 60);
}

// --- Settings and their controls -----------------------------------------------

TEST_F(MainWindowTest, EveryKeyHasItsControlAndTakesItsDefault) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    std::vector<const SettingKey*> keys;
    for (const SettingKey& k : settingsTable()) {
        // Window positions and sizes belong to the windows' own geometry.
        const bool windowSection = qstrcmp(k.section, SettingsSection) != 0;
        if (!windowSection || !qstrcmp(k.key, "showsettings") || !qstrcmp(k.key, "strech") ||
            !qstrcmp(k.key, "zoomfaktor"))
            keys.push_back(&k);
    }
    for (const SettingKey& k : wizardTable())
        keys.push_back(&k);
    for (const SettingKey* k : keys) {
        SCOPED_TRACE(str(k->name()));
        f.setValue(*k, k->defaultValue);
        const QVariant v = f.value(*k);
        EXPECT_EQ(v.typeId(), k->defaultValue.typeId());
        EXPECT_EQ(settingText(*k, v), settingText(*k, k->defaultValue));
    }
}

TEST_F(MainWindowTest, KeysOfOtherWindowsAreHeldByThoseWindows) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    struct Case {
        const SettingKey& key;
        QVariant value;
        tessarin::WatermarkSettings* owner;
    };
    const Case cases[] = {
        {setting("jpegcomression"), 55, w.jpegOptionen.get()},
        {setting("jpeggrayscale"), true, w.jpegOptionen.get()},
        {setting("thumb.width"), QStringLiteral("321"), w.thumbnailOptions.get()},
        {setting(PreviewWindowSection, "zoomfaktor"), 42, w.form2.get()},
        {setting(VerifyWindowSection, "width"), 333, w.verifyFiles.get()},
        {setting(WizardSection, "newfilename"), QStringLiteral("%DATEI%_x"), w.convertWizard.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.key.name()));
        f.setValue(c.key, c.value);
        EXPECT_EQ(c.owner->value(c.key), c.value);
        EXPECT_EQ(f.value(c.key), c.value);
    }
}

// The lossless JPEG switch shows on the output page and in the JPEG dialog; both are one
// setting, whichever is clicked.
TEST_F(MainWindowTest, LosslessSwitchOfOutputPageAndJpegDialogAreOne) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    auto* onPage = f.findChild<QCheckBox*>(QStringLiteral("JpegLossless"));
    ASSERT_NE(onPage, nullptr);
    QCheckBox* inDialog = w.jpegOptionen->losslessSwitch();
    EXPECT_EQ(inDialog->text(), QStringLiteral("verlustfrei außerhalb des Wasserzeichens"));
    EXPECT_EQ(onPage->text(), inDialog->text());
    EXPECT_FALSE(f.boolean("jpeg.lossless"));
    EXPECT_FALSE(inDialog->isChecked());
    inDialog->click();
    EXPECT_TRUE(onPage->isChecked());
    EXPECT_TRUE(f.boolean("jpeg.lossless"));
    onPage->click();
    EXPECT_FALSE(inDialog->isChecked());
    EXPECT_FALSE(f.boolean("jpeg.lossless"));
    f.setValue(setting("jpeg.lossless"), true);
    EXPECT_TRUE(inDialog->isChecked());
}

TEST_F(MainWindowTest, RadioGroupsFollowTheSameRulesAsMemorySettings) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    MemorySettings memory;
    const std::pair<const char*, bool> steps[] = {
        {"saveas", false},
        {"saveasorg", true},
        {"saveas", false},
        {"saveasorg", false},
        {"saveas", true},
        {"useuserprefix", true},
        {"useuserprefix", false},
        {"useorgfilename", true},
        {"adjustwatermarkSizeProp", false},
        {"adjustwatermarkSizeProp", true},
    };
    const char* observed[] = {"saveas", "saveasorg", "useorgfilename", "useuserprefix",
                              "adjustwatermarkSizeProp"};
    for (const auto& [key, on] : steps) {
        SCOPED_TRACE(testing::Message() << key << " " << on);
        f.setValue(setting(key), on);
        memory.setValue(setting(key), on);
        for (const char* o : observed)
            EXPECT_EQ(f.boolean(o), memory.boolean(o)) << o;
    }
    EXPECT_TRUE(find<QRadioButton>(&f, "saveAs")->isChecked());
    EXPECT_TRUE(find<QRadioButton>(&f, "useOrgFilename")->isChecked());
    f.setValue(setting("adjustwatermarkSizeProp"), false);
    EXPECT_TRUE(find<QRadioButton>(&f, "NotProportionalWatermark")->isChecked());
}

TEST_F(MainWindowTest, AnOddFileReadIntoTheWindowAndIntoMemoryWritesTheSameSettings) {
    const QString odd = folder.file(QStringLiteral("Odd.ini"));
    writeBytes(odd, "[Settings]\r\n"
                    "alwaysontop=7\r\n"
                    "savesettings=nein\r\n"
                    "showhints=1\r\n"
                    "saveas=0\r\n"
                    "saveasorg=0\r\n"
                    "saveformat=9\r\n"
                    "useorgfilename=0\r\n"
                    "useuserprefix=1\r\n"
                    "newprotectedname=  %DATEI% mit Blanks  \r\n"
                    "useoutputpath=1\r\n"
                    "outputpath=\r\n"
                    "transparentcolor=-1\r\n"
                    "transparentcolorV=$FF00\r\n"
                    "stretchfilter=-3\r\n"
                    "adjustwatermarkSizeProp=0\r\n"
                    "lfdnr=0x10\r\n"
                    "frameborder=abc\r\n"
                    "framecolor=1193046\r\n"
                    "pngfilter=0\r\n"
                    "jpegcomment=\r\n"
                    "jpegcomression=0\r\n"
                    "mrumax.pic=42\r\n"
                    "mrumax.conf=-1\r\n"
                    "thumb.width=breit\r\n"
                    "text=a*lbreak* *lbreak*\r\n"
                    "font.name=Keine Schrift\r\n"
                    "font.color=16711680\r\n"
                    "font.size=0\r\n"
                    "font.style.bold=1\r\n"
                    "font.style.strikeout=2\r\n"
                    "textleft.top=0\r\n"
                    "text.center=1\r\n"
                    "texttop.add=abc\r\n"
                    "textbottom.add=5000\r\n"
                    "textright.add=-5\r\n"
                    "textleft.add=$10\r\n"
                    "texttransparency=300\r\n"
                    "picfile.name=\r\n"
                    "pictop.add= 12 \r\n"
                    "pictransparency=-20\r\n");
    TessarinWindows w;
    TForm1& f = *w.form1;
    MemorySettings memory;
    for (WatermarkSettings* s :
         {static_cast<WatermarkSettings*>(&f), static_cast<WatermarkSettings*>(&memory)}) {
        ReadSettings(odd, *s);
        ReadAlwaysOnTop(odd, *s);
    }
    const QString fromWindow = folder.file(QStringLiteral("window.ini"));
    const QString fromMemory = folder.file(QStringLiteral("memory.ini"));
    WriteSettings(fromWindow, f);
    WriteSettings(fromMemory, memory);
    const QStringList written = sectionLines(fromWindow, "Settings");
    EXPECT_EQ(joined(written), joined(sectionLines(fromMemory, "Settings")));
    // A few that the controls had to bring into shape.
    for (const char* line :
         {"saveformat=6", "frameborder=0", "texttop.add=0", "textbottom.add=1000",
          "texttransparency=255", "pictransparency=0", "pictop.add=12", "lfdnr=16", "mrumax.pic=10",
          "text=a*lbreak*", "jpegcomment=", "useuserprefix=1", "useorgfilename=0", "saveas=1",
          "font.size=0", "framecolor=1193046", "transparentcolor=-1"})
        EXPECT_TRUE(written.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(find<QLineEdit>(&f, "UserPrefix")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(&f, "OutputPath")->isEnabled());
    EXPECT_EQ(find<QLineEdit>(&f, "TextaddTop")->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QLineEdit>(&f, "TextaddBottom")->text(), QStringLiteral("1000"));
    EXPECT_EQ(find<QLineEdit>(&f, "FrameWidth")->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QComboBox>(&f, "PNGFilter")->currentText(), QStringLiteral("keiner"));
    EXPECT_TRUE(f.textFont().bold());
    EXPECT_TRUE(f.textFont().strikeOut());
    EXPECT_FALSE(f.textFont().italic());
    EXPECT_EQ(f.textColor(), QColor(0, 0, 255));
    EXPECT_EQ(find<QLabel>(&f, "Label2")->text(), QStringLiteral("Keine Schrift, 0"));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(MainWindowTest, FontStylesAreExactlyTheFlagsOfTheLastConfiguration) {
    writeBytes(folder.file(QStringLiteral("A.ini")),
               "[Settings]\r\nfont.style.bold=1\r\nfont.style.italic=1\r\n");
    writeBytes(folder.file(QStringLiteral("B.ini")), "[Settings]\r\nfont.style.italic=1\r\n");
    auto w = startProgram();
    TForm1& f = *w->form1;
    f.LoadConfiguration(QStringLiteral("A.ini"));
    EXPECT_TRUE(f.textFont().bold());
    EXPECT_TRUE(f.textFont().italic());
    f.LoadConfiguration(QStringLiteral("B.ini"));
    EXPECT_FALSE(f.textFont().bold());
    EXPECT_TRUE(f.textFont().italic());
}

// --- Page handlers ------------------------------------------------------------------

TEST_F(MainWindowTest, MarginAndFrameFieldsShowOnlyNumbersTheirSpinsCanHold) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    struct Field {
        const char* field;
        const char* spin;
        const char* key;
    };
    const Field fields[] = {
        {"TextaddTop", "TxtTop", "texttop.add"},
        {"TextaddBottom", "TxtBottom", "textbottom.add"},
        {"TextaddRight", "TxtRight", "textright.add"},
        {"TextaddLeft", "TxtLeft", "textleft.add"},
        {"PicAddTop", "PicTop", "pictop.add"},
        {"PicAddBottom", "PicBottom", "picbottom.add"},
        {"PicAddRight", "PicRight", "picright.add"},
        {"PicAddLeft", "PicLeft", "picleft.add"},
        {"FrameWidth", "UpDown1", "frameborder"},
    };
    struct Input {
        const char* typed;
        int value;
    };
    const Input inputs[] = {{"abc", 0}, {"5000", 1000}, {"-5", 0}, {"17", 17},
                            {"", 0},    {"1000", 1000}, {"7x", 0}, {"99999999999", 0}};
    for (const Field& fd : fields) {
        auto* field = find<QLineEdit>(&f, fd.field);
        auto* spin = find<UpDown>(&f, fd.spin);
        for (const Input& in : inputs) {
            SCOPED_TRACE(testing::Message() << fd.field << " <- " << in.typed);
            field->setText(QString::fromLatin1(in.typed));
            EXPECT_EQ(field->text(), QString::number(in.value));
            EXPECT_EQ(spin->position(), in.value);
            EXPECT_EQ(settingText(setting(fd.key), f.value(setting(fd.key))),
                      QString::number(in.value));
        }
    }
    // Typed by the user, key by key: the letter turns the field into "0".
    auto* top = find<QLineEdit>(&f, "TextaddTop");
    top->clear();
    QTest::keyClicks(top, QStringLiteral("12"));
    EXPECT_EQ(top->text(), QStringLiteral("12"));
    QTest::keyClicks(top, QStringLiteral("a"));
    EXPECT_EQ(top->text(), QStringLiteral("0"));
    // The arrows step within the range and write into the field.
    auto* spin = find<UpDown>(&f, "TxtTop");
    spin->setPosition(999);
    auto arrows = spin->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    arrows[0]->click();
    arrows[0]->click();
    EXPECT_EQ(top->text(), QStringLiteral("1000"));
    arrows[1]->click();
    EXPECT_EQ(top->text(), QStringLiteral("999"));
}

TEST_F(MainWindowTest, TransparencyLabelsShowThePercentOfTheSliders) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    const std::pair<int, int> cases[] = {{0, 100},  {1, 100}, {2, 99},  {127, 50}, {128, 50},
                                         {200, 22}, {253, 1}, {254, 0}, {255, 0}};
    for (const auto& [opacity, percent] : cases) {
        SCOPED_TRACE(opacity);
        EXPECT_EQ(transparencyPercent(opacity), percent);
        find<QSlider>(&f, "TextTransparenz")->setValue(opacity);
        find<QSlider>(&f, "PicTransparenz")->setValue(opacity);
        EXPECT_EQ(find<QLabel>(&f, "TextTransparenzLabel")->text(),
                  QStringLiteral("Transparenz des Textwasserzeichens %1%").arg(percent));
        EXPECT_EQ(find<QLabel>(&f, "PicTransparenzLabel")->text(),
                  QStringLiteral("Transparenz des Grafikwasserzeichens %1%").arg(percent));
    }
}

TEST_F(MainWindowTest, AnchorsToggleOnTheirOwnAndShowTheirMarkerWhenDown) {
    {
        auto w = startProgram();
        TForm1& f = *w->form1;
        // The top left is down by default; two more make three.
        find<QToolButton>(&f, "TextCentered")->click();
        find<QToolButton>(&f, "TextRightBottom")->click();
        for (const char* name : {"TextLeftTop", "TextCentered", "TextRightBottom"})
            EXPECT_FALSE(find<QToolButton>(&f, name)->icon().isNull()) << name;
        find<QToolButton>(&f, "PicLeftBottom")->click();
        EXPECT_TRUE(find<QToolButton>(&f, "PicLeftBottom")->icon().isNull());
        // A state set from outside runs no handler: the marker waits for the redraw.
        f.setValue(setting("textmiddle.top"), true);
        EXPECT_TRUE(find<QToolButton>(&f, "TextMiddleTop")->isChecked());
        EXPECT_TRUE(find<QToolButton>(&f, "TextMiddleTop")->icon().isNull());
        f.setValue(setting("textmiddle.top"), false);
        ASSERT_TRUE(f.close());
    }
    QStringList down;
    for (const QString& line : sectionLines(standardIni(), "Settings")) {
        if ((line.startsWith(QLatin1String("text")) || line.startsWith(QLatin1String("pic"))) &&
            line.endsWith(QLatin1String("=1")) && !line.contains(QLatin1String("tile")))
            down << line;
    }
    EXPECT_EQ(joined(down), "textleft.top=1\ntextright.bottom=1\ntext.center=1");

    // A configuration with every anchor up shows no marker at all.
    writeBytes(standardIni(), "[Settings]\r\ntextleft.top=0\r\npicleft.bottom=0\r\n");
    auto w = startProgram();
    for (QToolButton* b : w->form1->findChildren<QToolButton*>()) {
        if (b->objectName().startsWith(QLatin1String("Text")) ||
            b->objectName().startsWith(QLatin1String("Pic"))) {
            EXPECT_FALSE(b->isChecked()) << str(b->objectName());
            EXPECT_TRUE(b->icon().isNull()) << str(b->objectName());
        }
    }
}

TEST_F(MainWindowTest, TheRunningNumberFieldTakesDigitsOnly) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    auto* field = find<QLineEdit>(&f, "LFDNRLabel");
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("4x2"));
    EXPECT_EQ(field->text(), QStringLiteral("42"));
    EXPECT_EQ(f.runningNumber(), 42);
    EXPECT_EQ(f.value(setting("lfdnr")).toInt(), 42);

    field->setText(QString());
    EXPECT_EQ(field->text(), QStringLiteral("0"));
    EXPECT_EQ(f.runningNumber(), 0);

    f.setRunningNumber(42);
    for (const char* pasted : {"12x", "99999999999"}) {
        messages.clear();
        field->setText(QLatin1String(pasted));
        EXPECT_EQ(
            joined(messages),
            str(QStringLiteral("'%1' is not a valid integer value").arg(QLatin1String(pasted))));
        EXPECT_EQ(f.runningNumber(), 42);
    }
}

TEST_F(MainWindowTest, OutputOptionsEnableTheirFieldsAndTheFolderFieldShowsItsHint) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    auto* prefix = find<QLineEdit>(&f, "UserPrefix");
    find<QRadioButton>(&f, "setPrefix")->setChecked(true);
    EXPECT_TRUE(prefix->isEnabled());
    find<QRadioButton>(&f, "useOrgFilename")->setChecked(true);
    EXPECT_FALSE(prefix->isEnabled());

    auto* path = find<QLineEdit>(&f, "OutputPath");
    auto* use = find<QCheckBox>(&f, "useOutputPath");
    use->setChecked(true);
    EXPECT_TRUE(path->isEnabled());
    use->setChecked(false);
    EXPECT_FALSE(path->isEnabled());
    use->setChecked(true);

    const QString hint = QString::fromUtf8(TForm1::OutputPathHint);
    path->clear();
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(path, &out);
    EXPECT_EQ(path->text(), hint);
    EXPECT_EQ(path->palette().color(QPalette::Text), QColor(128, 128, 128));
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(path, &in);
    EXPECT_EQ(path->text(), QString());
    EXPECT_EQ(path->palette().color(QPalette::Text), QColor(Qt::black));
    // An existing folder passes the check on leaving unchanged.
    path->setText(folder.path());
    QCoreApplication::sendEvent(path, &out);
    EXPECT_EQ(path->text(), folder.path());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindowTest, ChoicesKeepTheirTextAndTheOutputFormat) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    auto* png = find<QComboBox>(&f, "PNGFilter");
    png->setCurrentIndex(0);
    EXPECT_EQ(png->currentText(), QStringLiteral("keiner"));
    EXPECT_EQ(f.integer("pngfilter"), 0);
    const std::pair<int, const char*> formats[] = {{0, "BMP"}, {2, "JPG"}, {4, "TIF"}, {1, "GIF"}};
    for (const auto& [index, text] : formats) {
        find<QComboBox>(&f, "Outputformat")->setCurrentIndex(index);
        EXPECT_EQ(f.outputFormat(), QLatin1String(text));
        EXPECT_EQ(f.integer("saveformat"), index);
    }
}

TEST_F(MainWindowTest, ListMaximaApplyToTheRecentFileLists) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        f.recentPictures().add(QLatin1String(name));
    find<QComboBox>(&f, "mrumaxPic")->setCurrentIndex(2);
    EXPECT_EQ(f.recentPictures().entries(),
              (QStringList{QStringLiteral("c.jpg"), QStringLiteral("d.jpg")}));
    f.setValue(setting("mrumax.conf"), 0);
    EXPECT_EQ(f.recentConfigurations().maximum(), 0);
    EXPECT_EQ(find<QComboBox>(&f, "mrumaxConf")->currentIndex(), 0);
}

TEST_F(MainWindowTest, HintsCanBeSwitchedOffForTheWholeApplication) {
    writeBytes(standardIni(), "[Settings]\r\nshowhints=1\r\n");
    auto w = startProgram();
    EXPECT_FALSE(hintsShown());
    find<QCheckBox>(w->form1.get(), "showHints")->setChecked(false);
    EXPECT_TRUE(hintsShown());
    find<QCheckBox>(w->form1.get(), "showHints")->setChecked(true);
    EXPECT_FALSE(hintsShown());
}

TEST_F(MainWindowTest, TheFontDialogSetsTheTextFontAndItsLabel) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    auto* button = find<QAbstractButton>(&f, "SpeedButton1");
    const auto choose = [&](bool accept) {
        QTimer::singleShot(0, &f, [accept] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto* fonts = dialog->findChild<QFontDialog*>();
            ASSERT_NE(fonts, nullptr);
            QFont font(QStringLiteral("DejaVu Serif"));
            font.setPointSize(14);
            font.setItalic(true);
            fonts->setCurrentFont(font);
            if (accept)
                static_cast<QDialog*>(dialog)->accept();
            else
                static_cast<QDialog*>(dialog)->reject();
        });
        button->click();
    };
    choose(false);
    EXPECT_EQ(find<QLabel>(&f, "Label2")->text(), QStringLiteral("Arial, 10"));
    choose(true);
    EXPECT_EQ(find<QLabel>(&f, "Label2")->text(), QStringLiteral("DejaVu Serif, 14"));
    EXPECT_EQ(f.text("font.name"), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(f.integer("font.size"), 14);
    EXPECT_TRUE(f.boolean("font.style.italic"));
    EXPECT_EQ(f.integer("font.color"), 0x00FFFF); // the yellow of creation: colour unchanged
}

// --- Configuration load -------------------------------------------------------------

TEST_F(MainWindowTest, AMissingGraphicFileIsReportedDuringStartAndForgotten) {
    const QString missing = folder.file(QStringLiteral("fehlt.png"));
    writeBytes(standardIni(), "[Settings]\r\npicfile.name=" + missing.toUtf8() + "\r\n");
    TessarinWindows w;
    bool mainWindowVisibleAtMessage = true;
    onMessage = [&] { mainWindowVisibleAtMessage = w.form1->isVisible(); };
    w.startform->end();
    EXPECT_EQ(joined(messages), str(MissingGraphic));
    EXPECT_EQ(kinds.at(0), MessageKind::Information);
    EXPECT_FALSE(mainWindowVisibleAtMessage);
    EXPECT_TRUE(w.form1->isVisible());
    EXPECT_EQ(w.form1->picFileName(), QString());
    // No graphic file: the page keeps its built-in starting graphic.
    EXPECT_EQ(w.form1->watermarkGraphic().bitmap(), StartingGraphic());
    EXPECT_FALSE(programBusyMessage().holdOpen());
    ASSERT_TRUE(w.form1->close());
    EXPECT_EQ(settingsValue(standardIni(), "picfile.name"), QString());
}

TEST_F(MainWindowTest, AConfiguredGraphicIsLoadedIntoTheGraphicPage) {
    const QString logo = folder.file(QStringLiteral("logo.png"));
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(logo));
    writeBytes(standardIni(), "[Settings]\r\npicfile.name=" + logo.toUtf8() + "\r\n");
    auto w = startProgram();
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
    EXPECT_EQ(w->form1->picFileName(), logo);
    EXPECT_EQ(w->form1->watermarkGraphic().size(), QSize(30, 20));
    EXPECT_EQ(find<TMyImage>(w->form1.get(), "Image1")->picture().size(), QSize(30, 20));
}

TEST_F(MainWindowTest, AnUnreadableGraphicEndsTheLoadWithItsErrorAndReleasesTheHold) {
    const QString logo = folder.file(QStringLiteral("kaputt.png"));
    writeBytes(logo, "das ist kein Bild");
    writeBytes(standardIni(), "[Settings]\r\npicfile.name=" + logo.toUtf8() +
                                  "\r\ntextleft.top=0\r\ntextmiddle.top=1\r\n");
    auto w = startProgram();
    // The loader's own error text.
    QString loaderError;
    try {
        Picture picture;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        LoadPicture(logo, picture, format, metadata);
    } catch (const Error& e) {
        loaderError = e.text();
    }
    ASSERT_FALSE(loaderError.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(kinds.at(0), MessageKind::Error);
    EXPECT_EQ(messages.at(0), loaderError);
    EXPECT_TRUE(w->form1->settingsLoaded());
    EXPECT_TRUE(w->form1->isVisible());
    EXPECT_FALSE(programBusyMessage().holdOpen());
    // The file stays set: it exists, it only could not be read.
    EXPECT_EQ(w->form1->picFileName(), logo);
    EXPECT_TRUE(find<QToolButton>(w->form1.get(), "TextMiddleTop")->isChecked());
}

TEST_F(MainWindowTest, AlwaysOnTopFromTheConfigurationHoldsFromTheFirstShowing) {
    writeBytes(standardIni(), "[Settings]\r\nalwaysontop=1\r\n");
    TessarinWindows w;
    TForm1& f = *w.form1;
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w.startform->end();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto* onTop = find<QCheckBox>(&f, "stayOnTop");
    EXPECT_TRUE(onTop->isChecked());
    onTop->setChecked(false);
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.isVisible());
    onTop->setChecked(true);
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.isVisible());
}

// --- Commands -------------------------------------------------------------------------

TEST_F(MainWindowTest, TheBatchWizardRunsOnceAtATimeFromTheProgramFolder) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    const QString before = QDir::currentPath();
    int finished = 0;
    QObject::connect(w->convertWizard.get(), &QDialog::finished, [&] { ++finished; });
    bool runningInside = false;
    QString folderInside;
    QTimer::singleShot(0, &f, [&] {
        runningInside = f.batchRunning();
        folderInside = QDir::currentPath();
        // Should the flag fail, this closes the second wizard instead of hanging.
        QTimer::singleShot(500, &f, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        f.Wizard1Click();
        w->convertWizard->reject();
    });
    f.Wizard1Click();
    EXPECT_TRUE(runningInside);
    EXPECT_EQ(QFileInfo(folderInside).canonicalFilePath(),
              QFileInfo(programFolder()).canonicalFilePath());
    EXPECT_EQ(finished, 1);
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
    const Case cases[] = {
        {[&] { find<QAction>(&f, "Programminfo1")->trigger(); }, w->aboutBox.get()},
        {[&] { find<QAbstractButton>(&f, "ksoOfficeButton1")->click(); }, w->jpegOptionen.get()},
        {[&] { find<QAbstractButton>(&f, "Button2")->click(); }, w->thumbnailOptions.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->metaObject()->className());
        QWidget* modal = nullptr;
        QTimer::singleShot(0, &f, [&] {
            modal = QApplication::activeModalWidget();
            if (modal)
                modal->close();
        });
        c.command();
        EXPECT_EQ(modal, c.window);
        EXPECT_FALSE(c.window->isVisible());
    }
}

TEST_F(MainWindowTest, ActivatingTheMainWindowDuringABatchRunMovesTheFocusToTheProgress) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    f.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &f);

    w->convertProgress->show();
    f.activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), w->convertProgress.get());
    w->convertProgress->hide();
}

TEST_F(MainWindowTest, TheViewEntryShowsAndClosesThePreview) {
    auto w = startProgram();
    TForm1& f = *w->form1;
    auto* entry = find<QAction>(&f, "Bildvorschau1");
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
