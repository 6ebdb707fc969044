// Where the windows beside the main window open: beside it when the configuration has no
// place for them, where they were last when it has, and always on the screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/VerifyFiles.h"
#include "core/ui/MessageBoxes.h"
#include "settings/IniFile.h"
#include "settings/WatermarkSettings.h"
#include "settings/ui/WindowGeometry.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Checks window placement first as plain arithmetic, then with the real windows. The first two
// tests feed tables of rectangles to keptOnScreen and placeBeside, so they need no window at all.
// The fixture tests start the program in a folder of their own and look at where the windows open
// without a stored place, where they open when Standard.ini has one, and what the program writes
// there when the main window closes.
const QRect Screen(0, 0, 1600, 1000);

TEST(WindowPlacement, KeptOnScreen) {
    struct Case {
        const char* name;
        QRect frame;
        QRect expected;
    };
    // Rectangles are x, y, width, height. A frame past an edge is moved, not resized: at x = 1500
    // with width 300 it would end at 1800, so it goes to 1600 - 300 = 1300. Only a frame larger
    // than the screen is cut down to the screen's size.
    const Case cases[] = {
        {"inside stays", {100, 100, 300, 200}, {100, 100, 300, 200}},
        {"past the right edge", {1500, 100, 300, 200}, {1300, 100, 300, 200}},
        {"past the bottom edge", {100, 900, 300, 200}, {100, 800, 300, 200}},
        {"left of and above the screen", {-250, -40, 300, 200}, {0, 0, 300, 200}},
        {"far away", {5000, 5000, 300, 200}, {1300, 800, 300, 200}},
        {"larger than the screen", {-10, 20, 2000, 1200}, {0, 0, 1600, 1000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keptOnScreen(c.frame, Screen), c.expected) << c.name;
}

TEST(WindowPlacement, BesideTheMainWindowNeverOverIt) {
    struct Case {
        const char* name;
        QRect screen;
        QRect main;
        // Frames of windows already placed, to be avoided where possible; the main window must be
        // avoided in every case.
        QList<QRect> taken;
        QSize frame;
        QPoint expected; // (-1, -1): anywhere that covers no part of the main window
    };
    // Cannot be mistaken for a real result, as the screens in the table start at (0, 0) and the
    // placed frame must lie inside them.
    const QPoint anywhere(-1, -1);
    // The expected places keep a gap of 8 pixels: right of a main window 400 wide is 408, below
    // one 500 high is 508, and left of one at x = 1200 a frame 300 wide starts at 1200 - 8 - 300 =
    // 892. In the third case below fails because 808 + 300 exceeds 1000, so the place is right of
    // the taken frame, at 408 + 600 + 8 = 1016. On the small screen below would end at 413 + 272 =
    // 685, past 667, so the frame has to overlap a taken one.
    const Case cases[] = {
        {"right of the main window", Screen, {0, 0, 400, 500}, {}, {300, 300}, {408, 0}},
        {"below the main window before beside the others",
         Screen,
         {0, 0, 400, 500},
         {{408, 0, 600, 600}},
         {400, 300},
         {0, 508}},
        {"right of the preview when there is no room below",
         Screen,
         {0, 0, 400, 800},
         {{408, 0, 600, 600}},
         {400, 300},
         {1016, 0}},
        {"below the main window when the right is full",
         Screen,
         {0, 0, 400, 500},
         {{408, 0, 1100, 600}},
         {300, 300},
         {0, 508}},
        {"left of a main window at the right edge",
         Screen,
         {1200, 0, 400, 900},
         {},
         {300, 300},
         {892, 0}},
        {"a small screen: over the other windows rather than the main window",
         {0, 0, 1067, 667},
         {0, 0, 345, 405},
         {{353, 0, 577, 570}},
         {400, 272},
         anywhere},
        {"a small screen, two windows taken",
         {0, 0, 1067, 667},
         {0, 0, 345, 405},
         {{353, 0, 577, 570}, {0, 413, 267, 227}},
         {400, 272},
         anywhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint p = placeBeside(c.frame, c.main, c.taken, c.screen);
        const QRect placed(p, c.frame);
        // These two rules hold for every case; the exact place is compared only where the table
        // names one.
        EXPECT_TRUE(c.screen.contains(placed)) << p.x() << "," << p.y();
        EXPECT_FALSE(placed.intersects(c.main)) << p.x() << "," << p.y();
        if (c.expected != anywhere) {
            EXPECT_EQ(p, c.expected);
        }
    }
}

// GoogleTest builds a new fixture for each test, so each starts with its own program folder. The
// windows are locals of the test body and are gone before TearDown removes the handler and the
// folder member is destroyed.
class WindowPlacementStart : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBoxHandler([](QWidget*, MessageKind, const QString&) { return true; });
    }
    void TearDown() override { setMessageBoxHandler({}); }

    ProgramFolderFixture folder;
};

TEST_F(WindowPlacementStart, WithoutAPlaceOfTheirOwnTheWindowsOpenBesideTheMainWindow) {
    TessarinWindows windows;
    windows.startform->end();
    QApplication::processEvents();
    const QRect main = windows.form1->frameGeometry();
    const QRect screen = windows.form1->screen()->availableGeometry();
    QList<QRect> seen;
    for (QWidget* window :
         {static_cast<QWidget*>(windows.form2.get()), static_cast<QWidget*>(windows.metaInfo.get()),
          static_cast<QWidget*>(windows.histogramm.get()),
          static_cast<QWidget*>(windows.verifyFiles.get())}) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();
        QApplication::processEvents();
        // Read only after show() and the pending events, when the window has its final place and
        // size.
        const QRect frame = window->frameGeometry();
        EXPECT_FALSE(frame.intersects(main));
        EXPECT_TRUE(screen.contains(frame));
        // On a screen of 1600 x 1000 there is room for all four side by side.
        for (const QRect& other : std::as_const(seen))
            EXPECT_FALSE(frame.intersects(other));
        // Added after the comparisons, so a window is never compared with itself.
        seen << frame;
    }
}

TEST_F(WindowPlacementStart, AWindowWithAPlaceOfItsOwnOpensThereKeptOnTheScreen) {
    // Written before the windows are created, so the stored places are there when the program
    // starts. The histogram's lies far outside the screen on purpose, to the left and below.
    writeBytes(folder.file(QStringLiteral("Standard.ini")),
               "[MetainfoWindow Section]\r\ntop=120\r\nleft=60\r\n"
               "[HistogrammWindow Section]\r\ntop=4000\r\nleft=-500\r\n");
    TessarinWindows windows;
    windows.startform->end();
    QApplication::processEvents();
    windows.metaInfo->show();
    windows.histogramm->show();
    QApplication::processEvents();
    // Where it was last, even over the main window: the user put it there.
    EXPECT_EQ(windows.metaInfo->pos(), QPoint(60, 120));
    const QRect screen = windows.histogramm->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(windows.histogramm->frameGeometry()));
    // From left=-500 the window is pulled to the left edge, from top=4000 up until its frame ends
    // at the bottom edge.
    EXPECT_EQ(windows.histogramm->x(), screen.left());
    EXPECT_EQ(windows.histogramm->frameGeometry().bottom(), screen.bottom());
}

// A window never shown has its place beside the main window all the same; that place,
// not the default one over the pages, is what the configuration keeps at exit.
TEST_F(WindowPlacementStart, TheConfigurationKeepsThePlaceBesideTheMainWindow) {
    // Kept outside the block because the windows no longer exist when the file is compared with
    // it.
    QRect main;
    {
        TessarinWindows windows;
        windows.startform->end();
        QApplication::processEvents();
        main = windows.form1->frameGeometry();
        // If the main window refused to close, the file would say nothing about what is kept at
        // exit, so the test stops here.
        ASSERT_TRUE(windows.form1->close());
    }
    const IniFile ini(folder.file(QStringLiteral("Standard.ini")));
    for (const char* section :
         {PreviewWindowSection, MetainfoWindowSection, HistogrammWindowSection}) {
        SCOPED_TRACE(section);
        const auto left = ini.value(QLatin1String(section), QStringLiteral("left"));
        const auto top = ini.value(QLatin1String(section), QStringLiteral("top"));
        // Both keys must exist before the optionals are dereferenced below; ASSERT leaves the test
        // otherwise.
        ASSERT_TRUE(left.has_value() && top.has_value());
        const QPoint place(left->toInt(), top->toInt());
        EXPECT_FALSE(main.contains(place)) << place.x() << "," << place.y();
    }
}

} // namespace
