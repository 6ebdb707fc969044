// The handlers of the main window's settings pages that talk to the user: the output
// folder check on leaving its field, the dialogs, the help buttons, the links and the
// page change. The field rules (margins, running number, choices) are in
// MainWindowPagesTest.cpp.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/SettingsPages.h"
#include "app/ui/StartScreen.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "output/SaveProtected.h"
#include "settings/ProgramFolder.h"

using namespace tessarin;
using tessarin::test::find;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::writeBytes;

namespace {

// The text colour the folder field takes while it shows its hint. A real folder stands there in
// black, so comparing the palette tells the two states apart.
const QColor Grey(128, 128, 128);

// Takes the addresses that the program hands to the browser or the mail program.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this slot by its name as a string, so it must stay a slot named open
    // that takes one URL. Renaming it still compiles, but no address would arrive.
    void open(const QUrl& url) { urls << url; }
};

// Builds the program's windows in a program folder of its own and records the messages and help
// topics that would otherwise reach the user. The handlers are installed through free functions
// and capture this fixture, so they must not outlive it.
class SettingsPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the windows are built, so that a message box raised during their
        // construction already lands here.
        setMessageBoxHandler([this](QWidget*, MessageKind kind, const QString& text) {
            messages << text;
            kinds.push_back(kind);
            // Runs while the question is still open, before the answer goes back, so a test can
            // look at the state of the windows at that moment.
            if (onMessage)
                onMessage();
            // In the folder question, true stands for Ja and false for Nein.
            return answer;
        });
        windows = std::make_unique<TessarinWindows>();
        // Ends the start screen at once instead of waiting for its timer.
        windows->startform->end();
        form = windows->form1.get();
        path = find<QLineEdit>(form, "OutputPath");
        useOutputPath = find<QCheckBox>(form, "useOutputPath");
        // The folder field can be edited only while this switch is on, so each test starts with a
        // usable field.
        useOutputPath->setChecked(true);
        setHelpHandler([this](int topic) { topics.push_back(topic); });
    }
    // The windows go while the message handler is still in place, so a message on closing is
    // recorded rather than shown. The dialog functions are emptied as well, since a test's
    // function refers to that test's local variables.
    void TearDown() override {
        setHelpHandler({});
        windows.reset();
        setMessageBoxHandler({});
        setFontDialogFunction({});
        setFolderDialogFunction({});
    }

    // Enters the output folder field and leaves it again.
    void leaveField(Qt::FocusReason reason = Qt::TabFocusReason) {
        // The events are sent straight to the field, so no window has to be active and the reason
        // can be chosen freely. Entering comes first because it takes the hint out: on leaving,
        // the field then holds a typed text or nothing.
        QFocusEvent in(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(path, &in);
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(path, &out);
    }

    QString hint() const { return QString::fromUtf8(TForm1::OutputPathHint); }

    // A member, and so constructed before SetUp runs: the program folder is in place when the
    // windows start up.
    ProgramFolderFixture folder;
    std::unique_ptr<TessarinWindows> windows;
    TForm1* form = nullptr;
    QLineEdit* path = nullptr;
    QCheckBox* useOutputPath = nullptr;
    QStringList messages;
    std::vector<MessageKind> kinds;
    std::vector<int> topics;
    // Empty unless a test wants to look at the windows while a question is open. A function that
    // refers to local variables has to be cleared before they go.
    std::function<void()> onMessage;
    bool answer = true;
};

// --- The output folder -------------------------------------------------------------

TEST_F(SettingsPagesTest, LeavingTheOutputFolderFieldChecksTheFolder) {
    // A plain file where a parent folder would have to go: no folder can be made there.
    writeBytes(folder.file(QStringLiteral("datei")), "x");
    struct Case {
        const char* name;
        QString typed;
        bool answer;
        QStringList messages;
        QString field; // what the field shows afterwards
        bool switchOn;
        bool created;
    };
    // Two levels are missing here, neu and ausgabe inside it, so a Ja has to make both.
    const QString missing = folder.file(QStringLiteral("neu/ausgabe"));
    const QString question = createOutputFolderQuestion();
    // A folder made on request comes back with a slash at its end, while an existing one stays as
    // typed. Nein turns the switch off; a folder that cannot be made leaves it on and gives two
    // messages, first the question and then the failure. An empty field asks nothing.
    const std::vector<Case> cases = {
        {"existing folder", folder.path(), true, {}, folder.path(), true, false},
        {"missing, Ja", missing, true, {question}, missing + QLatin1Char('/'), true, true},
        {"missing, Nein", missing, false, {question}, hint(), false, false},
        {"cannot be made",
         folder.file(QStringLiteral("datei/unter")),
         true,
         {question, QStringLiteral("Verzeichnis konnte nicht erstellt werden!")},
         hint(),
         true,
         false},
        {"empty", QString(), true, {}, hint(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away what the Ja row made, so that the Nein row finds the folder missing again.
        QDir(folder.file(QStringLiteral("neu"))).removeRecursively();
        // The Nein row turns the switch off, which also disables the field for the row after it.
        useOutputPath->setChecked(true);
        messages.clear();
        answer = c.answer;
        path->setText(c.typed);
        leaveField(Qt::MouseFocusReason);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(path->text(), c.field);
        EXPECT_EQ(path->palette().color(QPalette::Text),
                  c.field == hint() ? Grey : QColor(Qt::black));
        EXPECT_EQ(useOutputPath->isChecked(), c.switchOn);
        EXPECT_EQ(path->isEnabled(), c.switchOn);
        // Checked in each row, also where another folder was typed: only the Ja row may leave this
        // one behind.
        EXPECT_EQ(QFileInfo(missing).isDir(), c.created);
    }
}

TEST_F(SettingsPagesTest, SwitchingWindowsIsNoLeavingOfTheField) {
    path->clear();
    // Leaving the empty field puts the hint in, and entering it by mouse below has to take it out
    // again.
    leaveField();
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(path, &in);
    EXPECT_EQ(path->text(), QString());
    // A folder that does not exist: if the field were checked, the question would turn up in
    // messages.
    path->setText(folder.file(QStringLiteral("fehlt")));
    // Another window becomes active, or the field's own context menu opens.
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(path, &out);
        QFocusEvent back(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(path, &back);
    }
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(path->text(), folder.file(QStringLiteral("fehlt")));
}

TEST_F(SettingsPagesTest, TheBrowseButtonStartsAtTheFieldAndTakesTheChosenFolder) {
    auto* browse = find<QToolButton>(form, "SpeedButton2");
    QStringList starts;
    QString chosen;
    // Stands in for the folder dialog and returns whatever chosen holds at the time of the click.
    // An empty text means cancelled and must leave the field alone.
    setFolderDialogFunction([&](QWidget* parent, const QString& start) {
        EXPECT_EQ(parent, form);
        starts << start;
        return chosen;
    });

    path->clear();
    leaveField(); // the empty field shows its hint, which is no folder to start at
    ASSERT_EQ(path->text(), hint());
    chosen = folder.path();
    browse->click();
    EXPECT_EQ(path->text(), folder.path());
    EXPECT_EQ(path->palette().color(QPalette::Text), QColor(Qt::black));

    chosen.clear(); // cancelled
    browse->click();
    EXPECT_EQ(path->text(), folder.path());
    // The first start is the default home folder, because the field showed only its hint; the
    // second is the folder taken by the first click.
    EXPECT_EQ(starts, (QStringList{homeFolderDefault(), folder.path()}));
}

// --- The font ------------------------------------------------------------------------

TEST_F(SettingsPagesTest, TheFontDialogStartsWithTheTextFontAndItsColour) {
    auto* button = find<QAbstractButton>(form, "SpeedButton1");
    bool accept = false;
    // Font and colour go in as the current values and come back changed. The expectations hold for
    // both clicks, because the first one is refused and must leave the settings as they were.
    setFontDialogFunction([&](QWidget*, QFont& font, int& colour) {
        EXPECT_EQ(font.family(), QStringLiteral("Arial"));
        EXPECT_EQ(font.pointSize(), 10);
        EXPECT_EQ(colour, 0x0000FF); // the red of the defaults: red in the low byte
        // Written even when the dialog is refused, so the first click shows that changes from a
        // cancelled dialog are dropped.
        font = QFont(QStringLiteral("DejaVu Sans"), 24);
        font.setBold(true);
        colour = 0xFF0000; // blue
        return accept;
    });
    button->click();
    EXPECT_EQ(find<QLabel>(form, "Label2")->text(), QStringLiteral("Arial, 10"));
    EXPECT_EQ(form->integer("font.color"), 0x0000FF);

    accept = true;
    button->click();
    EXPECT_EQ(find<QLabel>(form, "Label2")->text(), QStringLiteral("DejaVu Sans, 24"));
    EXPECT_EQ(form->text("font.name"), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(form->integer("font.size"), 24);
    EXPECT_TRUE(form->boolean("font.style.bold"));
    EXPECT_EQ(form->integer("font.color"), 0xFF0000);
    // The setting keeps red in the low byte and blue in the high one: 0xFF0000 splits into red
    // 0x00, green 0x00 and blue 0xFF.
    EXPECT_EQ(form->textColor(), QColor(0, 0, 255));
}

// --- Help -------------------------------------------------------------------------------

TEST_F(SettingsPagesTest, HelpCommandsOpenTheirTopicsAndTheMainWindowMovesOnToItsOwn) {
    ASSERT_EQ(helpContextOf(form), 1);
    find<QToolButton>(form, "SpeedButton3")->click();
    find<QAction>(form, "Hilfe2")->trigger();
    // The button asks for topic 66 and the menu entry for topic 2, recorded in the order they were
    // used.
    EXPECT_EQ(topics, (std::vector<int>{66, 2}));
    // Once help was asked for in the main window, its own topic is that of the
    // extra pages.
    EXPECT_EQ(helpContextOf(form), 65);
}

// --- The links of the "Allg&em." page ---------------------------------------------------

TEST_F(SettingsPagesTest, LinksAreBoldUnderTheMouseAndOpenTheirAddress) {
    UrlCatcher catcher;
    for (const char* scheme : {"https", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
    struct Link {
        const char* name;
        const char* url;
    };
    for (const Link& l : {Link{"SRLabel1", "https://tessarin.example.org"},
                          Link{"SRLabel2", "mailto:support@tessarin.example.org"}}) {
        SCOPED_TRACE(l.name);
        auto* link = find<QLabel>(form, l.name);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(link, &enter);
        EXPECT_TRUE(link->font().bold());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->font().bold());
        // One catcher serves both links, so each comparison has to start from an empty list.
        catcher.urls.clear();
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QLatin1String(l.url))});
    }
    // The catcher is a local object, so both schemes are given back before it goes.
    for (const char* scheme : {"https", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

// --- Changing the page ---------------------------------------------------------------------

TEST_F(SettingsPagesTest, TheFieldIsLeftBeforeThePageChanges) {
    auto* pages = find<QTabWidget>(form, "PageControl1");
    QTabBar* bar = pages->tabBar();
    const int outputPage = pages->indexOf(find<QWidget>(form, "TabSheet5"));
    form->activateWindow();
    // This test uses real focus instead of sent events, and a widget has the focus only in an
    // active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));

    struct Change {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Change> changes = {
        {"click on a tab",
         [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center()); }},
        {"Ctrl+Tab", [&] { QTest::keyClick(path, Qt::Key_Tab, Qt::ControlModifier); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        pages->setCurrentIndex(outputPage);
        path->setFocus();
        ASSERT_TRUE(path->hasFocus());
        path->setText(folder.file(QStringLiteral("fehlt")));
        messages.clear();
        answer = false;
        // No page has the index -1, so the comparison below also fails if the question never
        // comes.
        int pageAtQuestion = -1;
        onMessage = [&] { pageAtQuestion = pages->currentIndex(); };
        change.act();
        // The function refers to this round's pageAtQuestion, which ends with the loop body.
        onMessage = {};
        EXPECT_EQ(messages, QStringList{createOutputFolderQuestion()});
        EXPECT_EQ(pageAtQuestion, outputPage);
        EXPECT_NE(pages->currentIndex(), outputPage);
        EXPECT_EQ(path->text(), hint());
        // Nein turned the switch off and so disabled the field, which could not take the focus in
        // the next round.
        useOutputPath->setChecked(true);
    }
}

} // namespace

#include "SettingsPagesTest.moc"
