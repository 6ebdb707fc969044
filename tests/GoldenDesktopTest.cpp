// The golden outputs table (GoldenTable.h) through the desktop program: each case of the
// save command run as the user runs it ("Öffnen", "Einfügen", "Bild speichern" for every
// picture) writes the very files that tessarin-cli protect writes, to the byte, and leaves
// the same running number.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <QTemporaryDir>
#include <QToolButton>

#include "GoldenTable.h"
#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/StartScreen.h"
#include "core/ui/MessageBoxes.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

std::vector<GoldenCase> saveCommandCases() {
    std::vector<GoldenCase> cases;
    for (const GoldenCase& c : goldenCases())
        if (c.road == GoldenRoad::Protect)
            cases.push_back(c);
    return cases;
}

class GoldenDesktop : public ::testing::TestWithParam<GoldenCase> {
protected:
    void SetUp() override {
        // Questions are answered Ja, as the command-line tool answers them.
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    void TearDown() override { setMessageBoxHandler({}); }

    ProgramFolderFixture program;
    QTemporaryDir work;
    QStringList messages;
};

TEST_P(GoldenDesktop, TheSaveCommandWritesWhatTheCommandLineToolWrites) {
    const GoldenCase& c = GetParam();
    ASSERT_TRUE(work.isValid());
    const GoldenWork run(c, program.path(), work.path());
    {
        TessarinWindows windows;
        windows.startform->end();
        TForm1& form = *windows.form1;
        form.LoadConfiguration(QStringLiteral("Standard.ini"));
        // Fitted, the picture control fills the preview window (at the configuration's
        // zoom it might be too small to take a watermark).
        if (!windows.form2->fitButton()->isChecked())
            windows.form2->fitButton()->click();
        for (const QString& picture : run.pictures()) {
            // A file the program cannot read is told and left, as the command goes on.
            if (!form.openPictureFile(picture))
                continue;
            form.CreateWatermarkClick();
            form.Speichern1Click();
        }
        ASSERT_TRUE(form.close());
    }
    if (writingGoldenTable())
        GTEST_SKIP() << "the table is written by the command-line tool's cases";
    QStringList recorded = recordedLines(QString::fromUtf8(c.name));
    ASSERT_FALSE(recorded.isEmpty()) << "no figures recorded for " << c.name;
    // The files and the number; what the tool printed is its own.
    recorded.erase(std::remove_if(recorded.begin(), recorded.end(),
                                  [](const QString& line) {
                                      const QString entry = line.section(QLatin1Char(' '), 1, 1);
                                      return entry.startsWith(QLatin1Char(':')) &&
                                             entry != QLatin1String(":lfdnr");
                                  }),
                   recorded.end());
    EXPECT_EQ(run.fileLines().join(QLatin1Char('\n')).toStdString(),
              recorded.join(QLatin1Char('\n')).toStdString())
        << messages.join(QLatin1Char('\n')).toStdString();
}

std::string caseName(const ::testing::TestParamInfo<GoldenCase>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenDesktop, ::testing::ValuesIn(saveCommandCases()), caseName);

} // namespace
