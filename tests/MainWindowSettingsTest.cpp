// The main window's settings: the key each control holds, the keys it passes on to the
// other windows, the rules its radio groups follow as MemorySettings does, and what a
// configuration brings into the pages when it loads.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include "MainWindowTest.h"
#include "app/ui/CopyRightPicMain.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/Error.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::joined;
using tessarin::test::MainWindowTest;
using tessarin::test::MissingGraphic;
using tessarin::test::sectionLines;
using tessarin::test::settingsValue;
using tessarin::test::str;
using tessarin::test::writeBytes;

namespace {

// --- Settings and their controls -----------------------------------------------

TEST_F(MainWindowTest, EveryKeyHasItsControlAndTakesItsDefault) {
    // The windows are built but startform->end() is not called, so this test exercises the
    // controls without running the rest of the start.
    TessarinWindows w;
    TForm1& f = *w.form1;
    std::vector<const SettingKey*> keys;
    for (const SettingKey& k : settingsTable()) {
        // Window positions and sizes belong to the windows' own geometry.
        const bool windowSection = qstrcmp(k.section, SettingsSection) != 0;
        // A key passes if its section is "Settings" or if it has one of these three names in a
        // window section. Positions and sizes fail both tests and are left out.
        if (!windowSection || !qstrcmp(k.key, "showsettings") || !qstrcmp(k.key, "strech") ||
            !qstrcmp(k.key, "zoomfaktor"))
            keys.push_back(&k);
    }
    for (const SettingKey& k : wizardTable())
        keys.push_back(&k);
    // Writing the default and reading it back catches two kinds of mistake: a control that returns
    // another type than the table declares, and one that changes the value on the way, for
    // instance by clamping it or picking another list entry. The second is judged by the text that
    // settingText() gives for both values.
    for (const SettingKey* k : keys) {
        SCOPED_TRACE(str(k->name()));
        f.setValue(*k, k->defaultValue);
        const QVariant v = f.value(*k);
        EXPECT_EQ(v.typeId(), k->defaultValue.typeId());
        EXPECT_EQ(settingText(*k, v), settingText(*k, k->defaultValue));
    }
}

// The main window takes values for keys whose controls sit in other windows. Each value is set
// through the main window and then read twice, from the owning window and back through the main
// window. A copy kept in the main window alone would fail the first check, and a missing way back
// would fail the second.
TEST_F(MainWindowTest, KeysOfOtherWindowsAreHeldByThoseWindows) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    struct Case {
        const SettingKey& key;
        QVariant value;
        tessarin::WatermarkSettings* owner;
    };
    // The value types differ on purpose of the keys: "thumb.width" takes a string even for a
    // number such as 321, while the window's "width" takes an int. QVariant comparison can convert
    // between the two, so this list does not test the types.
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
    // Three routes change the switch in turn: a click in the dialog, a click on the page, and
    // setValue() as a loaded configuration would use. After each one the control that was not
    // touched has to follow, which would fail if the link ran in one direction only.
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

// Setting one radio key can change its neighbour, and switching off the checked one needs a
// substitute. The window and MemorySettings have to settle this alike, or the same file would give
// different results in a run without the window.
TEST_F(MainWindowTest, RadioGroupsFollowTheSameRulesAsMemorySettings) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    MemorySettings memory;
    // The order matters, because each step starts from the state the previous one left. The list
    // includes switching off a key that is already off and switching off both save keys one after
    // the other.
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
    // The whole set is compared after every step, not just the key that was set, so a side effect
    // on the other member of a group shows up at the step that caused it.
    for (const auto& [key, on] : steps) {
        SCOPED_TRACE(testing::Message() << key << " " << on);
        f.setValue(setting(key), on);
        memory.setValue(setting(key), on);
        for (const char* o : observed)
            EXPECT_EQ(f.boolean(o), memory.boolean(o)) << o;
    }
    // Equal answers alone would also pass if both sides were wrong in the same way, so the final
    // buttons are checked too. The last step for the save group is "saveas" on, and the last for
    // the naming group is "useorgfilename" on.
    EXPECT_TRUE(find<QRadioButton>(&f, "saveAs")->isChecked());
    EXPECT_TRUE(find<QRadioButton>(&f, "useOrgFilename")->isChecked());
    // This key is one boolean shown by a pair of buttons: false has to check the opposite button,
    // not merely clear the proportional one.
    f.setValue(setting("adjustwatermarkSizeProp"), false);
    EXPECT_TRUE(find<QRadioButton>(&f, "NotProportionalWatermark")->isChecked());
}

// The values are out of range, not numeric, padded with blanks, empty or contradictory. Window and
// memory have to bring them into the same shape, so that what is saved does not depend on which of
// them held the settings.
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
    // The casts give both pointers one common type, which the braced list needs. Both targets get
    // the same two reads in the same order, so a difference between the written files can come
    // only from the target.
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
    // The sections are compared as joined text, so an additional, missing or reordered line fails
    // as well as a different value.
    EXPECT_EQ(joined(written), joined(sectionLines(fromMemory, "Settings")));
    // A few that the controls had to bring into shape.
    for (const char* line :
         {"saveformat=6", "frameborder=0", "texttop.add=0", "textbottom.add=1000",
          "texttransparency=255", "pictransparency=0", "pictop.add=12", "lfdnr=16", "mrumax.pic=10",
          "text=a*lbreak*", "jpegcomment=", "useuserprefix=1", "useorgfilename=0", "saveas=1",
          "font.size=0", "framecolor=1193046", "transparentcolor=-1"})
        EXPECT_TRUE(written.contains(QLatin1String(line))) << line;
    // "useuserprefix=1" and "useoutputpath=1" enable their fields. The output path is empty in the
    // file, and its field is enabled nonetheless, so the user can fill it in.
    EXPECT_TRUE(find<QLineEdit>(&f, "UserPrefix")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(&f, "OutputPath")->isEnabled());
    // The fields show the corrected value, not the text from the file: "abc" becomes 0 and 5000 is
    // cut to 1000.
    EXPECT_EQ(find<QLineEdit>(&f, "TextaddTop")->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QLineEdit>(&f, "TextaddBottom")->text(), QStringLiteral("1000"));
    EXPECT_EQ(find<QLineEdit>(&f, "FrameWidth")->text(), QStringLiteral("0"));
    EXPECT_EQ(find<QComboBox>(&f, "PNGFilter")->currentText(), QStringLiteral("keiner"));
    EXPECT_TRUE(f.textFont().bold());
    // The file says "font.style.strikeout=2", so a flag other than 1 counts as on here.
    EXPECT_TRUE(f.textFont().strikeOut());
    EXPECT_FALSE(f.textFont().italic());
    // Colour numbers keep red in the lowest byte and blue in the third. 16711680 is 0xFF0000, so
    // red and green are 0 and blue is 255.
    EXPECT_EQ(f.textColor(), QColor(0, 0, 255));
    // The label repeats the configured name and size unchanged, although the size is 0.
    EXPECT_EQ(find<QLabel>(&f, "Label2")->text(), QStringLiteral("Keine Schrift, 0"));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// B.ini has no bold line at all. After A.ini has switched bold on, loading B.ini has to switch it
// off again; a load that applied just the lines it found would leave the text bold.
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

// --- Configuration load -------------------------------------------------------------

TEST_F(MainWindowTest, AMissingGraphicFileIsReportedDuringStartAndForgotten) {
    // The path is named in the configuration but the file is not created. The windows are built by
    // hand so that the message hook is in place before end() runs the part of the start that
    // reports the missing file.
    const QString missing = folder.file(QStringLiteral("fehlt.png"));
    writeBytes(standardIni(), "[Settings]\r\npicfile.name=" + missing.toUtf8() + "\r\n");
    TessarinWindows w;
    // It starts as true, so the later check also fails if no message comes and the hook does not
    // run.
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
    // A hold left behind would keep the busy message from closing later, so it has to be released
    // on this path too.
    EXPECT_FALSE(programBusyMessage().holdOpen());
    // Closing writes the settings, which shows that the name was dropped from them and not just
    // hidden for this session.
    ASSERT_TRUE(w.form1->close());
    EXPECT_EQ(settingsValue(standardIni(), "picfile.name"), QString());
}

TEST_F(MainWindowTest, AConfiguredGraphicIsLoadedIntoTheGraphicPage) {
    const QString logo = folder.file(QStringLiteral("logo.png"));
    // Width and height differ, so a swapped pair would be noticed in the size checks.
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

// The file exists but holds plain text under a picture's name. The failure has to reach the user
// as one error while the start still completes, with the window visible and the settings marked as
// loaded.
TEST_F(MainWindowTest, AnUnreadableGraphicEndsTheLoadWithItsErrorAndReleasesTheHold) {
    const QString logo = folder.file(QStringLiteral("kaputt.png"));
    writeBytes(logo, "das ist kein Bild");
    writeBytes(standardIni(), "[Settings]\r\npicfile.name=" + logo.toUtf8() +
                                  "\r\ntextleft.top=0\r\ntextmiddle.top=1\r\n");
    auto w = startProgram();
    // The loader's own error text.
    QString loaderError;
    // The same file goes straight to the loader to obtain the expected text, so the test does not
    // depend on its wording.
    try {
        Picture picture;
        QString format;
        std::unique_ptr<ImageMetadata> metadata;
        LoadPicture(logo, picture, format, metadata);
    } catch (const Error& e) {
        loaderError = e.text();
    }
    // If the loader did not throw, the text would stay empty. Stopping here keeps the comparison
    // from resting on an error that did not occur.
    ASSERT_FALSE(loaderError.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(kinds.at(0), MessageKind::Error);
    EXPECT_EQ(messages.at(0), loaderError);
    EXPECT_TRUE(w->form1->settingsLoaded());
    EXPECT_TRUE(w->form1->isVisible());
    EXPECT_FALSE(programBusyMessage().holdOpen());
    // The file stays set: it exists, it only could not be read.
    EXPECT_EQ(w->form1->picFileName(), logo);
    // The text position from the same configuration is in effect, so the failed graphic did not
    // cost the other settings.
    EXPECT_TRUE(find<QToolButton>(w->form1.get(), "TextMiddleTop")->isChecked());
}

TEST_F(MainWindowTest, AlwaysOnTopFromTheConfigurationHoldsFromTheFirstShowing) {
    writeBytes(standardIni(), "[Settings]\r\nalwaysontop=1\r\n");
    TessarinWindows w;
    TForm1& f = *w.form1;
    // The flag is already set before the window is first shown. Qt hides a visible window when its
    // flags change, so applying it later would make the window flicker or vanish.
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w.startform->end();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto* onTop = find<QCheckBox>(&f, "stayOnTop");
    EXPECT_TRUE(onTop->isChecked());
    onTop->setChecked(false);
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Since a change of flags hides the window, it has to be shown again after each toggle. The
    // visibility checks guard that step in both directions.
    EXPECT_TRUE(f.isVisible());
    onTop->setChecked(true);
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.isVisible());
}

} // namespace
