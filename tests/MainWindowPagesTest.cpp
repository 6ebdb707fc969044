// The handlers of the main window's pages: the margin and frame fields with their arrows,
// the transparency labels, the anchors, the running number, the output options, the
// choices, the recent-list maxima, the hints and the font dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include "MainWindowTest.h"
#include "app/ui/CopyRightPicMain.h"
#include "core/ColourValues.h"
#include "settings/WatermarkSettings.h"
#include "settings/ui/UpDown.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::joined;
using tessarin::test::MainWindowTest;
using tessarin::test::sectionLines;
using tessarin::test::str;
using tessarin::test::writeBytes;

namespace {

// --- Page handlers ------------------------------------------------------------------

TEST_F(MainWindowTest, MarginAndFrameFieldsShowOnlyNumbersTheirSpinsCanHold) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    // Each row ties one value to three places: the line edit, the UpDown beside it and the
    // settings key. The loop below expects all three to agree after every input.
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
    // Whole numbers are cut to the range 0 to 1000, so 5000 gives 1000 and -5 gives 0. Text that
    // is no number gives 0, and 99999999999 counts as such because it does not fit a 32-bit int;
    // it is not cut to 1000. The order matters too: -5, the empty text and 7x each follow a
    // nonzero value, so their 0 cannot be left over from the step before.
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
    // Clearing does not leave the field empty, as the empty input above showed: it turns into "0".
    // The digits are therefore typed behind that zero, and "01" has to come back as "1" before the
    // 2 follows.
    top->clear();
    QTest::keyClicks(top, QStringLiteral("12"));
    EXPECT_EQ(top->text(), QStringLiteral("12"));
    QTest::keyClicks(top, QStringLiteral("a"));
    EXPECT_EQ(top->text(), QStringLiteral("0"));
    // The arrows step within the range and write into the field.
    auto* spin = find<UpDown>(&f, "TxtTop");
    // Starting one below the limit lets two clicks test both cases: the first goes from 999 to
    // 1000, the second has to stay there.
    spin->setPosition(999);
    auto arrows = spin->findChildren<QToolButton*>();
    // The buttons are told apart only by their index, 0 for up and 1 for down, so the order of the
    // children inside UpDown matters here. The assertion also keeps the indexing below within
    // bounds.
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
    // The percentage is (255 - opacity) * 100 / 255, rounded to the nearest whole number. Opacity
    // 1 gives 99.6 and so 100, 2 gives 99.2 and so 99, 200 gives 21.6 and so 22. 127 and 128 lie
    // on either side of the middle and both round to 50.
    const std::pair<int, int> cases[] = {{0, 100},  {1, 100}, {2, 99},  {127, 50}, {128, 50},
                                         {200, 22}, {253, 1}, {254, 0}, {255, 0}};
    for (const auto& [opacity, percent] : cases) {
        SCOPED_TRACE(opacity);
        EXPECT_EQ(transparencyPercent(opacity), percent);
        // A QSlider reports a change only when its value really changes. No two neighbouring cases
        // are equal, so from the second case on each one has to update the labels.
        find<QSlider>(&f, "TextTransparenz")->setValue(opacity);
        find<QSlider>(&f, "PicTransparenz")->setValue(opacity);
        // Only %1 is a place marker; the percent sign behind it has no digit after it and stays in
        // the text.
        EXPECT_EQ(find<QLabel>(&f, "TextTransparenzLabel")->text(),
                  QStringLiteral("Transparenz des Textwasserzeichens %1%").arg(percent));
        EXPECT_EQ(find<QLabel>(&f, "PicTransparenzLabel")->text(),
                  QStringLiteral("Transparenz des Grafikwasserzeichens %1%").arg(percent));
    }
}

TEST_F(MainWindowTest, TransparencySlidersGrowMoreTransparentToTheRight) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    const std::pair<const char*, const char*> sliders[] = {
        {"TextTransparenz", "TextTransparenzLabel"},
        {"PicTransparenz", "PicTransparenzLabel"},
        {"TextShadowOpacity", "TextShadowOpacityLabel"}};
    // Reads the number back from the label: the part after the last space, without its final
    // character. "... 50%" becomes "50%" and then 50. A label that does not end in a space, a
    // number and one sign would give a wrong value or 0.
    auto percentOf = [](const QLabel* label) {
        const QString text = label->text();
        return text.mid(text.lastIndexOf(QLatin1Char(' ')) + 1).chopped(1).toInt();
    };
    // The shadow's slider is enabled with its switch.
    find<QCheckBox>(&f, "TextShadow")->click();
    for (const auto& [sliderName, labelName] : sliders) {
        SCOPED_TRACE(sliderName);
        auto* slider = find<QSlider>(&f, sliderName);
        const auto* label = find<QLabel>(&f, labelName);
        // The middle leaves room in both directions. A single step would not do for the
        // comparison, since 127 and 128 share the same rounded percentage; ten steps of 1 down to
        // 118 already make 54 out of 50.
        slider->setValue(128);
        const int before = percentOf(label);
        // The right arrow key means more transparency, the left one less.
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_GT(percentOf(label), before);
        // Twenty presses, because the first ten only undo the way to the right; the other ten
        // carry the slider past its starting point.
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(slider, Qt::Key_Left);
        EXPECT_LT(percentOf(label), before);
        // Drawn so: the handle of the most transparent value sits at the right end.
        QStyleOptionSlider option;
        // QSlider fills such an option in a protected method, so the test copies the values by
        // hand. The calculation below uses just minimum, maximum and upsideDown.
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        option.upsideDown = slider->invertedAppearance();
        // On a slider that is not inverted, value 0 would lie at position 0 of the 100. Only the
        // upsideDown flag mirrors it to 100, so this fails if a slider loses its inverted
        // appearance.
        const int atTransparent = QStyle::sliderPositionFromValue(option.minimum, option.maximum, 0,
                                                                  100, option.upsideDown);
        EXPECT_EQ(atTransparent, 100);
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
        // This anchor starts in the down state, so the click releases it. That is why no "pic"
        // line is expected in the saved list further down.
        find<QToolButton>(&f, "PicLeftBottom")->click();
        EXPECT_TRUE(find<QToolButton>(&f, "PicLeftBottom")->icon().isNull());
        // A state set from outside runs no handler: the marker waits for the redraw.
        f.setValue(setting("textmiddle.top"), true);
        EXPECT_TRUE(find<QToolButton>(&f, "TextMiddleTop")->isChecked());
        EXPECT_TRUE(find<QToolButton>(&f, "TextMiddleTop")->icon().isNull());
        // Taken back before closing, otherwise textmiddle.top=1 would turn up as a fourth line in
        // the saved settings.
        f.setValue(setting("textmiddle.top"), false);
        // The window has to be closed, and the block left, before the file is read: what follows
        // checks the saved state and then starts the program anew.
        ASSERT_TRUE(f.close());
    }
    QStringList down;
    // Picks the anchors out by the form of their lines. The tiling switches share the prefixes and
    // are left out by name; a margin of exactly 1 would also pass this filter, so the margins must
    // keep other values here.
    for (const QString& line : sectionLines(standardIni(), "Settings")) {
        if ((line.startsWith(QLatin1String("text")) || line.startsWith(QLatin1String("pic"))) &&
            line.endsWith(QLatin1String("=1")) && !line.contains(QLatin1String("tile")))
            down << line;
    }
    // The lines come in the order of the file, not of the clicks: the centre was clicked before
    // the bottom right but stands last.
    EXPECT_EQ(joined(down), "textleft.top=1\ntextright.bottom=1\ntext.center=1");

    // A configuration with every anchor up shows no marker at all.
    writeBytes(standardIni(), "[Settings]\r\ntextleft.top=0\r\npicleft.bottom=0\r\n");
    // Only the two anchors that are down by default need a 0 in the file; the others are absent
    // from it and have to come up released by themselves.
    auto w = startProgram();
    for (QToolButton* b : w->form1->findChildren<QToolButton*>()) {
        // The search goes through all levels and also finds other tool buttons, such as the arrows
        // inside the UpDown fields, so the object name decides which ones are checked.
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
    // With everything selected, the first key replaces the old number. The x is dropped without
    // disturbing the 4 before it, unlike in the margin fields, where a letter resets the whole
    // text to 0.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("4x2"));
    EXPECT_EQ(field->text(), QStringLiteral("42"));
    EXPECT_EQ(f.runningNumber(), 42);
    EXPECT_EQ(f.value(setting("lfdnr")).toInt(), 42);

    field->setText(QString());
    EXPECT_EQ(field->text(), QStringLiteral("0"));
    EXPECT_EQ(f.runningNumber(), 0);

    // The empty text has just set the number to 0, so a known value is needed to show that
    // rejected text leaves it alone. setText does not go through the keyboard, which is how
    // letters can reach the field at all: "12x" must not be taken as 12.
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
    // Choosing the other radio button is what switches the prefix off; a checked button in an
    // exclusive group cannot simply be unchecked.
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
    // The focus events are sent directly, so the test does not depend on the window really being
    // active on the screen.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(path, &out);
    EXPECT_EQ(path->text(), hint);
    EXPECT_EQ(path->palette().color(QPalette::Text), QColor(128, 128, 128));
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(path, &in);
    // The hint is real text in the field, told apart by its grey colour. It has to vanish on
    // entry, together with the grey, so that the user does not edit it as if it were a path.
    EXPECT_EQ(path->text(), QString());
    EXPECT_EQ(path->palette().color(QPalette::Text), QColor(Qt::black));
    // An existing folder passes the check on leaving unchanged.
    path->setText(folder.path());
    QCoreApplication::sendEvent(path, &out);
    EXPECT_EQ(path->text(), folder.path());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindowTest, TheInvisibleMarkEnablesItsIdentifierAndStrengthNotTheLog) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    auto* mark = find<QCheckBox>(&f, "markInvisible");
    auto* id = find<QLineEdit>(&f, "markId");
    auto* strength = find<QSpinBox>(&f, "markStrength");
    auto* log = find<QLineEdit>(&f, "markLog");
    EXPECT_FALSE(mark->isChecked());
    EXPECT_FALSE(id->isEnabled());
    EXPECT_FALSE(strength->isEnabled());
    EXPECT_TRUE(log->isEnabled());
    mark->setChecked(true);
    EXPECT_TRUE(id->isEnabled());
    EXPECT_TRUE(strength->isEnabled());
    // The controls are the keys the writers read.
    id->setText(QStringLiteral("AB-%LFDNR%"));
    strength->setValue(7);
    log->setText(QStringLiteral("/tmp/veroeffentlicht.csv"));
    EXPECT_TRUE(f.boolean("mark.invisible"));
    // The placeholder comes back as typed: the setting holds the pattern, not a number filled in.
    EXPECT_EQ(f.text("mark.id"), QStringLiteral("AB-%LFDNR%"));
    EXPECT_EQ(f.integer("mark.strength"), 7);
    EXPECT_EQ(f.text("mark.log"), QStringLiteral("/tmp/veroeffentlicht.csv"));
    EXPECT_EQ(strength->minimum(), 1);
    EXPECT_EQ(strength->maximum(), 10);
    mark->setChecked(false);
    EXPECT_FALSE(id->isEnabled());
    EXPECT_FALSE(strength->isEnabled());
}

TEST_F(MainWindowTest, ChoicesKeepTheirTextAndTheOutputFormat) {
    TessarinWindows w;
    TForm1& f = *w.form1;
    auto* png = find<QComboBox>(&f, "PNGFilter");
    png->setCurrentIndex(0);
    EXPECT_EQ(png->currentText(), QStringLiteral("keiner"));
    EXPECT_EQ(f.integer("pngfilter"), 0);
    // The index itself is what is stored under saveformat, so the order of the entries in the box
    // belongs to the file format. Moving an entry would give saved numbers another meaning.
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
    // The index equals the maximum, so 2 keeps two entries. New names go to the end and the oldest
    // are dropped first: a.jpg and b.jpg go, c.jpg and d.jpg stay in their order.
    find<QComboBox>(&f, "mrumaxPic")->setCurrentIndex(2);
    EXPECT_EQ(f.recentPictures().entries(),
              (QStringList{QStringLiteral("c.jpg"), QStringLiteral("d.jpg")}));
    // Now the other way round: a value set through its key has to reach both the list and the box.
    f.setValue(setting("mrumax.conf"), 0);
    EXPECT_EQ(f.recentConfigurations().maximum(), 0);
    EXPECT_EQ(find<QComboBox>(&f, "mrumaxConf")->currentIndex(), 0);
}

TEST_F(MainWindowTest, HintsCanBeSwitchedOffForTheWholeApplication) {
    // The file must be in place before the start, because the first check looks at the state
    // reached by loading alone.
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
        // The timer is set before the click because click() returns only once the modal dialog is
        // closed. The dialog's own event loop runs this function, which must end it by accept or
        // reject.
        QTimer::singleShot(0, &f, [accept] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            // findChild looks only below the object it is called on, so the font dialog has to be
            // embedded in an outer dialog. It is the outer one that is accepted or rejected.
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
    // Cancelling comes first, while the label still shows its initial font. The dialog had already
    // been set to the new font by then, so this proves that the choice counts only on acceptance.
    choose(false);
    EXPECT_EQ(find<QLabel>(&f, "Label2")->text(), QStringLiteral("Arial, 10"));
    choose(true);
    EXPECT_EQ(find<QLabel>(&f, "Label2")->text(), QStringLiteral("DejaVu Serif, 14"));
    EXPECT_EQ(f.text("font.name"), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(f.integer("font.size"), 14);
    EXPECT_TRUE(f.boolean("font.style.italic"));
    // The lowest byte is red: 00 blue, FF green and FF red make yellow. Read with red in the
    // highest byte, the same number would be cyan.
    EXPECT_EQ(f.integer("font.color"), 0x00FFFF); // the yellow of creation: colour unchanged
}

} // namespace
