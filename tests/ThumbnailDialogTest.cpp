/*
 * Drives two dialogs through their child widgets, which are looked up by object name, and compares
 * what the widgets and the stored setting show afterwards. In the JPEG dialog the track bar, label
 * and quality list have to agree whichever of them is moved. In the thumbnail dialog typed keys
 * are filtered, while the entries as a whole are checked only when the button closes it. Message
 * boxes are replaced there by a handler that records the text and answers at once, so no test
 * waits for a user.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "core/ui/MessageBoxes.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/WatermarkSettings.h"

using tessarin::setting;

namespace {

// ---------------------------------------------------------------------------
// JPEG settings: track bar, label and quality list

struct QualityCase {
    int quality;
    const char* label;
    const char* entry;
};

class JpegQualityListTest : public ::testing::TestWithParam<QualityCase> {};

// Many qualities share one entry, so the list must not write its own quality back: 76 selects
// "gut", which stands for 80 when picked by hand, and the track bar would jump from 76 to 80.
TEST_P(JpegQualityListTest, TheTrackBarPicksLabelAndEntry) {
    const QualityCase& c = GetParam();
    TJPEGOptionen dialog;
    auto* slider = dialog.findChild<QSlider*>(QStringLiteral("JPegKompression"));
    auto* list = dialog.findChild<QComboBox*>(QStringLiteral("jpegquality"));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("JPEGKompressionLabel"));
    ASSERT_TRUE(slider && list && label);
    slider->setValue(c.quality);
    EXPECT_EQ(label->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(list->currentText(), QString::fromUtf8(c.entry));
    // Choosing the entry by the track bar must leave the track bar where it was.
    EXPECT_EQ(slider->value(), c.quality);
    EXPECT_EQ(dialog.value(setting("jpegcomression")).toInt(), c.quality);
}

// The values sit on the edges of the bands: 39 is still "sehr schlecht" and 40 already "schlecht",
// "gut" includes 75, and "sehr gut" runs from 90 to 100.
INSTANTIATE_TEST_SUITE_P(Cases, JpegQualityListTest,
                         ::testing::Values(QualityCase{70, "JPEG-Qualität 70%", "mittel"},
                                           QualityCase{76, "JPEG-Qualität 76%", "gut"},
                                           QualityCase{75, "JPEG-Qualität 75%", "gut"},
                                           QualityCase{40, "JPEG-Qualität 40%", "schlecht"},
                                           QualityCase{39, "JPEG-Qualität 39%", "sehr schlecht"},
                                           QualityCase{90, "JPEG-Qualität 90%", "sehr gut"},
                                           QualityCase{100, "JPEG-Qualität 100%", "sehr gut"},
                                           QualityCase{1, "JPEG-Qualität 1%", "sehr schlecht"}));

struct EntryCase {
    const char* entry;
    int quality;
};

class JpegQualityEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(JpegQualityEntryTest, AnEntryMovesTheTrackBarToItsQuality) {
    const EntryCase& c = GetParam();
    TJPEGOptionen dialog;
    // Starts from a quality that no entry stands for, so the value read at the end can only come
    // from the choice.
    dialog.setValue(setting("jpegcomression"), 1);
    auto* list = dialog.findChild<QComboBox*>(QStringLiteral("jpegquality"));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("JPEGKompressionLabel"));
    ASSERT_TRUE(list && label);
    const int index = list->findText(QString::fromUtf8(c.entry));
    // findText gives -1 for a missing entry, and setting that index would merely clear the
    // selection.
    ASSERT_GE(index, 0);
    // What the list does when the user picks an entry.
    list->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    emit list->activated(index);
    EXPECT_EQ(dialog.value(setting("jpegcomression")).toInt(), c.quality);
    EXPECT_EQ(label->text(), QStringLiteral("JPEG-Qualität %1%").arg(c.quality));
    // The moved track bar selects an entry in turn, so each entry's quality has to lie in its own
    // band: 50 must lead back to "schlecht", not to "mittel".
    EXPECT_EQ(list->currentText(), QString::fromUtf8(c.entry));
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegQualityEntryTest,
                         ::testing::Values(EntryCase{"sehr gut", 90}, EntryCase{"gut", 80},
                                           EntryCase{"mittel", 70}, EntryCase{"schlecht", 50},
                                           EntryCase{"sehr schlecht", 30}));

// 85 is a quality no entry sets, so the list has to find the band around it rather than an equal
// number.
TEST(JpegQualityList, ASettingLoadedIntoTheDialogShowsItsEntry) {
    TJPEGOptionen dialog;
    dialog.setValue(setting("jpegcomression"), 85);
    dialog.refreshQualityLabel();
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("jpegquality"))->currentText(),
              QStringLiteral("gut"));
}

// ---------------------------------------------------------------------------
// Thumbnail options: key filters and close checks

class ThumbnailDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessarin::setMessageBoxHandler(
            [this](QWidget*, tessarin::MessageKind kind, const QString& text) {
                // Runs for each box the dialog opens, so a warning or a question in place of a
                // notice fails the test that caused it.
                EXPECT_EQ(kind, tessarin::MessageKind::Information);
                messages.push_back(text);
                return true;
            });
        // The close tests read isVisible, which would be false from the start for a dialog never
        // shown.
        dialog.show();
    }
    // The handler holds a pointer to this fixture and must be gone before the fixture is.
    void TearDown() override { tessarin::setMessageBoxHandler({}); }

    QLineEdit* field(const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
    // Goes past the key filter, so a test can enter what typing would not allow, such as "-1" or
    // "8 0".
    void set(const char* name, const QString& text) { field(name)->setText(text); }
    void close() { dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click(); }

    TThumbnailOptions dialog;
    std::vector<QString> messages;
};

struct TypingCase {
    const char* field;
    const char* typed;
    const char* expected;
};

// The parameter comes from WithParamInterface, because TestWithParam would add a second
// ::testing::Test base beside the one of the fixture.
class ThumbnailTypingTest : public ThumbnailDialogTest,
                            public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ThumbnailTypingTest, OnlyAllowedKeysReachTheField) {
    const TypingCase& c = GetParam();
    QLineEdit* edit = field(c.field);
    ASSERT_NE(edit, nullptr);
    edit->clear();
    edit->setFocus();
    // Key events built by hand, since the test library's key table knows no umlauts.
    for (const QChar ch : QString::fromUtf8(c.typed)) {
        // The key code is 0 and the character stands only in the text of the event, so the filter
        // has to judge by the text. sendEvent delivers at once, and the field can be compared
        // right after the loop.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &release);
    }
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.expected));
}

// Sizes take digits only: "1a5-0 ." loses the letter, the minus, the blank and the dot and leaves
// 150. The prefix also takes unaccented letters, the underscore and the percent sign, so the
// umlaut and the brackets drop out.
INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailTypingTest,
                         ::testing::Values(TypingCase{"ThumbWidth", "1a5-0 .", "150"},
                                           TypingCase{"ThumbHeight", "x9+9", "99"},
                                           TypingCase{"ThumbPrefix", "%datei% _th.ä(1)",
                                                      "%datei%_th1"},
                                           TypingCase{"ThumbPrefix", "AZaz09_%", "AZaz09_%"}));

TEST_F(ThumbnailDialogTest, BackspaceStillWorksAndInsertedTextIsNotFiltered) {
    QLineEdit* width = field("ThumbWidth");
    width->setFocus();
    width->setText(QStringLiteral("150"));
    // The cursor has to stand behind the last digit with nothing selected, so that Backspace takes
    // just the 0.
    width->end(false);
    QTest::keyClick(width, Qt::Key_Backspace);
    EXPECT_EQ(width->text(), QStringLiteral("15"));
    // Text put in as a whole (as pasting does) passes: only typed keys are filtered.
    width->insert(QStringLiteral(" a."));
    EXPECT_EQ(width->text(), QStringLiteral("15 a."));
}

struct CloseCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* label;
    const char* width;
    const char* height;
    const char* prefix;
    bool closes;
    const char* widthAfter;
    const char* heightAfter;
    const char* prefixAfter;
    // Width and height share one message and the name has its own, so a single click gives two at
    // most.
    int messageCount;
};

class ThumbnailCloseTest : public ThumbnailDialogTest,
                           public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ThumbnailCloseTest, WrongEntriesAreCorrectedAndKeepTheDialogOpen) {
    const CloseCase& c = GetParam();
    set("ThumbWidth", QString::fromUtf8(c.width));
    set("ThumbHeight", QString::fromUtf8(c.height));
    set("ThumbPrefix", QString::fromUtf8(c.prefix));
    close();
    EXPECT_EQ(dialog.isVisible(), !c.closes);
    // A dialog that stayed open also reports Rejected, the value a QDialog starts with; the check
    // of isVisible tells it from one that was cancelled.
    EXPECT_EQ(dialog.result(), c.closes ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(field("ThumbWidth")->text(), QString::fromUtf8(c.widthAfter));
    EXPECT_EQ(field("ThumbHeight")->text(), QString::fromUtf8(c.heightAfter));
    EXPECT_EQ(field("ThumbPrefix")->text(), QString::fromUtf8(c.prefixAfter));
    ASSERT_EQ(int(messages.size()), c.messageCount);
}

// Width and height are corrected as a pair: "0" by "120" becomes 150 by 100, although the height
// alone was valid. A wrong name leaves good sizes alone, and in "Both" one click corrects the
// sizes and the name together.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailCloseTest,
    ::testing::Values(CloseCase{"Valid", "200", "120", "%datei%_t", true, "200", "120", "%datei%_t",
                                0},
                      CloseCase{"WidthZero", "0", "120", "p", false, "150", "100", "p", 1},
                      CloseCase{"HeightEmpty", "80", "", "p", false, "150", "100", "p", 1},
                      CloseCase{"NotANumber", "8 0", "90", "p", false, "150", "100", "p", 1},
                      CloseCase{"NameEmpty", "80", "90", "", false, "80", "90", "%datei%_th", 1},
                      CloseCase{"Both", "-1", "90", "", false, "150", "100", "%datei%_th", 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ThumbnailDialogTest, TheMessagesNameWhatWasCorrected) {
    set("ThumbWidth", QStringLiteral("0"));
    set("ThumbPrefix", QString());
    close();
    // Stops here when a message is absent, since the next checks index into the list.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], QStringLiteral("Festgelegte Breite oder Höhe für Thumbnails ist nicht "
                                          "korrekt, Thumbnailmaße werden korrigiert."));
    EXPECT_EQ(messages[1], QStringLiteral("Thumbnaildateien muß festgelegt werden, da sonst "
                                          "Fehler auftreten können. Einstellungen werden "
                                          "korrigiert."));
    // The corrected entries now pass.
    close();
    EXPECT_FALSE(dialog.isVisible());
    // The handler only appends, so a complaint about the corrected entries would have made this
    // three or more.
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(ThumbnailDialogTest, EscapeClosesWithoutAnyCheck) {
    set("ThumbWidth", QStringLiteral("0"));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(messages.empty());
    // The wrong width is still there; the check behind the button would have turned it into 150.
    EXPECT_EQ(field("ThumbWidth")->text(), QStringLiteral("0"));
}

} // namespace
