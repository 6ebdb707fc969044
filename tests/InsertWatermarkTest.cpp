// The insert command's composition in the desktop program (app/ui/InsertWatermark.h): the
// size test of the display control, the reload before drawing, the refit of the preview,
// the busy message, the white bitmap of an empty control and the automatic save. What is
// drawn is the compositor's (tests/CompositorTest.cpp).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "PictureTestSupport.h"
#include "TestSupport.h"
#include "app/ui/InsertWatermark.h"
#include "core/Error.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "settings/WatermarkSettings.h"

using namespace tessarin;
using tessarin::test::Bytes;
using tessarin::test::bytesAt;
using tessarin::test::filled;
using tessarin::test::QuietSettings;
using tessarin::test::RecordingBusyMessage;

namespace {

constexpr Bytes White{255, 255, 255};
constexpr Bytes Black{0, 0, 0};

std::string str(const QString& s) {
    return s.toStdString();
}

// Stands in for the whole user interface: the hooks only count and the busy message only records,
// so a test reads from the counters how far a composition got. GoogleTest builds a new fixture for
// each test, so counters, settings and metadata start afresh there, but they carry over between
// several compose() calls within one test.
class InsertWatermarkTest : public ::testing::Test {
protected:
    // The suffix of the name picks the file format. A failed save is reported but the path is
    // still returned, so the test runs on and its later checks fail as well.
    QString writePicture(const QString& name, const QImage& picture) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // Composes into target with the recording hooks.
    void compose(const QString& file, Picture& target, bool loadFirst,
                 QSize control = QSize(105, 105)) {
        // Only the file, the target, the control size and the reload flag come from the caller.
        // Text, frame, graphic and hooks are whatever the test put into the members before the
        // call.
        ComposeWatermark(file, target, control, loadFirst, metadata, settings, graphic, hooks);
    }

    // The hooks capture this and write to the fixture's counters. A test that assigns its own
    // processMessages replaces the counting one, and pauses then stays at 0.
    InsertWatermarkTest() {
        hooks.textLineDrawn = [this](int, int, const QString&) { ++textLines; };
        hooks.graphicDrawn = [this](const QRect&) { ++graphics; };
        hooks.refreshPreview = [this] { ++refreshes; };
        hooks.processMessages = [this] { ++pauses; };
        hooks.autoSave = [this] { ++saves; };
        hooks.busyMessage = &busy;
    }

    QTemporaryDir dir;
    RecordingBusyMessage busy;
    QuietSettings settings;
    Picture graphic;
    std::unique_ptr<ImageMetadata> metadata;
    ComposeHooks hooks;
    int textLines = 0;
    int graphics = 0;
    int refreshes = 0;
    int pauses = 0;
    int saves = 0;
};

} // namespace

// A side of 50 is refused even when the other one is 105, while a later test composes with 70 x
// 60, so the smallest side allowed lies above 50 and not above 60. The last case has room enough
// and fails on the empty file name alone.
TEST_F(InsertWatermarkTest, ASmallControlOrNoFileNameDoesNothingAtAll) {
    const QString file = writePicture(QStringLiteral("bild.png"), filled(80, 80, Black));
    // Text, frame and automatic save are all switched on, so a run that got past the size test
    // would leave a trace in the bitmap, in the counters or in the running number.
    settings.set("showtext", true);
    settings.set("textleft.top", true);
    settings.set("createframe", true);
    settings.set("autosavepic", true);
    settings.set("text", QStringList{QStringLiteral("%LFDNR%")});
    struct Case {
        QString file;
        QSize control;
    };
    const Case cases[] = {
        {file, {50, 105}}, {file, {105, 50}},       {file, {50, 50}},
        {file, {0, 0}},    {QString(), {105, 105}},
    };
    for (const Case& c : cases) {
        // White and 60 x 60 against the black 80 x 80 of the file: a reload would show in the size
        // as well as in the colour.
        Picture target(filled(60, 60, White));
        // A new object for each case, whose address is compared afterwards: metadata replaced by a
        // reload would have another one.
        metadata = std::make_unique<ImageMetadata>();
        const ImageMetadata* before = metadata.get();
        compose(c.file, target, true, c.control);
        EXPECT_EQ(target.size(), QSize(60, 60)) << "not loaded";
        EXPECT_EQ(bytesAt(target.bitmap(), 0, 0), White) << "nothing drawn";
        EXPECT_EQ(metadata.get(), before);
    }
    // The text holds %LFDNR%, so expanding it would have used up a number even if nothing had been
    // drawn.
    EXPECT_EQ(settings.integer("lfdnr"), 0);
    EXPECT_TRUE(busy.events().isEmpty()) << str(busy.events().join(QLatin1Char('|')));
    EXPECT_EQ(textLines, 0);
    // The counters only go up, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(refreshes + pauses + saves, 0);
}

TEST_F(InsertWatermarkTest, ReloadingFirstMeansInsertingTwiceLeavesOneWatermark) {
    const QString file = writePicture(QStringLiteral("bild.png"), filled(120, 90, {90, 120, 150}));
    settings.set("showtext", true);
    settings.set("textleft.top", true);
    settings.set("showpic", true);
    settings.set("picright.bottom", true);
    settings.set("usealphakey", false);
    settings.set("createframe", true);
    graphic = Picture(filled(10, 10, {0, 200, 0}));

    // The first insert starts from an empty picture, the third from one that already carries a
    // watermark. Equal bitmaps mean that the reload threw the old content away.
    Picture once;
    compose(file, once, true);
    Picture twice;
    compose(file, twice, true);
    compose(file, twice, true);
    EXPECT_EQ(once.bitmap(), twice.bitmap());

    // Without the reload the second insert lies over the first.
    Picture stacked(once);
    // Starts from a copy of the finished picture and differs from it in nothing but the missing
    // reload. The difference also proves that these settings draw something, without which the
    // equality above would say nothing.
    compose(file, stacked, false);
    EXPECT_NE(stacked.bitmap(), once.bitmap());
}

TEST_F(InsertWatermarkTest, RefreshAndAutomaticSaveBelongToTheReloadingRun) {
    const QString file = writePicture(QStringLiteral("bild.png"), filled(80, 80, Black));
    settings.set("autosavepic", true);
    Picture target;
    compose(file, target, true);
    // A single reloading run refreshes the preview twice but saves once. The run without reload
    // that follows must leave both numbers alone although autosavepic is still on.
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(saves, 1);
    compose(file, target, false);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(saves, 1);
    settings.set("autosavepic", false);
    // Reloads once more with the switch off: the reload alone does not save, both conditions are
    // needed.
    compose(file, target, true);
    EXPECT_EQ(saves, 1);
}

TEST_F(InsertWatermarkTest, TheBusyMessageIsHeldAroundTheReloadAndClosedAlsoOnAnError) {
    const QString file = writePicture(QStringLiteral("bild.png"), filled(80, 80, Black));
    Picture target;
    compose(file, target, true);
    // The order matters. The message is held before the load begins, so the load's own show and
    // close arrive as held ones and cannot take down the outer message; only after the release
    // does the final close count.
    EXPECT_EQ(busy.events(), (QStringList{QStringLiteral("show Wasserzeichen wird eingefügt..."),
                                          QStringLiteral("hold"),
                                          QStringLiteral("held show bild.png wird geladen..."),
                                          QStringLiteral("held close"), QStringLiteral("release"),
                                          QStringLiteral("close")}));

    busy.clear();
    const QString broken = dir.filePath(QStringLiteral("kaputt.png"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The name says PNG but the content is plain text, so the load fails in the middle of the
        // held message.
        f.write("kein Bild");
    }
    Picture before(filled(60, 60, White));
    EXPECT_THROW(compose(broken, before, true), Error);
    EXPECT_EQ(busy.events().last(), QStringLiteral("close"));
    // Hold and composing flag have to be given back on the way out of the exception too. A flag
    // left set would make later inserts be refused, as one during a running composition is.
    EXPECT_FALSE(busy.holdOpen());
    EXPECT_FALSE(isComposing());
}

TEST_F(InsertWatermarkTest, AnEmptyTargetGetsAWhiteBitmapOfTheControlsSize) {
    settings.set("createframe", true);
    settings.set("frameborder", QStringLiteral("1"));
    Picture target;
    // The path does not exist and need not: without the reload the file is not opened, the name
    // only has to be non-empty.
    compose(QStringLiteral("/x/bild.png"), target, false, QSize(70, 60));
    ASSERT_EQ(target.size(), QSize(70, 60));
    // The frame is one pixel wide, so (0,0) lies on it and (1,1) is the first pixel inside, still
    // white from the new bitmap.
    EXPECT_EQ(bytesAt(target.bitmap(), 0, 0), Black);
    EXPECT_EQ(bytesAt(target.bitmap(), 1, 1), White);
}

TEST_F(InsertWatermarkTest, ErrorsOfTheGraphicPhaseAreSilentAndTheFrameAndSaveStillFollow) {
    const QString file = writePicture(QStringLiteral("bild.png"), filled(80, 80, White));
    settings.set("showpic", true);
    settings.set("createframe", true);
    settings.set("frameborder", QStringLiteral("2"));
    // Pure green reads the same whether red or blue comes first in the number.
    settings.set("framecolor", 0x00FF00);
    settings.set("autosavepic", true);
    struct Case {
        const char* name;
        std::vector<const char*> switches;
    };
    // An empty graphic has no key pixel; adjusted, it is too small to resample.
    const Case cases[] = {
        {"anchored", {"picleft.top", "usealphakey"}},
        {"adjusted", {"adjustwatermarkSize"}},
        {"tiled", {"pic.tile"}},
    };
    graphic = Picture();
    for (const Case& c : cases) {
        // The settings outlive the round, so the switches of the previous case are cleared before
        // those of this one are set.
        for (const char* key : {"picleft.top", "usealphakey", "adjustwatermarkSize", "pic.tile"})
            settings.set(key, false);
        for (const char* key : c.switches)
            settings.set(key, true);
        // Only saves is reset, since each case expects exactly one. The count of drawn graphics
        // has to stay 0 through all of them.
        saves = 0;
        Picture target;
        EXPECT_NO_THROW(compose(file, target, true)) << c.name;
        EXPECT_EQ(graphics, 0) << c.name;
        // Opposite corners in the frame colour show that the frame was drawn around the whole
        // picture after the graphic had failed.
        EXPECT_EQ(bytesAt(target.bitmap(), 0, 0), (Bytes{0, 255, 0})) << c.name;
        EXPECT_EQ(bytesAt(target.bitmap(), 79, 79), (Bytes{0, 255, 0})) << c.name;
        EXPECT_EQ(saves, 1) << c.name;
    }
}

// The field shows the numbers the text took as soon as its lines are expanded: a command
// run while tiled text lets messages through sees them as used.
TEST_F(InsertWatermarkTest, TheNumbersTheTextTookAreInTheSettingsBeforeAnythingIsDrawn) {
    settings.set("showtext", true);
    settings.set("text.tile", true);
    settings.set("lfdnr", 7);
    settings.set("text", QStringList{QStringLiteral("%LFDNR%"), QStringLiteral("%LFDNR%")});
    int numberWhileTiling = 0;
    // Samples the number each time messages are let through. Were that not to happen, the variable
    // would keep its 0 and the check below would fail.
    hooks.processMessages = [&] { numberWhileTiling = settings.integer("lfdnr"); };
    Picture target(filled(200, 100, White));
    compose(QStringLiteral("/x/bild.png"), target, false);
    // Two lines with one placeholder each take 7 and 8, which leaves 9 as the next number.
    EXPECT_EQ(numberWhileTiling, 9);
    EXPECT_EQ(settings.integer("lfdnr"), 9);
    // Two lines drawn once would give 2, so a larger count shows that the text was really tiled.
    EXPECT_GT(textLines, 2);
}

// An insert asked for while a composition lets messages through (text tiling) is refused
// before it reloads the picture under the composition that runs.
TEST_F(InsertWatermarkTest, AnInsertDuringARunningOneIsRefusedBeforeItReloads) {
    const QString file = writePicture(QStringLiteral("bild.png"), filled(120, 90, Black));
    settings.set("showtext", true);
    settings.set("text.tile", true);
    settings.set("text", QStringList{QStringLiteral("Kachel")});
    Picture target;
    bool refused = false;
    // The value -1 marks that the inner insert has not been tried. After the first attempt it is 0
    // or more, and later calls of the hook return at once.
    int reloadsInside = -1;
    hooks.processMessages = [&] {
        if (reloadsInside >= 0)
            return;
        const int before = refreshes;
        try {
            compose(file, target, true);
        } catch (const Error&) {
            refused = true;
        }
        // Reloads are counted by way of the preview refreshes, which a reloading run triggers and
        // a refused one must not.
        reloadsInside = refreshes - before;
    };
    compose(file, target, true);
    EXPECT_TRUE(refused);
    EXPECT_EQ(reloadsInside, 0);
    EXPECT_EQ(target.size(), QSize(120, 90));
}
