// Every caption whole: the windows at their default sizes, every page of them, checked
// with the program's fonts. The test runs twice, at scale 1 and with QT_SCALE_FACTOR=1.5
// (tests/CMakeLists.txt).

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include "TestSupport.h"
#include "WidgetFit.h"
#include "WindowTour.h"
#include "app/ui/Application.h"
#include "app/ui/StartScreen.h"
#include "core/ui/MessageBoxes.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Tests the clipped caption check from both sides, then uses it on the real program. A table of
// builders makes one widget of each kind, either too narrow for the long caption or with room to
// spare, and the first test expects findings for the narrow one and none for the wide one. A
// second test covers a caption cut by its parent and not by its own size. The last test walks
// through the program's windows with WindowTour, gathers what clippedTexts reports at each stop
// and fails with the whole list.
const QString LongCaption = QStringLiteral("EXIF-Daten (kameraspezifisch)");

// One widget of each kind the check looks at, with a caption wider than the widget
// (narrow) or with room to spare.
struct Case {
    const char* kind;
    // The new widget is a child of parent, which deletes it, so callers may ignore the returned
    // pointer.
    std::function<QWidget*(QWidget* parent, bool narrow)> make;
};

// The wide width is measured in the widget's own font, so it follows the font in use; the 80
// pixels on top leave room for margins, check marks and arrows. The narrow width is a fixed 40.
int roomFor(QWidget* w, bool narrow) {
    const int wide = QFontMetrics(w->font()).horizontalAdvance(LongCaption) + 80;
    return narrow ? 40 : wide;
}

const Case Cases[] = {
    {"label",
     [](QWidget* p, bool narrow) {
         auto* l = new QLabel(LongCaption, p);
         l->setGeometry(0, 0, roomFor(l, narrow), 20);
         return l;
     }},
    {"rich label",
     [](QWidget* p, bool narrow) {
         // The tags make QLabel treat the text as rich text, yet only LongCaption is drawn, so
         // roomFor still measures what is seen.
         auto* l =
             new QLabel(QStringLiteral("<a href=\"x\">") + LongCaption + QStringLiteral("</a>"), p);
         l->setGeometry(0, 0, roomFor(l, narrow), 20);
         return l;
     }},
    {"push button",
     [](QWidget* p, bool narrow) {
         auto* b = new QPushButton(LongCaption, p);
         b->setGeometry(0, 0, roomFor(b, narrow), 30);
         return b;
     }},
    {"check box",
     [](QWidget* p, bool narrow) {
         auto* b = new QCheckBox(LongCaption, p);
         b->setGeometry(0, 0, roomFor(b, narrow), 30);
         return b;
     }},
    {"radio button",
     [](QWidget* p, bool narrow) {
         auto* b = new QRadioButton(LongCaption, p);
         b->setGeometry(0, 0, roomFor(b, narrow), 30);
         return b;
     }},
    {"tool button",
     [](QWidget* p, bool narrow) {
         auto* b = new QToolButton(p);
         b->setText(LongCaption);
         b->setToolButtonStyle(Qt::ToolButtonTextOnly);
         b->setGeometry(0, 0, roomFor(b, narrow), 30);
         return b;
     }},
    {"group box",
     [](QWidget* p, bool narrow) {
         auto* g = new QGroupBox(LongCaption, p);
         g->setGeometry(0, 0, roomFor(g, narrow), 60);
         return g;
     }},
    {"tab",
     [](QWidget* p, bool narrow) {
         auto* bar = new QTabBar(p);
         // These three settings keep the tabs at their full width: not stretched, not scrolled,
         // not shortened with an ellipsis. In the narrow case the second tab then runs past the
         // end of the bar.
         bar->setExpanding(false);
         bar->setUsesScrollButtons(false);
         bar->setElideMode(Qt::ElideNone);
         bar->addTab(QStringLiteral("Allgemein"));
         bar->addTab(LongCaption);
         // The long caption is the second tab, so the wide bar needs another 120 pixels for the
         // "Allgemein" tab before it.
         bar->setGeometry(0, 0, narrow ? 120 : roomFor(bar, false) + 120, 30);
         return bar;
     }},
    {"table cell and header",
     [](QWidget* p, bool narrow) {
         auto* t = new QTableWidget(1, 1, p);
         t->setHorizontalHeaderLabels({LongCaption});
         t->setItem(0, 0, new QTableWidgetItem(LongCaption));
         t->setGeometry(0, 0, 600, 120);
         // The table stays 600 wide in both cases; only the column shrinks, which cuts the cell
         // and its header together.
         t->setColumnWidth(0, roomFor(t, narrow));
         return t;
     }},
    {"combo box",
     [](QWidget* p, bool narrow) {
         auto* box = new QComboBox(p);
         box->addItem(LongCaption);
         box->setGeometry(0, 0, roomFor(box, narrow), 30);
         return box;
     }},
    {"list row",
     [](QWidget* p, bool narrow) {
         // Rows as wide as the list: a row of a list that scrolls sideways is not cut.
         auto* list = new QListWidget(p);
         auto* item = new QListWidgetItem(LongCaption, list);
         // A hint of width 0 keeps the long text from widening the list's contents, so no sideways
         // scrolling arises and the row takes the view's width.
         item->setSizeHint(QSize(0, 20));
         list->setGeometry(0, 0, roomFor(list, narrow), 100);
         return list;
     }},
    {"tool bar",
     [](QWidget* p, bool narrow) {
         auto* bar = new QToolBar(p);
         for (int i = 0; i < 6; ++i)
             bar->addAction(QStringLiteral("Knopf %1").arg(i));
         // At 80 pixels the six buttons do not fit and some move to the overflow menu. The size
         // hint is asked for after the actions are added, so it covers them all.
         bar->setGeometry(0, 0, narrow ? 80 : bar->sizeHint().width() + 20, 30);
         return bar;
     }},
};

} // namespace

TEST(WidgetFit, TheCheckFindsEveryKindOfClippedCaptionAndNothingElse) {
    for (const Case& c : Cases) {
        for (const bool narrow : {true, false}) {
            SCOPED_TRACE(std::string(c.kind) + (narrow ? " narrow" : " wide"));
            QWidget window;
            window.resize(1000, 200);
            // Built before show(), because a child added to a visible window stays hidden until
            // shown itself, and the check looks only at visible widgets.
            c.make(&window, narrow);
            window.show();
            QApplication::processEvents();
            const QList<ClippedText> found = clippedTexts(&window);
            if (narrow)
                EXPECT_FALSE(found.isEmpty());
            else
                EXPECT_TRUE(found.isEmpty()) << describe(found).toStdString();
        }
    }
}

TEST(WidgetFit, ALabelPlacedBeyondItsParentIsCutThere) {
    QWidget window;
    window.resize(300, 100);
    auto* panel = new QWidget(&window);
    panel->setGeometry(0, 0, 100, 50);
    auto* label = new QLabel(QStringLiteral("kurz"), panel);
    // The label is 100 wide, but from x = 70 in a panel 100 wide only 30 pixels of it show. The
    // window is 300 wide and cuts nothing.
    label->setGeometry(70, 0, 100, 20);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(clippedTexts(&window).isEmpty());
    // Same size, new position: only the place in the parent decides the result here.
    label->setGeometry(0, 0, 100, 20);
    EXPECT_TRUE(clippedTexts(&window).isEmpty()) << describe(clippedTexts(&window)).toStdString();
}

TEST(WidgetFit, EveryWindowAndPageShowsItsCaptionsWhole) {
    ProgramFolderFixture folder;
    // Answers every question with yes without opening a box, since a modal box would stop the
    // tour.
    setMessageBoxHandler([](QWidget*, MessageKind, const QString&) { return true; });
    {
        // The inner block destroys the windows while the handler is still set and the program
        // folder still exists.
        TessarinWindows windows;
        windows.startform->end();
        WindowTour tour(windows);
        QStringList problems;
        int stops = 0;
        tour.run(
            [&](const QString& name, QWidget* window) {
                ++stops;
                const QList<ClippedText> found = clippedTexts(window);
                // Findings are collected, not asserted at each stop, so one run names every window
                // with a cut caption.
                if (!found.isEmpty())
                    problems << name + QStringLiteral(":\n") + describe(found);
            },
            [] {
                // Laid out and drawn, delayed layouts included.
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
            });
        // The tour skips the main window's pages and output tabs when it cannot find them. Without
        // them it makes at most 19 stops, so this limit keeps a shortened tour from passing
        // unnoticed.
        EXPECT_GT(stops, 20);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
    setMessageBoxHandler({});
}
