// The style page of the main window (sizes relative to the picture, the graphic's own
// alpha, outline, shadow, turning, spaced tiling) and the live preview: which key each
// control holds, what a configuration brings into them, which switch enables what,
// and the insert that follows the changes on the pages.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImage>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/StartScreen.h"
#include "core/BusyMessage.h"
#include "core/ui/MessageBoxes.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/GraphicChoice.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::startWithFittedPreview;
using tessarin::test::writeBytes;

namespace {

// What a control of the style page shows, in the terms of the control.
QVariant shownBy(const QWidget* control) {
    if (auto* box = qobject_cast<const QCheckBox*>(control))
        return box->isChecked();
    if (auto* spin = qobject_cast<const QSpinBox*>(control))
        return spin->value();
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(control))
        return spin->value();
    if (auto* slider = qobject_cast<const QSlider*>(control))
        return slider->value();
    if (auto* choice = qobject_cast<const QComboBox*>(control))
        return choice->currentIndex();
    if (auto* button = qobject_cast<const QToolButton*>(control))
        return button->property("colourValue");
    throw std::runtime_error("not a control of the style page");
}

class StylePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pictures.isValid());
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            // The preview, grown to its tool bars, may cover the main window on the test
            // screen; its question is the preview window's business, not this page's.
            if (text.startsWith(QStringLiteral("Das Vorschaufenster verdeckt")))
                return false;
            messages << text;
            return true;
        });
        windows = startWithFittedPreview();
        form = windows->form1.get();
        preview = windows->form2.get();
        ASSERT_TRUE(form->settingsLoaded());
        live = find<QAction>(form, "LivePreview1");
        timer = find<QTimer>(form, "LivePreviewTimer");
    }
    void TearDown() override {
        windows.reset();
        setMessageBoxHandler({});
    }

    QString writePicture(const QString& name, QSize size) {
        const QString path = pictures.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        if (!image.save(path))
            throw std::runtime_error("cannot write " + path.toStdString());
        return path;
    }
    void set(const char* key, const QVariant& value) { form->setValue(setting(key), value); }
    QVariant get(const char* key) const { return form->value(setting(key)); }
    QImage shown() const { return preview->image()->picture().bitmap(); }
    // Lets the pause of the live preview run out.
    void waitForLivePreview() {
        ASSERT_TRUE(timer->isActive());
        // The pause, and on a busy machine as long as it takes the timer to fire.
        QTest::qWait(timer->interval());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !timer->isActive(); }, 10000));
    }

    ProgramFolderFixture folder;
    QTemporaryDir pictures;
    std::unique_ptr<TessarinWindows> windows;
    TForm1* form = nullptr;
    TForm2* preview = nullptr;
    QAction* live = nullptr;
    QTimer* timer = nullptr;
    QStringList messages;
};

// Each key of the page, its control, a value other than its default and what the
// control shows for it.
struct ControlCase {
    const char* key;
    const char* control;
    QVariant stored;
    QVariant shown;
};
const ControlCase ControlCases[] = {
    {"text.relativesize", "TextRelativeSize", true, true},
    {"text.sizepermille", "TextSizePercent", 125, 12.5},
    {"text.sizemin", "TextSizeMin", 20, 20},
    {"text.sizemax", "TextSizeMax", 300, 300},
    {"text.relativemargins", "TextRelativeMargins", true, true},
    {"text.outline", "TextOutline", true, true},
    {"text.outlinewidth", "TextOutlineWidth", 12, 12},
    {"text.outlinecolor", "OutlineColourButton", 0x00ff00, 0x00ff00},
    {"text.shadow", "TextShadow", true, true},
    {"text.shadowoffset", "TextShadowOffset", -20, -20},
    {"text.shadowsoftness", "TextShadowSoftness", 30, 30},
    {"text.shadowcolor", "ShadowColourButton", 0x808080, 0x808080},
    {"text.shadowopacity", "TextShadowOpacity", 90, 90},
    {"text.angle", "TextAngle", -45, -45},
    {"text.diagonal", "TextDiagonal", true, true},
    {"text.diagonalshare", "TextDiagonalShare", 60, 60},
    {"text.tilegapx", "TextTileGapX", 25, 25},
    {"text.tilegapy", "TextTileGapY", 40, 40},
    {"text.tilegaprelative", "TextTileGapUnit", true, 1},
    {"text.tilestagger", "TextTileStagger", true, true},
    {"pic.usealpha", "PicUseAlpha", true, true},
    {"pic.relativesize", "PicRelativeSize", true, true},
    {"pic.sizepermille", "PicSizePercent", 3333, 333.3},
    {"pic.relativemargins", "PicRelativeMargins", true, true},
    {"pic.angle", "PicAngle", 180, 180},
    {"pic.tilegapx", "PicTileGapX", 7, 7},
    {"pic.tilegapy", "PicTileGapY", 9000, 9000},
    {"pic.tilegaprelative", "PicTileGapUnit", true, 1},
    {"pic.tilestagger", "PicTileStagger", true, true},
};

TEST_F(StylePageTest, EveryControlHoldsItsKeyAndStartsWithItsDefault) {
    const auto* pages = find<QTabWidget>(form, "PageControl1");
    const auto* page = find<QWidget>(form, "TabSheet7");
    EXPECT_EQ(pages->tabText(pages->indexOf(const_cast<QWidget*>(page))), QStringLiteral("&Stil"));
    for (const ControlCase& c : ControlCases) {
        SCOPED_TRACE(c.key);
        const SettingKey& key = setting(c.key);
        auto* control = find<QWidget>(page, c.control);
        EXPECT_FALSE(control->toolTip().isEmpty());
        // A new program holds the defaults, which draw the watermark as before.
        EXPECT_EQ(get(c.key), key.defaultValue);
        ASSERT_NE(c.stored, key.defaultValue);
        set(c.key, c.stored);
        EXPECT_EQ(shownBy(control), c.shown);
        EXPECT_EQ(get(c.key), c.stored);
        set(c.key, key.defaultValue);
        EXPECT_EQ(get(c.key), key.defaultValue);
    }
}

TEST_F(StylePageTest, AConfigurationBringsOddValuesIntoRange) {
    writeBytes(folder.file(QStringLiteral("Schief.ini")), "[Settings]\r\n"
                                                          "text.sizepermille=0\r\n"
                                                          "pic.sizepermille=50000\r\n"
                                                          "text.angle=1000000000\r\n"
                                                          "pic.angle=-720\r\n"
                                                          "text.outlinewidth=-3\r\n"
                                                          "text.sizemin=4000\r\n"
                                                          "text.sizemax=12\r\n"
                                                          "text.shadowopacity=999\r\n"
                                                          "text.tilegapx=abc\r\n"
                                                          "text.diagonalshare=1\r\n");
    form->LoadConfiguration(QStringLiteral("Schief.ini"));
    struct Case {
        const char* key;
        QVariant value;
    };
    const Case cases[] = {
        {"text.sizepermille", 1},
        {"pic.sizepermille", 10000},
        {"text.angle", 180},
        {"pic.angle", -180},
        {"text.outlinewidth", 1},
        {"text.shadowopacity", 255},
        {"text.tilegapx", 0},
        {"text.diagonalshare", 10},
        // A smallest size above the largest is kept as it is; the compositor lets the
        // smallest win.
        {"text.sizemin", 4000},
        {"text.sizemax", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(get(c.key), c.value);
    }
    EXPECT_DOUBLE_EQ(find<QDoubleSpinBox>(form, "TextSizePercent")->value(), 0.1);
    EXPECT_DOUBLE_EQ(find<QDoubleSpinBox>(form, "PicSizePercent")->value(), 1000.0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StylePageTest, SwitchesEnableWhatDependsOnThem) {
    struct Case {
        const char* key;
        std::vector<const char*> enabled;  // when the switch is on
        std::vector<const char*> disabled; // when the switch is on
    };
    const Case cases[] = {
        {"text.relativesize", {"TextSizePercent", "TextSizeMin", "TextSizeMax"}, {}},
        {"pic.relativesize", {"PicSizePercent", "Stretchfilter"}, {}},
        {"text.outline", {"TextOutlineWidth", "OutlineColourButton"}, {}},
        {"text.shadow",
         {"TextShadowOffset", "TextShadowSoftness", "ShadowColourButton", "TextShadowOpacity"},
         {}},
        {"text.diagonal", {"TextDiagonalShare"}, {"TextAngle"}},
    };
    set("adjustwatermarkSize", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        set(c.key, false);
        for (const char* name : c.enabled)
            EXPECT_FALSE(find<QWidget>(form, name)->isEnabled()) << name;
        for (const char* name : c.disabled)
            EXPECT_TRUE(find<QWidget>(form, name)->isEnabled()) << name;
        set(c.key, true);
        for (const char* name : c.enabled)
            EXPECT_TRUE(find<QWidget>(form, name)->isEnabled()) << name;
        for (const char* name : c.disabled)
            EXPECT_FALSE(find<QWidget>(form, name)->isEnabled()) << name;
        set(c.key, false);
    }
    // The gaps show their unit.
    auto* gap = find<QSpinBox>(form, "PicTileGapY");
    EXPECT_EQ(gap->suffix(), QStringLiteral(" px"));
    set("pic.tilegaprelative", true);
    EXPECT_EQ(gap->suffix(), QStringLiteral(" %"));
    EXPECT_EQ(find<QSpinBox>(form, "TextTileGapY")->suffix(), QStringLiteral(" px"));
}

TEST_F(StylePageTest, TheLivePreviewInsertsAgainAfterAPauseAndNeverStacks) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    ASSERT_TRUE(form->openPictureFile(file));
    const QImage original = shown();
    set("text", QStringList{QStringLiteral("Nr. %LFDNR%")});
    set("autosavepic", true);
    form->setRunningNumber(5);

    // Off: a change leaves the picture alone.
    find<QCheckBox>(form, "TextOutline")->click();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(shown(), original);

    // The tool button and the menu command are one switch.
    auto* button = find<QToolButton>(form, "ToolButton6");
    button->click();
    EXPECT_TRUE(live->isChecked());
    EXPECT_TRUE(form->value(setting(MainWindowSection, "livepreview")).toBool());
    waitForLivePreview();
    const QImage outlined = shown();
    EXPECT_NE(outlined, original);

    // Each change composes from the file again, after the pause; the number stays.
    find<QSpinBox>(form, "TextAngle")->setValue(30);
    EXPECT_EQ(shown(), outlined);
    waitForLivePreview();
    const QImage turned = shown();
    EXPECT_NE(turned, outlined);
    find<QSpinBox>(form, "TextAngle")->setValue(0);
    waitForLivePreview();
    EXPECT_EQ(shown(), outlined);
    EXPECT_EQ(form->runningNumber(), 5);
    // Nothing was saved beside the picture.
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("Strand.png")});

    // "Einfügen" gives what the preview showed, and counts.
    set("autosavepic", false);
    form->CreateWatermarkClick();
    EXPECT_EQ(shown(), outlined);
    EXPECT_EQ(form->runningNumber(), 6);

    live->trigger();
    EXPECT_FALSE(button->isChecked());
    find<QCheckBox>(form, "TextShadow")->click();
    EXPECT_FALSE(timer->isActive());
    // The graphic is switched on with none chosen: the preview and the insert leave it out
    // alike (the two pictures above are equal), and the user is told once.
    EXPECT_EQ(messages, QStringList{graphicLeftOutText()});
}

TEST_F(StylePageTest, ALoadedConfigurationIsPreviewedOnceAndAFailureSwitchesThePreviewOff) {
    const QString file = writePicture(QStringLiteral("Strand.png"), QSize(300, 200));
    ASSERT_TRUE(form->openPictureFile(file));
    const QImage original = shown();
    live->trigger();
    waitForLivePreview();
    // The switch belongs to the configuration, like the other settings of the window.
    writeBytes(folder.file(QStringLiteral("Gross.ini")),
               "[MainWindow Section]\r\nlivepreview=1\r\n"
               "[Settings]\r\ntext=Muster*lbreak*\r\ntext.relativesize=1\r\n"
               "text.sizepermille=200\r\n");
    form->LoadConfiguration(QStringLiteral("Gross.ini"));
    EXPECT_TRUE(live->isChecked());
    waitForLivePreview();
    const QImage large = shown();
    EXPECT_NE(large, original);
    writeBytes(folder.file(QStringLiteral("Aus.ini")), "[Settings]\r\ntext=Muster*lbreak*\r\n");
    form->LoadConfiguration(QStringLiteral("Aus.ini"));
    EXPECT_FALSE(live->isChecked());
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(shown(), large);
    form->LoadConfiguration(QStringLiteral("Gross.ini"));
    waitForLivePreview();

    // The source gone: one message, the picture as it was, and the preview is off.
    ASSERT_TRUE(QFile::remove(file));
    find<QCheckBox>(form, "TextOutline")->click();
    const QImage before = shown();
    waitForLivePreview();
    // (Before it, once, the notice that the graphic switched on with none chosen is left out.)
    EXPECT_EQ(messages, QStringList({graphicLeftOutText(),
                                     QStringLiteral("Bilddatei kann nicht geladen werden, denn "
                                                    "sie existiert nicht mehr!")}));
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(live->isChecked());
    find<QCheckBox>(form, "TextShadow")->click();
    EXPECT_FALSE(timer->isActive());
}

} // namespace
