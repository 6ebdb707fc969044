/*
 * Drives the metadata and histogram windows through the preview window they are attached to, with
 * a stub in place of the main window. The two windows draw on different sources: the metadata grid
 * and the mark search follow the working picture opened from a file, the histogram follows the
 * bitmap shown in the preview. Putting a new picture into either source changes no window by
 * itself; RefreshPreviewState or the click that shows a window carries it over. The texts of EXIF
 * values are tested apart from the windows, straight from a file.
 */
#include <clocale>

#include <gtest/gtest.h>

#include <QComboBox>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include "MarkTestSupport.h"
#include "TestSupport.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/WorkingPicture.h"
#include "viewing/ExifValueLanguage.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/InvisibleMark.h"

using namespace tessarin;
using tessarin::test::pathForTestFile;

namespace {

// Stands in for the main window.
struct Host : PreviewHost {
    // Calls that would change the main window are dropped, and the two questions get fixed
    // answers, so no test depends on the state of a real one.
    void setPreviewMarked(bool) override {}
    void setPreviewCloseEnabled(bool) override {}
    void enablePictureCommands() override {}
    bool alwaysOnTop() const override { return true; }
    void setAlwaysOnTop(bool) override {}
    QSize hostWindowSize() const override { return {300, 300}; }
};

// A cell without an item yields an empty string instead of being left out, so that the index in
// the list stays the row in the grid.
QStringList column(const QTableWidget* grid, int c) {
    QStringList out;
    for (int row = 0; row < grid->rowCount(); ++row)
        out << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return out;
}

class InspectionWindowsTest : public ::testing::Test {
protected:
    // The preview gets plain addresses of fixture members. This has to happen before a test opens
    // a picture or clicks, as the preview reaches the other windows only through these links.
    void SetUp() override {
        m_preview.setHost(&m_host);
        m_preview.setWorkingPicture(&m_picture);
        m_preview.setCompanionWindows(&m_metaInfo, &m_histogram);
    }
    // Takes the working picture away from the preview while both still exist.
    void TearDown() override { m_preview.setWorkingPicture(nullptr); }
    // Fills only the preview's own bitmap and leaves m_picture alone, so the histogram tests need
    // no file. Nothing is redrawn here; the test triggers that itself.
    void setPreviewPicture(const QColor& colour, int width = 20, int height = 10) {
        QImage bitmap(width, height, QImage::Format_BGR888);
        bitmap.fill(colour);
        m_preview.image()->picture().setBitmap(bitmap);
    }
    // Fetches the bitmap anew on each call, so a check sees the latest drawing.
    const QImage& histogram() const { return m_histogram.image()->picture().bitmap(); }

    Host m_host;
    // The main window's working picture.
    WorkingPicture m_picture;
    TMetaInfoForm m_metaInfo;
    THistogrammForm m_histogram;
    // Declared last and therefore destroyed first, while the host, the picture and the two windows
    // it was given still exist.
    TForm2 m_preview;
};

TEST_F(InspectionWindowsTest, TheGridLooksAsDesigned) {
    QTableWidget* grid = m_metaInfo.metaGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->objectName(), QStringLiteral("MetaGrid"));
    EXPECT_EQ(grid->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(grid->font().pointSize(), 8);
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->columnWidth(0), 150);
    // Far wider than the window of 350 pixels and without a scroll bar: a long value runs on to
    // the window's edge.
    EXPECT_EQ(grid->columnWidth(1), 2000);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 16);
    EXPECT_EQ(grid->rowHeight(0), 16);
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral(" Feldbezeichnung"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral(" Dateninhalte"));
    EXPECT_EQ(m_metaInfo.size(), QSize(350, 230));

    // No data yet: the three sections say so.
    EXPECT_EQ(column(grid, 0),
              (QStringList{"Kommentar", "  - keine Daten vorhanden -", "", "IPTC-Daten",
                           "  - keine Daten vorhanden -", "", "EXIF-Daten (standard)",
                           "  - keine Daten vorhanden -"}));
    // These numbers count from 1, the grid's rows from 0: the headings stand in rows 0, 3 and 6.
    // The loop below adds 1 before it looks a row up.
    EXPECT_EQ(m_metaInfo.headerRows(), (QList<int>{1, 4, 7}));
    for (int row = 0; row < grid->rowCount(); ++row) {
        const bool header = m_metaInfo.headerRows().contains(row + 1);
        for (int c = 0; c < 2; ++c) {
            const QTableWidgetItem* item = grid->item(row, c);
            // Blank separator rows need items too, because flags and colours are kept in the item.
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->flags() & Qt::ItemIsSelectable);
            EXPECT_FALSE(item->flags() & Qt::ItemIsEditable);
            EXPECT_EQ(item->foreground().color(), header ? QColor(Qt::white) : QColor(Qt::black));
            EXPECT_EQ(item->background().color(), header ? QColor(30, 23, 159) : QColor(Qt::white));
        }
    }
}

TEST_F(InspectionWindowsTest, ActivationRefillsTheHiddenGridAndShowingRefillsItAgain) {
    ASSERT_TRUE(m_picture.open(pathForTestFile(QStringLiteral("makernote_Fujifilm_E500.jpg"))));
    ASSERT_FALSE(m_metaInfo.isVisible());
    // The window is hidden here, and its grid has to be filled all the same.
    m_preview.RefreshPreviewState();
    const QStringList labels = column(m_metaInfo.metaGrid(), 0);
    EXPECT_TRUE(labels.contains(QStringLiteral("  Quality")));
    EXPECT_TRUE(labels.contains(QStringLiteral("EXIF-Daten (kameraspezifisch)")));
    // Comment, IPTC and standard EXIF, plus the camera-specific section, which appears only when
    // the picture has such data.
    EXPECT_EQ(m_metaInfo.headerRows().size(), 4);

    // The main window loaded a picture without metadata; showing the window reads it.
    ASSERT_TRUE(m_picture.open(pathForTestFile(QStringLiteral("Scan.png"))));
    // Makes sure that the second picture really has no metadata. Otherwise the empty grid below
    // would not prove that it was read anew.
    ASSERT_EQ(m_picture.metadata(), nullptr);
    // No RefreshPreviewState since the new picture was opened, so the grid still holds the old
    // entries and only this click can replace them.
    m_preview.MetaInfoClick();
    EXPECT_TRUE(m_metaInfo.isVisible());
    // Three headings, three lines for missing data and two blank rows between the sections.
    EXPECT_EQ(m_metaInfo.metaGrid()->rowCount(), 8);
    EXPECT_FALSE(column(m_metaInfo.metaGrid(), 0).contains(QStringLiteral("  Quality")));
    m_metaInfo.close();
}

TEST_F(InspectionWindowsTest, HistogramIsDrawnOnTheButtonAndFollowsThePreviewWhileVisible) {
    setPreviewPicture(Qt::white);
    m_preview.RefreshPreviewState();
    EXPECT_TRUE(histogram().isNull()); // hidden: not drawn

    m_preview.HistogramClick();
    EXPECT_TRUE(m_histogram.isVisible());
    // One column for each level from 0 to 255.
    ASSERT_EQ(histogram().size(), QSize(256, 200));
    // With a picture of one colour all pixels fall into a single column, whose bar passes row 40;
    // the other columns are white there. White has level 255, so the bar stands in the last
    // column.
    EXPECT_EQ(qGray(histogram().pixel(255, 40)), 0); // the white pixels' peak
    EXPECT_EQ(qGray(histogram().pixel(128, 40)), 255);

    setPreviewPicture(QColor(128, 128, 128));
    m_preview.RefreshPreviewState();
    EXPECT_EQ(qGray(histogram().pixel(255, 40)), 255);
    EXPECT_EQ(qGray(histogram().pixel(128, 40)), 0);

    // Hidden again, the window keeps its last histogram.
    m_histogram.close();
    setPreviewPicture(Qt::white);
    // The preview is white again, but a closed window is not redrawn: the bar stays at 128 and
    // does not move to 255.
    m_preview.RefreshPreviewState();
    EXPECT_EQ(qGray(histogram().pixel(128, 40)), 0);
}

TEST_F(InspectionWindowsTest, TheHistogramShowsTheChannelChosen) {
    // One colour: its red at 255, green at 60, blue at 120, brightness at 125.
    setPreviewPicture(QColor(255, 60, 120));
    m_preview.HistogramClick();
    auto* channel = m_histogram.findChild<QComboBox*>(QStringLiteral("HistogramChannel"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->currentText(), QStringLiteral("Helligkeit"));
    // With the usual weights the brightness is 0.299 * 255 + 0.587 * 60 + 0.114 * 120, about
    // 125.1. The four peaks are far enough apart for no channel to be mistaken for another.
    EXPECT_EQ(qGray(histogram().pixel(125, 40)), 0);
    struct Case {
        const char* entry;
        int peakAt;
        QRgb colour;
    };
    const Case cases[] = {{"Rot", 255, qRgb(200, 0, 0)},
                          {"Grün", 60, qRgb(0, 150, 0)},
                          {"Blau", 120, qRgb(0, 0, 220)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Choosing the entry has to redraw by itself, since neither a refresh nor a click follows.
        // A text that is not in the list would leave the choice as it was and fail on the bar's
        // colour.
        channel->setCurrentText(QString::fromUtf8(c.entry));
        EXPECT_EQ(histogram().pixel(c.peakAt, 40), c.colour);
        // None of the three channels has the level 125, so white there means that the brightness
        // bar is gone and not merely painted over.
        EXPECT_EQ(histogram().pixel(125, 40), qRgb(255, 255, 255));
    }
    channel->setCurrentIndex(0);
    EXPECT_EQ(qGray(histogram().pixel(125, 40)), 0);
    m_histogram.close();
}

TEST_F(InspectionWindowsTest, TheHistogramScalesWithTheWindow) {
    setPreviewPicture(Qt::white);
    m_preview.HistogramClick();
    m_histogram.resize(600, 450);
    // Lets the pending layout and resize events run before the geometry is read.
    QApplication::processEvents();
    TMyImage* image = m_histogram.image();
    // Everything below the row of the channel choice.
    const QWidget* channel = m_histogram.findChild<QComboBox*>(QStringLiteral("HistogramChannel"));
    ASSERT_NE(channel, nullptr);
    // The top edge is taken from the image itself, since the height of the row above depends on
    // font and style. Tested is that the image fills the rest down to the bottom and across the
    // full width.
    EXPECT_EQ(image->geometry(), QRect(0, image->geometry().top(), m_histogram.width(),
                                       m_histogram.height() - image->geometry().top()));
    EXPECT_GE(image->geometry().top(), channel->geometry().bottom());
    EXPECT_LT(image->geometry().top(), 60);
    EXPECT_EQ(image->destRect(), image->rect());
    // Smaller than the window allows: the request is raised to its minimum size.
    m_histogram.resize(100, 100);
    EXPECT_GE(m_histogram.width(), 267);
    EXPECT_GE(m_histogram.height(), 227);
    m_histogram.close();
}

// The values the metadata library words itself come in German whatever the locale the
// program was started in, the umlauts whole.
TEST(ExifValueTexts, AreGermanWhateverTheProcessLocale) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Acts on the whole process. A locale the system lacks leaves the previous one in force,
        // and the same German texts are expected then.
        std::setlocale(LC_ALL, locale);
        ASSERT_TRUE(useGermanExifValueTexts());
        const auto metadata =
            ImageMetadata::readFile(pathForTestFile(QStringLiteral("exif_Canon_40D.jpg")));
        ASSERT_NE(metadata, nullptr);
        // Of several entries with one name the last one wins.
        QHash<QString, QString> values;
        for (const MetadataEntry& entry : metadata->exifEntries())
            values.insert(entry.name, entry.value);
        EXPECT_EQ(values.value(QStringLiteral("ResolutionUnit")), QStringLiteral("Zoll"));
        EXPECT_EQ(values.value(QStringLiteral("Orientation")), QStringLiteral("oben - links"));
        EXPECT_EQ(values.value(QStringLiteral("Flash")),
                  QStringLiteral("Blitz ausgel\u00f6st, festgelegter Modus"));
    }
    // Goes back to the locale of the environment for the tests that run after this one in the same
    // process.
    std::setlocale(LC_ALL, "");
}

} // namespace

// The invisible mark is looked for on request only, in the file of the working picture.
TEST_F(InspectionWindowsTest, TheMarkIsReadOnRequestFromTheOpenedPicturesFile) {
    QLabel* label = m_metaInfo.markLabel();
    auto* button = m_metaInfo.findChild<QPushButton*>(QStringLiteral("FindMark"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Kennung suchen"));
    EXPECT_EQ(label->text(), QStringLiteral("Unsichtbare Kennung: nicht gesucht"));
    button->click();
    EXPECT_EQ(label->text(), QStringLiteral("Unsichtbare Kennung: kein Bild geöffnet"));

    QTemporaryDir dir;
    QImage marked = tessarin::marktest::scenePicture(1200, 800, 9);
    // Taken before the mark is written. The two share their pixels until then, and the writing
    // gives marked its own.
    const QImage plain = marked;
    tessarin::embedInvisibleMark(marked, QStringLiteral("WIN-7"), tessarin::MarkStrengthDefault);
    const QString markedFile = dir.filePath(QStringLiteral("marked.jpg"));
    const QString plainFile = dir.filePath(QStringLiteral("plain.png"));
    // A lossy save, so the mark is read from a recompressed file and not from the pixels that were
    // written.
    ASSERT_TRUE(marked.save(markedFile, "JPG", 85));
    ASSERT_TRUE(plain.save(plainFile, "PNG"));

    ASSERT_TRUE(m_picture.open(markedFile));
    m_preview.MetaInfoClick();
    // Showing the window also clears the message left by the click without a picture.
    EXPECT_EQ(label->text(), QStringLiteral("Unsichtbare Kennung: nicht gesucht"));
    button->click();
    EXPECT_EQ(label->text(), QStringLiteral("Unsichtbare Kennung: WIN-7"));
    m_metaInfo.close();

    // Showing the window for another picture forgets what was found for the last one.
    ASSERT_TRUE(m_picture.open(plainFile));
    m_preview.MetaInfoClick();
    EXPECT_EQ(label->text(), QStringLiteral("Unsichtbare Kennung: nicht gesucht"));
    button->click();
    EXPECT_EQ(label->text(), QStringLiteral("Unsichtbare Kennung: keine"));

    // A file gone since it was opened: its error, no crash.
    ASSERT_TRUE(QFile::remove(plainFile));
    // The picture is still open in memory, so an error here shows that the search reads the file
    // at the time of the click.
    button->click();
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Unsichtbare Kennung: ")));
    // The wording of the error is left open, but it must not claim that there is no mark when the
    // file could not be read. The label said exactly that before the click, so it has to change.
    EXPECT_NE(label->text(), QStringLiteral("Unsichtbare Kennung: keine"));
    m_metaInfo.close();
}
