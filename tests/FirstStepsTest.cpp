// "Erste Schritte": the first-start assistant's choices on the pages and in
// "Standard.ini", its cancel, and its entry in the help menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>

#include "MainWindowTest.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FirstStepsDialog.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Finds a child by object name and type. If there is none, the failure is recorded with the name
// and null comes back.
template <typename T> T* field(QWidget& dialog, const char* name) {
    T* w = dialog.findChild<T*>(QLatin1String(name));
    if (!w)
        ADD_FAILURE() << "no " << name;
    return w;
}

class FirstStepsTest : public MainWindowTest {
protected:
    void TearDown() override {
        // The hook holds a pointer to this fixture, so it is removed before the fixture goes away
        // and cannot act on a dialog of a later test.
        setFirstStepsHook({});
        MainWindowTest::TearDown();
    }

    // Answers the next dialog: fills the fields with the choices and accepts, or cancels.
    void answerWith(const FirstStepsChoices& c, bool accept = true) {
        // The choices are copied into the hook because it runs later, when showFirstSteps opens
        // the dialog and the arguments of answerWith may be gone. The fields are filled even for a
        // cancel, so that a cancel has something to discard.
        setFirstStepsHook([this, c, accept](FirstStepsDialog& dialog) {
            ++shown;
            field<QLineEdit>(dialog, "FirstStepsName")->setText(c.name);
            field<QLineEdit>(dialog, "FirstStepsLogo")->setText(c.logo);
            field<QRadioButton>(dialog, c.jpeg ? "FirstStepsJpeg" : "FirstStepsOriginal")
                ->setChecked(true);
            field<QLineEdit>(dialog, "FirstStepsFolder")->setText(c.outputFolder);
            field<QCheckBox>(dialog, "FirstStepsRelative")->setChecked(c.relativeSize);
            return accept;
        });
    }

    QVariant value(TForm1& f, const char* key) { return f.value(setting(key)); }

    int shown = 0;
};

TEST_F(FirstStepsTest, TheChoicesAreWrittenIntoStandardIniWithTheirCompanions) {
    QImage logo(40, 20, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. The fill makes the logo transparent except for one white
    // pixel, which gives it the alpha that the assistant has to notice.
    logo.fill(Qt::transparent);
    logo.setPixel(5, 5, qRgba(255, 255, 255, 255));
    const QString logoFile = folder.file(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(logoFile));
    const QString output = folder.file(QStringLiteral("geschützt"));
    struct Case {
        FirstStepsChoices choices;
        QString text;
        bool graphic;
        bool jpeg;
    };
    // The name is simplified before use, so "  Erika   Beispiel " becomes "Erika Beispiel".
    // Without a name the text ends after the year, with no blank left behind. The second case
    // turns every choice off, so each setting is seen in both states.
    const Case cases[] = {
        {{QStringLiteral("  Erika   Beispiel "), logoFile, true, output, true},
         QStringLiteral("%(c)% %JAHR% Erika Beispiel"),
         true,
         true},
        {{QString(), QString(), false, QString(), false},
         QStringLiteral("%(c)% %JAHR%"),
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.text));
        // Without Standard.ini the program counts as started for the first time, so every case
        // begins from the defaults.
        QFile::remove(standardIni());
        ASSERT_TRUE(TForm1::isFirstStart());
        {
            auto w = startProgram();
            answerWith(c.choices);
            w->form1->showFirstSteps();
            // Checked while the window is still open: the file has to be written by the assistant
            // itself and not just when the program ends.
            EXPECT_FALSE(TForm1::isFirstStart());
        }
        // What the next start reads.
        auto w = startProgram();
        TForm1& f = *w->form1;
        EXPECT_EQ(value(f, "text").toStringList(), QStringList{c.text});
        EXPECT_EQ(value(f, "jpegcomment").toStringList(), QStringList{c.text});
        EXPECT_TRUE(value(f, "usejpegcomment").toBool());
        // The name given is the rights template's creator, written into the outputs.
        EXPECT_EQ(value(f, "rights.creator").toString(), c.choices.name.simplified());
        // An empty name must also turn the writing off, or the outputs would get rights without a
        // creator.
        EXPECT_EQ(value(f, "rights.write").toBool(), !c.choices.name.simplified().isEmpty());
        EXPECT_TRUE(value(f, "showtext").toBool());
        EXPECT_EQ(value(f, "showpic").toBool(), c.graphic);
        EXPECT_EQ(value(f, "picfile.name").toString(), c.graphic ? logoFile : QString());
        // A logo with alpha: its own transparency, no key colour.
        EXPECT_EQ(value(f, "pic.usealpha").toBool(), c.graphic);
        EXPECT_EQ(value(f, "usealphakey").toBool(), !c.graphic);
        EXPECT_EQ(value(f, "saveasorg").toBool(), !c.jpeg);
        EXPECT_EQ(value(f, "saveas").toBool(), c.jpeg);
        if (c.jpeg) {
            // Looked at only for JPEG, as format and quality do not matter when the original
            // format is kept.
            EXPECT_EQ(find<QComboBox>(&f, "Outputformat")->currentText(), QStringLiteral("JPG"));
            EXPECT_EQ(value(f, "jpegcomression").toInt(), 90);
        }
        EXPECT_EQ(value(f, "useoutputpath").toBool(), !c.choices.outputFolder.isEmpty());
        if (!c.choices.outputFolder.isEmpty()) {
            EXPECT_TRUE(value(f, "outputpath").toString().startsWith(output));
        }
        EXPECT_EQ(value(f, "text.relativesize").toBool(), c.choices.relativeSize);
        EXPECT_TRUE(value(f, "keepinside").toBool());
        EXPECT_TRUE(f.value(setting(WizardSection, "orgstructurefromsearch")).toBool());
        EXPECT_TRUE(f.value(setting(PreviewWindowSection, "strech")).toBool());
        EXPECT_TRUE(messages.isEmpty()) << joined(messages);
        // Saved at exit as usual.
        find<QCheckBox>(&f, "saveProgSettings")->setChecked(false);
    }
    EXPECT_EQ(shown, 2);
}

TEST_F(FirstStepsTest, CancelKeepsTheDefaultsAndEndsTheFirstStart) {
    ASSERT_TRUE(TForm1::isFirstStart());
    {
        auto w = startProgram();
        // The name is typed in before the cancel, so a text with "Erika" below would mean that the
        // dialog's fields were taken over all the same.
        answerWith({QStringLiteral("Erika"), QString(), true, QString(), true}, false);
        w->form1->showFirstSteps();
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(TForm1::isFirstStart());
        EXPECT_EQ(value(*w->form1, "text").toStringList(),
                  QStringList{QStringLiteral("%(c)% 2003 by Mustermann")});
        find<QCheckBox>(w->form1.get(), "saveProgSettings")->setChecked(false);
    }
    // A second start reads the settings from disk again, which shows that the cancel left the
    // defaults there too and not only in the first window.
    auto w = startProgram();
    EXPECT_EQ(value(*w->form1, "text").toStringList(),
              QStringList{QStringLiteral("%(c)% 2003 by Mustermann")});
    EXPECT_EQ(value(*w->form1, "saveformat").toInt(), 1);
    EXPECT_TRUE(value(*w->form1, "showpic").toBool());
}

TEST_F(FirstStepsTest, TheHelpMenuOffersItAgainAndItWritesStandardIniWhateverIsInUse) {
    // Two files with different numbers, 5 and 9, so that a write to the wrong one can be told from
    // the content.
    writeBytes(folder.file(QStringLiteral("Standard.ini")), "[Settings]\r\nlfdnr=5\r\n");
    writeBytes(folder.file(QStringLiteral("Andere.ini")), "[Settings]\r\nlfdnr=9\r\n");
    auto w = startProgram();
    TForm1& f = *w->form1;
    // Andere.ini is now in use. The assistant must switch back to Standard.ini by itself before it
    // writes.
    f.LoadConfiguration(QStringLiteral("Andere.ini"));
    answerWith({QStringLiteral("Max"), QString(), false, QString(), false});
    auto* entry = find<QAction>(&f, "ErsteSchritte1");
    EXPECT_EQ(entry->text(), QStringLiteral("&Erste Schritte..."));
    // trigger runs the connected code at once, including the dialog that the hook answers, so the
    // results can be checked right after it.
    entry->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(f.configurationName(), QStringLiteral("Standard.ini"));
    // Read straight from the file and not through the window. There each line of the text ends
    // with "*lbreak*", even when there is only one.
    EXPECT_EQ(IniFile(standardIni()).value(QStringLiteral("Settings"), QStringLiteral("text")),
              QStringLiteral("%(c)% %JAHR% Max*lbreak*"));
    // The other configuration is left as it was.
    EXPECT_EQ(joined(sectionLines(folder.file(QStringLiteral("Andere.ini")), "Settings")),
              "lfdnr=9");
}

} // namespace
