// The help window: a page for every topic the program asks for, links that lead
// somewhere, F1 on a control, the "Hilfe" buttons, and help beside a modal dialog.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/StartScreen.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "watermark/Placeholders.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::ProgramFolderFixture;

namespace {

// A page address is a URL such as qrc:/folder/topic66.html. Putting a colon before its path gives
// the name under which QFile opens the same resource, :/folder/topic66.html. A page that can't be
// opened yields an empty text, so the callers' checks on the content fail for it.
QString pageText(const QUrl& page) {
    QFile file(QLatin1Char(':') + page.path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// --- The pages ---------------------------------------------------------------------

TEST(HelpPages, EveryTopicOfTheProgramHasAPageOfItsOwn) {
    // Written out by hand rather than taken from HelpWindow, so that a topic added or dropped
    // there fails here until this list is changed too.
    const std::set<int> topics = {1,  2,  4,  5,  6,  7,  8,  10, 11, 12,
                                  13, 14, 16, 17, 24, 27, 50, 60, 65, 66};
    const QList<int> listed = HelpWindow::topics();
    // As sets, the two lists may differ in order; a missing or an extra number fails.
    EXPECT_EQ(std::set<int>(listed.begin(), listed.end()), topics);
    std::set<QString> seen;
    HelpWindow window;
    const QString contents = pageText(HelpWindow::contentsPage());
    for (int topic : topics) {
        SCOPED_TRACE(topic);
        const QUrl page = HelpWindow::pageOf(topic);
        EXPECT_NE(page, HelpWindow::contentsPage());
        // The insertion reports false when the address is already in the set, so two topics
        // sharing one page fail here.
        EXPECT_TRUE(seen.insert(page.toString()).second);
        window.showTopic(topic);
        EXPECT_EQ(window.currentPage(), page);
        EXPECT_FALSE(window.browser()->documentTitle().isEmpty());
        EXPECT_GT(window.browser()->toPlainText().size(), 200);
        // The contents lead to every page.
        EXPECT_TRUE(contents.contains(QStringLiteral("href=\"%1\"").arg(page.fileName())));
    }
}

TEST(HelpPages, ATopicWithoutPageShowsTheContents) {
    HelpWindow window;
    // Gaps within the numbering (3, 9) and numbers outside it (0, 99, -1).
    for (int topic : {0, 3, 9, 99, -1}) {
        SCOPED_TRACE(topic);
        // A page that exists is shown first in each round; otherwise the contents could still be
        // standing there from the round before, and the check would prove nothing.
        window.showTopic(66);
        window.showTopic(topic);
        EXPECT_EQ(window.currentPage(), HelpWindow::contentsPage());
        EXPECT_EQ(window.browser()->documentTitle(), QStringLiteral("Inhalt"));
    }
}

TEST(HelpPages, EveryLinkLeadsToAPageOrOutOfTheProgram) {
    // The contents page has no topic number, so it is put in by hand ahead of the pages of the
    // topics.
    QList<QUrl> pages{HelpWindow::contentsPage()};
    for (int topic : HelpWindow::topics())
        pages << HelpWindow::pageOf(topic);
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    for (const QUrl& page : pages) {
        const QString text = pageText(page);
        ASSERT_FALSE(text.isEmpty()) << page.toString().toStdString();
        for (const QRegularExpressionMatch& m : href.globalMatch(text)) {
            // Relative links take the scheme and folder of the page they stand on: topic66.html
            // becomes a qrc address beside it, while a complete https address stays as it is.
            const QUrl target = page.resolved(QUrl(m.captured(1)));
            SCOPED_TRACE(page.toString().toStdString() + " -> " + target.toString().toStdString());
            if (target.scheme() == QLatin1String("qrc"))
                EXPECT_TRUE(QFile::exists(QLatin1Char(':') + target.path()));
            else
                EXPECT_TRUE(target.scheme() == QLatin1String("https") ||
                            target.scheme() == QLatin1String("mailto"));
        }
    }
}

TEST(HelpPages, ThePlaceholderTopicNamesEveryPlaceholderWithAnExample) {
    const QString text = pageText(HelpWindow::pageOf(66));
    for (const char16_t* name : PlaceholderNames) {
        const QString placeholder = QString::fromUtf16(name);
        SCOPED_TRACE(placeholder.toStdString());
        // A row: the placeholder, what replaces it, an example.
        const QRegularExpression row(QStringLiteral("<tr><td><b>") +
                                     QRegularExpression::escape(placeholder) +
                                     QStringLiteral("</b></td><td>[^<]+</td><td>[^<]+</td></tr>"));
        EXPECT_TRUE(row.match(text).hasMatch());
    }
}

// --- Asking for help in the program -----------------------------------------------------

class HelpInTheProgramTest : public ::testing::Test {
protected:
    // The message handler is in place before the windows are built, so that a message raised
    // meanwhile is answered with false instead of waiting for a click. The help pointer is
    // borrowed: the windows own the object.
    void SetUp() override {
        setMessageBoxHandler([](QWidget*, MessageKind, const QString&) { return false; });
        windows = std::make_unique<TessarinWindows>();
        windows->startform->end();
        help = windows->help.get();
    }
    // The windows go first, while the handler can still answer messages raised during their
    // destruction.
    void TearDown() override {
        windows.reset();
        setMessageBoxHandler({});
    }

    // Being a member, it exists before SetUp builds the windows, and TearDown has destroyed them
    // before it goes.
    ProgramFolderFixture folder;
    std::unique_ptr<TessarinWindows> windows;
    HelpWindow* help = nullptr;
};

TEST_F(HelpInTheProgramTest, F1OnAControlOpensItsTopic) {
    TForm1& form = *windows->form1;
    auto* pages = find<QTabWidget>(&form, "PageControl1");
    QSignalSpy menuEntry(find<QAction>(&form, "Hilfe2"), &QAction::triggered);
    form.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    struct Case {
        const char* page;
        const char* control;
        int topic;
    };
    const Case cases[] = {
        {"TabSheet1", "ShowText", 10},   {"TabSheet2", "TextaddTop", 11},
        {"TabSheet3", "PicAddLeft", 12}, {"TabSheet4", "LFDNRLabel", 65},
        {"TabSheet5", "OutputPath", 60}, {"TabSheet5", "Outputformat", 13},
        {"TabSheet6", "mrumaxPic", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // A control on a tab page that is not showing can't take the focus, so its page is brought
        // up first.
        pages->setCurrentWidget(find<QWidget>(&form, c.page));
        auto* control = find<QWidget>(&form, c.control);
        // The settings may have the control switched off, and a disabled widget would refuse the
        // focus.
        control->setEnabled(true);
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        // Hidden before each key press, so that its being visible afterwards is the work of this
        // F1.
        help->hide();
        QTest::keyClick(control, Qt::Key_F1);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(c.topic));
        // The help window may have become the active one; the next control needs the form active
        // again.
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // The tabs belong to the page control itself.
    pages->tabBar()->setFocus();
    ASSERT_TRUE(pages->tabBar()->hasFocus());
    QTest::keyClick(pages->tabBar(), Qt::Key_F1);
    EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(2));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // F1 belongs to the focused control, not to the menu entry that shows it.
    EXPECT_EQ(menuEntry.count(), 0);
    showHelpTopic(66);
    // Comes after the count was checked, since triggering the entry raises the signal being
    // counted. Topic 66 was shown just before because topic 2 was still open from the tab bar.
    find<QAction>(&form, "Hilfe2")->trigger();
    EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(2));
}

TEST_F(HelpInTheProgramTest, TheHelpButtonsOfTheDialogsOpenTheirTopics) {
    const std::pair<QDialog*, int> dialogs[] = {{windows->jpegOptionen.get(), 24},
                                                {windows->thumbnailOptions.get(), 27}};
    for (const auto& [dialog, topic] : dialogs) {
        SCOPED_TRACE(topic);
        help->hide();
        find<QPushButton>(dialog, "Button2")->click();
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(topic));
    }
}

TEST_F(HelpInTheProgramTest, HelpBesideAModalDialogCanBeUsed) {
    TJPEGOptionen& dialog = *windows->jpegOptionen;
    // A modal dialog blocks every window but its own children: the help window must be
    // one of them while the dialog is open.
    bool helpBesideDialog = false;
    // Queued before exec, which blocks until the dialog closes; the timer fires once the dialog's
    // own event loop runs. The findings are gathered inside, because the parent is a different one
    // after closing.
    QTimer::singleShot(0, &dialog, [&] {
        find<QPushButton>(&dialog, "Button2")->click();
        helpBesideDialog = help->isVisible() && help->parentWidget() == &dialog &&
                           help->isWindow() && help->currentPage() == HelpWindow::pageOf(24);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(helpBesideDialog);
    // The dialog has closed; the help stays open on its own.
    EXPECT_EQ(help->parentWidget(), nullptr);
    EXPECT_TRUE(help->isVisible());

    // A dialog that lives only while it is open (the font dialog, a message box) does
    // not take the help window with it.
    QPointer<HelpWindow> alive(help);
    {
        // Lives on the stack and is destroyed at the end of the block. Qt deletes the children
        // along with their parent, so the help window must have been detached by then.
        QDialog passing(windows->form1.get());
        QTimer::singleShot(0, &passing, [&] {
            showHelpTopic(66);
            EXPECT_EQ(help->parentWidget(), &passing);
            passing.reject();
        });
        passing.exec();
    }
    // The guarded pointer turns null if the window was deleted. The test stops here in that case,
    // as the lines below use the plain pointer.
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(help->parentWidget(), nullptr);
    EXPECT_TRUE(help->isVisible());

    // Without a modal dialog the window stands on its own.
    showHelpTopic(11);
    EXPECT_EQ(help->parentWidget(), nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(11));
}

TEST_F(HelpInTheProgramTest, PagesLinkToEachOtherAndTheWindowGoesBack) {
    showHelpTopic(11);
    QTextBrowser* browser = help->browser();
    // Sets the address a click on a relative link would lead to, which adds an entry to the
    // browser's history for the two buttons to move through.
    browser->setSource(browser->source().resolved(QUrl(QStringLiteral("topic66.html"))));
    EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(66));
    auto* back = find<QPushButton>(help, "HelpBack");
    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(11));
    find<QPushButton>(help, "HelpForward")->click();
    EXPECT_EQ(help->currentPage(), HelpWindow::pageOf(66));
}

} // namespace
