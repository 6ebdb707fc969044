/*
 * Drives the preview window TForm2: zoom and fit, the list of pictures in the current folder,
 * stepping through it, and the calls it makes to the main window. FakeHost takes the main window's
 * place and records those calls, while Messages answers the message boxes so that none waits for a
 * click. The preview and the WorkingPicture share one bitmap, so a change through either shows in
 * the other. Layout results are only valid after the pending events have run. The last test uses
 * the real windows together.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/StartScreen.h"

#include "core/ui/MessageBoxes.h"
#include "picturefiles/WorkingPicture.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;

namespace {

// Stands in for the main window.
struct FakeHost : PreviewHost {
    bool marked = false;
    bool closeEnabled = false;
    // Counts the calls instead of noting only that there was one, so a test can see that a later
    // refresh made none.
    int commandsEnabled = 0;
    bool onTop = false;
    QSize size{343, 400};

    void setPreviewMarked(bool m) override { marked = m; }
    void setPreviewCloseEnabled(bool e) override { closeEnabled = e; }
    void enablePictureCommands() override { ++commandsEnabled; }
    bool alwaysOnTop() const override { return onTop; }
    void setAlwaysOnTop(bool on) override { onTop = on; }
    QSize hostWindowSize() const override { return size; }
};

// Records the messages and answers the questions with `answer`.
struct Messages {
    QStringList texts;
    // The reply to the next question; a test may change it between two questions.
    bool answer = false;
    // The handler is global and holds this object's address, so the object must neither move nor
    // end while the handler is set.
    Messages() {
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            texts << text;
            return answer;
        });
    }
    // Takes the handler away before the address it holds becomes invalid.
    ~Messages() { setMessageBoxHandler({}); }
};

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The host is set before anything else, since showing, resizing and refreshing the form
        // call into it.
        m_form.setHost(&m_host);
        m_form.setWorkingPicture(&m_picture);
    }
    // Detaches the picture while both objects still exist.
    void TearDown() override { m_form.setWorkingPicture(nullptr); }

    void setPicture(int width, int height) {
        QImage bitmap(width, height, QImage::Format_BGR888);
        bitmap.fill(Qt::gray);
        // Changes only the bitmap, so the working picture's path stays as it was. The zoom is
        // brought up to date by a following ApplyFitOrZoom.
        m_form.image()->picture().setBitmap(bitmap);
    }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    void writePng(const QString& name, int width = 2, int height = 1) {
        QImage bitmap(width, height, QImage::Format_RGB32);
        bitmap.fill(Qt::red);
        ASSERT_TRUE(bitmap.save(file(name), "PNG"));
    }
    void writeText(const QString& name) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kein Bild");
    }
    // The labels are found by object name, so renaming one in the form makes this dereference
    // null.
    QString fileCount() const {
        return m_form.findChild<QLabel*>(QStringLiteral("FileCount"))->text();
    }
    QString panel(const char* name) const {
        return m_form.findChild<QLabel*>(QLatin1String(name))->text();
    }
    // The first round of events gives the scroll box its final size, which ApplyFitOrZoom then
    // works with. The second lets the scroll bars appear or vanish.
    void showSized(int width, int height) {
        m_form.resize(width, height);
        m_form.show();
        QApplication::processEvents();
        m_form.ApplyFitOrZoom();
        QApplication::processEvents();
    }

    QTemporaryDir m_dir;
    FakeHost m_host;
    // The main window's working picture.
    WorkingPicture m_picture;
    Messages m_messages;
    // Declared last and so destroyed first, while the host, the picture and the message handler it
    // uses still exist.
    TForm2 m_form;
};

struct ZoomCase {
    // The position is the track bar's value, which is the zoom in percent.
    int width, height, position;
    QSize expected;
};

TEST_F(PreviewWindowTest, ZoomScalesThePictureAndRoundsHalvesToEven) {
    const ZoomCase cases[] = {
        {1000, 800, 3, {30, 24}},
        {1000, 800, 250, {2500, 2000}},
        {1000, 800, 100, {1000, 800}},
        // 7.5 and 1.5: halves go to the even neighbour.
        {250, 50, 3, {8, 2}},
        {50, 250, 5, {2, 12}}, // 2.5 -> 2, 12.5 -> 12
    };
    for (const ZoomCase& c : cases) {
        setPicture(c.width, c.height);
        m_form.zoomSlider()->setValue(c.position);
        // Called explicitly because a slider sends no signal when it is set to the value it
        // already has, and setPicture may have changed the size meanwhile.
        m_form.ApplyFitOrZoom();
        EXPECT_EQ(m_form.image()->size(), c.expected)
            << c.width << "x" << c.height << " at " << c.position;
        EXPECT_EQ(m_form.findChild<QLabel*>(QStringLiteral("Percent"))->text(),
                  QString::number(c.position) + QLatin1Char('%'));
    }
    // Moving the track bar alone runs the zoom step.
    setPicture(1000, 800);
    // The last case left the track bar at 5, so 10 is a real change and sends the signal.
    m_form.zoomSlider()->setValue(10);
    EXPECT_EQ(m_form.image()->size(), QSize(100, 80));
}

// A file opened into the working picture by another window (the file list's double-click)
// shows zoomed at the new picture's size without a word to the preview, and so does an
// edit that gives it another bitmap.
TEST_F(PreviewWindowTest, TheControlFollowsTheWorkingPictureChangedElsewhere) {
    writePng("klein.png", 5, 4);
    writePng("gross.png", 50, 40);
    // At 200 percent each expected control size is twice the picture's, so 5x4 shows as 10x8.
    // ApplyFitOrZoom is not called in this test; the control has to follow by itself.
    m_form.zoomSlider()->setValue(200);
    ASSERT_TRUE(m_picture.open(file("klein.png")));
    EXPECT_EQ(m_form.image()->picture().size(), QSize(5, 4));
    EXPECT_EQ(m_form.image()->size(), QSize(10, 8));
    ASSERT_TRUE(m_picture.open(file("gross.png")));
    EXPECT_EQ(m_form.image()->size(), QSize(100, 80));

    // An edit changes the bitmap in place without opening a file, so this is a second way for the
    // size to change: 20x10 shows as 40x20.
    m_picture.edit([](Picture& bitmap, std::unique_ptr<ImageMetadata>&) {
        bitmap.setBitmap(QImage(20, 10, QImage::Format_BGR888));
    });
    EXPECT_EQ(m_form.image()->size(), QSize(40, 20));
}

TEST_F(PreviewWindowTest, ALargeZoomShowsBothScrollBars) {
    setPicture(1000, 800);
    // 1000x800 at 250 percent makes the control 2500x2000, far beyond a window of 300x300.
    m_form.zoomSlider()->setValue(250);
    showSized(300, 300);
    QScrollArea* box = m_form.scrollBox();
    EXPECT_EQ(m_form.image()->size(), QSize(2500, 2000));
    EXPECT_TRUE(box->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(box->verticalScrollBar()->isVisible());
    EXPECT_GT(box->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
}

TEST_F(PreviewWindowTest, ASmallZoomedPictureIsCentredWithoutScrollBars) {
    setPicture(100, 60);
    m_form.zoomSlider()->setValue(100);
    showSized(440, 570);
    QScrollArea* box = m_form.scrollBox();
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(box->verticalScrollBar()->isVisible());
    // Measured on the whole box, not its viewport, and the position halves what is left over on
    // each side.
    const QSize area = box->size();
    EXPECT_EQ(m_form.image()->geometry(),
              QRect((area.width() - 100) / 2, (area.height() - 60) / 2, 100, 60));

    // A picture as wide as the box but not as high: only the horizontal bar.
    setPicture(area.width() - 1, 10);
    m_form.ApplyFitOrZoom();
    QApplication::processEvents();
    // At 100 percent the control is one pixel narrower than the outer size of the box, and that
    // already counts as too wide.
    EXPECT_TRUE(box->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(box->verticalScrollBar()->isVisible());
}

TEST_F(PreviewWindowTest, FitSwitchDisablesTheZoomAndGivesItBackAtOnce) {
    setPicture(1000, 800);
    m_form.zoomSlider()->setValue(10);
    showSized(440, 570);
    QLabel* percent = m_form.findChild<QLabel*>(QStringLiteral("Percent"));

    m_form.fitButton()->click();
    ASSERT_TRUE(m_form.fitButton()->isChecked());
    // Lets the layout settle, so that the viewport has its final size when the control is compared
    // with it.
    QApplication::processEvents();
    EXPECT_FALSE(m_form.zoomSlider()->isEnabled());
    EXPECT_FALSE(percent->isEnabled());
    // The control takes the whole box while the picture inside keeps its proportions.
    EXPECT_TRUE(m_form.image()->proportional());
    // The control fills the box.
    EXPECT_EQ(m_form.image()->size(), m_form.scrollBox()->viewport()->size());
    EXPECT_FALSE(m_form.scrollBox()->verticalScrollBar()->isVisible());

    // No events are processed after this click, so the 10 percent zoom, 100x80, has to be back
    // when click returns.
    m_form.fitButton()->click();
    EXPECT_TRUE(m_form.zoomSlider()->isEnabled());
    EXPECT_TRUE(percent->isEnabled());
    EXPECT_FALSE(m_form.image()->proportional());
    EXPECT_EQ(m_form.image()->size(), QSize(100, 80));
}

// The tool bars whole at any width the configuration gives: a narrower window grows to
// them when shown, the zoom track bar keeps room for a setting by hand, and the counter
// room for three-digit numbers.
TEST_F(PreviewWindowTest, ShownTooNarrowTheWindowGrowsToItsToolBars) {
    // Asks for less width than the tool bars need; showing the window must correct it.
    m_form.resize(200, 300);
    m_form.show();
    QApplication::processEvents();
    auto* zoom = m_form.findChild<QSlider*>();
    ASSERT_NE(zoom, nullptr);
    EXPECT_GE(zoom->width(), TForm2::ZoomSliderWidth);
    for (const char* name : {"NextButton", "MetaInfoButton"}) {
        const auto* button = m_form.findChild<QToolButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        // Takes the button's right edge into the window's coordinates, as a button can be visible
        // to Qt and still lie beyond the window's edge.
        EXPECT_LE(button->mapTo(&m_form, QPoint(button->width(), 0)).x(), m_form.width()) << name;
    }
    auto* count = m_form.findChild<QLabel*>(QStringLiteral("FileCount"));
    // Measured in the label's own font, so the check holds for any font size.
    EXPECT_GE(count->width(), count->fontMetrics().horizontalAdvance(QStringLiteral("888/888")));
    m_form.close();
}

TEST(PreviewPictureFilter, TakesNamesWithAPictureExtensionAfterTheFirstCharacter) {
    // The rule is a search for an extension with its dot, ignoring case, from the second character
    // on. That is why bildpng fails for want of a dot, while a.jpg.txt passes.
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {"a.jpg", true},     {"A.JPEG", true}, {"x.jpe", true},     {"bild.Gif", true},
        {"b.png", true},     {"c.tif", true},  {"c.tiff", true},    {"d.bmp", true},
        {"e.wmf", true},     {"f.emf", true},  {"bild.txt", false}, {"LIESMICH", false},
        {".jpg", false},     // the extension starts at the first character
        {"a.jpg.txt", true}, // found anywhere after the first character
        {"bild.jp2", true},  // ".JP" alone is enough
        {"bildpng", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TForm2::isListedPicture(QString::fromUtf8(c.name)), c.taken) << c.name;
}

TEST_F(PreviewWindowTest, FolderListIsSortedWithoutCaseAndPlacesTheCurrentPicture) {
    writePng("c.png");
    writePng("B.png");
    writePng("a.png");
    writeText("notiz.txt");
    // A folder whose name passes the extension test must still be left out.
    QDir().mkdir(file("ordner.jpg"));

    m_form.BuildFolderList(file("B.png"));
    // Compared by character code, B.png would come before a.png, so this order shows that case is
    // ignored.
    EXPECT_EQ(m_form.folderList(), QStringList({file("a.png"), file("B.png"), file("c.png")}));
    // The index counts from 0 and the display from 1, so index 1 of three shows as 2/3.
    EXPECT_EQ(m_form.currentIndex(), 1);
    EXPECT_EQ(fileCount(), QStringLiteral("2/3"));

    // Not in the list: the place where it would be inserted.
    m_form.BuildFolderList(file("bz.txt"));
    // bz.txt would go between B.png and c.png, at index 2.
    EXPECT_EQ(fileCount(), QStringLiteral("3/3"));
    m_form.BuildFolderList(file("0.txt"));
    // 0.txt sorts before all the pictures, so its place is index 0.
    EXPECT_EQ(fileCount(), QStringLiteral("1/3"));

    // A picture added to the folder shows up at the next listing.
    writePng("b2.png");
    m_form.BuildFolderList(file("c.png"));
    // The order is now a, B, b2, c, which moves c.png to the fourth place.
    EXPECT_EQ(fileCount(), QStringLiteral("4/4"));
}

TEST_F(PreviewWindowTest, PreviousAndNextStepThroughTheFolderAndStopAtItsEnds) {
    writePng("a.png", 3, 2);
    writePng("b.png", 5, 4);
    // Sets the path without opening the file, so the control stays empty until a step loads
    // something.
    m_picture.setPath(file("a.png"));
    m_form.BuildFolderList(m_picture.path());
    ASSERT_EQ(fileCount(), QStringLiteral("1/2"));

    m_form.PreviousClick(); // at the first entry: nothing
    EXPECT_EQ(m_picture.path(), file("a.png"));
    EXPECT_EQ(fileCount(), QStringLiteral("1/2"));
    // Still empty, which shows that the step did not quietly load the current file again.
    EXPECT_TRUE(m_form.image()->picture().isEmpty());

    m_form.NextClick();
    EXPECT_EQ(m_picture.path(), file("b.png"));
    EXPECT_EQ(m_picture.format(), QStringLiteral("PNG"));
    EXPECT_EQ(m_form.image()->picture().size(), QSize(5, 4));
    EXPECT_EQ(fileCount(), QStringLiteral("2/2"));
    EXPECT_EQ(panel("SizePanel"), QStringLiteral("(5x4)"));
    EXPECT_EQ(panel("PathPanel"), file("b.png"));
    // A step that loads a picture also has to enable the main window's commands.
    EXPECT_GT(m_host.commandsEnabled, 0);

    m_form.NextClick(); // at the last entry: nothing
    EXPECT_EQ(m_picture.path(), file("b.png"));
    EXPECT_EQ(fileCount(), QStringLiteral("2/2"));

    m_form.PreviousClick();
    EXPECT_EQ(m_picture.path(), file("a.png"));
    EXPECT_EQ(m_form.image()->picture().size(), QSize(3, 2));
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

TEST_F(PreviewWindowTest, AStepToABrokenPictureKeepsEverything) {
    writePng("a.png", 3, 2);
    QFile broken(file("b.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The PNG signature is right and the rest is not, so the file is taken for a picture and fails
    // only while being decoded.
    broken.write("\x89PNG\r\n\x1a\n kaputt");
    broken.close();
    // Really opened this time, so there is a picture, a format and a path that a failed step could
    // damage.
    ASSERT_TRUE(m_picture.open(file("a.png")));
    m_form.BuildFolderList(m_picture.path());

    m_form.NextClick();
    // Exactly one message, so the failure is reported and not repeated.
    EXPECT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_picture.path(), file("a.png"));
    EXPECT_EQ(m_picture.format(), QStringLiteral("PNG"));
    EXPECT_EQ(m_form.image()->picture().size(), QSize(3, 2));
    // The place in the list has to stay with the picture still shown, or the next step would start
    // from the wrong entry.
    EXPECT_EQ(fileCount(), QStringLiteral("1/2"));
}

TEST_F(PreviewWindowTest, AnEmptyFolderListShowsOneOfNoneAndStepsDoNothing) {
    writeText("notiz.txt");
    m_picture.setPath(file("notiz.txt"));
    m_form.BuildFolderList(m_picture.path());
    // The place where the file would be inserted is index 0, shown as 1, in a list of length 0.
    EXPECT_EQ(fileCount(), QStringLiteral("1/0"));
    m_form.NextClick();
    m_form.PreviousClick();
    EXPECT_EQ(m_picture.path(), file("notiz.txt"));

    // A folder that does not exist behaves like one without pictures and gives no message.
    m_form.BuildFolderList(file("gibtsnicht/bild.jpg"));
    EXPECT_EQ(fileCount(), QStringLiteral("1/0"));
    m_form.NextClick();
    m_form.PreviousClick();
    EXPECT_TRUE(m_messages.texts.isEmpty());

    // Before any picture: nothing listed at all.
    m_form.BuildFolderList(QString());
    // An empty path means that no file was chosen, so not even an insertion place is counted.
    EXPECT_EQ(fileCount(), QStringLiteral("0/0"));
}

TEST_F(PreviewWindowTest, ShowingAndClosingMarkTheMainWindowAndRefreshTheState) {
    writePng("a.png");
    m_picture.setPath(file("a.png"));
    m_form.show();
    QApplication::processEvents();
    EXPECT_TRUE(m_host.marked);
    // Showing the window builds the folder list by itself from the working picture's path.
    EXPECT_EQ(fileCount(), QStringLiteral("1/1"));

    // Without a picture in the control the commands stay as they are.
    m_form.RefreshPreviewState();
    EXPECT_EQ(m_host.commandsEnabled, 0);
    // Closing becomes possible as soon as the preview is shown, even with no picture in it.
    EXPECT_TRUE(m_host.closeEnabled);
    EXPECT_EQ(panel("PathPanel"), file("a.png"));

    setPicture(800, 600);
    m_form.RefreshPreviewState();
    EXPECT_EQ(m_host.commandsEnabled, 1);
    EXPECT_EQ(panel("SizePanel"), QStringLiteral("(800x600)"));

    // The bitmap stays in the control and only the path goes. The count below does not rise, so
    // enabling the commands takes both a picture and a path.
    m_picture.setPath(QString());
    m_form.RefreshPreviewState();
    EXPECT_EQ(m_host.commandsEnabled, 1);
    EXPECT_EQ(panel("PathPanel"), QStringLiteral("Keine Bilddatei geladen"));

    m_form.close();
    EXPECT_FALSE(m_host.marked);
    EXPECT_FALSE(m_host.closeEnabled);
    // Closing empties the list; showing the window builds it anew.
    EXPECT_TRUE(m_form.folderList().isEmpty());
}

TEST_F(PreviewWindowTest, CoveringTheMainWindowAsksForAlwaysOnTopAtEveryResize) {
    const QSize screen = m_form.screen()->geometry().size();
    // Makes the main window 200 pixels smaller than the screen each way. A preview of 150x150
    // still fits beside it, but 210x220 is 10 and 20 pixels too much.
    m_host.size = QSize(screen.width() - 200, screen.height() - 200);
    showSized(150, 150);
    EXPECT_TRUE(m_messages.texts.isEmpty());

    m_form.resize(210, 220);
    // The question comes with the resize event, which is delivered here.
    QApplication::processEvents();
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts.first(),
              QString::fromUtf8("Das Vorschaufenster verdeckt das Hauptfenster, soll die "
                                "Einstellung \"immer im Vordergrund\" aktiviert werden?"));
    // Answering no leaves the option off, so the next resize asks again.
    EXPECT_FALSE(m_host.onTop);

    m_messages.answer = true;
    m_form.resize(220, 230);
    QApplication::processEvents();
    EXPECT_EQ(m_messages.texts.size(), 2);
    EXPECT_TRUE(m_host.onTop);

    // With the option on, nobody asks.
    m_form.resize(230, 240);
    QApplication::processEvents();
    EXPECT_EQ(m_messages.texts.size(), 2);
}

TEST(PreviewFromMainWindow, OpeningAPictureShowsItAndListsItsFolder) {
    test::ProgramFolderFixture folder;
    Messages messages;
    // Created after the program folder and the message handler, and so destroyed before them.
    TessarinWindows w;
    w.startform->end();
    QTemporaryDir dir;
    QImage bitmap(4, 3, QImage::Format_RGB32);
    bitmap.fill(Qt::green);
    ASSERT_TRUE(bitmap.save(dir.filePath(QStringLiteral("b.png")), "PNG"));
    ASSERT_TRUE(bitmap.save(dir.filePath(QStringLiteral("a.png")), "PNG"));

    // Opens b.png first, so that the count below shows 2/2 and there is an earlier picture to step
    // back to.
    ASSERT_TRUE(w.form1->openPictureFile(dir.filePath(QStringLiteral("b.png"))));
    EXPECT_EQ(w.form1->workingPicture().path(), dir.filePath(QStringLiteral("b.png")));
    EXPECT_EQ(w.form1->workingPicture().format(), QStringLiteral("PNG"));
    EXPECT_TRUE(w.form2->isVisible());
    EXPECT_EQ(w.form2->image()->picture().size(), QSize(4, 3));
    EXPECT_EQ(w.form2->findChild<QLabel*>(QStringLiteral("FileCount"))->text(),
              QStringLiteral("2/2"));
    // The actions are found by object name, so the odd spelling has to match the one in the form.
    for (const char* name : {"CreateWatermark1", "Speichern1", "Speichernunter1", "Schlieen1"})
        EXPECT_TRUE(w.form1->findChild<QAction*>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(w.form1->findChild<QAction*>(QStringLiteral("Bildvorschau1"))->isChecked());

    // A step in the preview changes the main window's working picture.
    w.form2->PreviousClick();
    EXPECT_EQ(w.form1->workingPicture().path(), dir.filePath(QStringLiteral("a.png")));

    // A file of no known type is refused and changes nothing.
    QFile text(dir.filePath(QStringLiteral("notiz.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The file stays empty and exists only for its name.
    text.close();
    EXPECT_FALSE(w.form1->openPictureFile(text.fileName()));
    // Compares the whole list, so none of the earlier steps may have shown a message either.
    EXPECT_EQ(messages.texts, QStringList{QString::fromUtf8(
                                  "Diese Datei kann nicht gelesen werden, unbekannter Dateityp!")});
    EXPECT_EQ(w.form1->workingPicture().path(), dir.filePath(QStringLiteral("a.png")));

    w.form2->close();
    // Closing the preview has to reach the main window: its close command is disabled and the
    // preview's menu entry loses its mark.
    EXPECT_FALSE(w.form1->findChild<QAction*>(QStringLiteral("Schlieen1"))->isEnabled());
    EXPECT_FALSE(w.form1->findChild<QAction*>(QStringLiteral("Bildvorschau1"))->isChecked());
}

} // namespace
