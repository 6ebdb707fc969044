/*
 * Drives the program's smaller windows one by one: the busy message, the start screen, the program
 * information and the windows that hold settings. Child widgets are found by their object names
 * and worked with synthetic events, timer ticks or setValue calls, then read back. For the
 * settings tests one object sends each key to the window that owns it, so the functions that read
 * and write settings files run against real controls and files in a test folder. URL handlers
 * belong to the whole application, so the test that sets one takes it out again.
 */
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "TestSupport.h"
#include "Version.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/MessageFormMain.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/Protokoll.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/Error.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/PicForm.h"

using tessarin::setting;
using tessarin::SettingKey;
using tessarin::SettingOwner;

namespace {

// Catches the addresses QDesktopServices would hand to the browser or mail program.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Called through its name as a string, so it has to remain a slot named open with one URL as
    // its argument.
    void open(const QUrl& url) { urls.append(url); }
};

// ---------------------------------------------------------------------------
// Busy message window

TEST(BusyMessage, SecondMessageIsDroppedWhileTheFirstShows) {
    TMessageForm form;
    form.ShowBusyMessage(QStringLiteral("Wasserzeichen wird eingefügt..."));
    ASSERT_TRUE(form.isVisible());
    // Dropped, not queued: the first text stays, and after closing, the second message has to be
    // asked for again before it shows.
    form.ShowBusyMessage(QStringLiteral("Bild wird gespeichert..."));
    EXPECT_TRUE(form.isVisible());
    // The window sets the text between two blanks on either side.
    EXPECT_EQ(form.messageText(), QStringLiteral("  Wasserzeichen wird eingefügt...  "));

    form.closeBusyMessage();
    EXPECT_FALSE(form.isVisible());
    form.ShowBusyMessage(QStringLiteral("Bild wird gespeichert..."));
    EXPECT_EQ(form.messageText(), QStringLiteral("  Bild wird gespeichert...  "));
}

TEST(BusyMessage, ShowIsIgnoredWhileHeld) {
    TMessageForm form;
    // Set before any message shows: a held window that is hidden stays hidden, just as a held
    // visible one stays visible.
    form.setHoldOpen(true);
    form.ShowBusyMessage(QStringLiteral("Dateien werden gesucht..."));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.holdOpen());
}

TEST(BusyMessage, HoldOpenRefusesEveryKindOfClose) {
    // Each way of closing is tried twice on the same window. With the hold set it must do nothing
    // and with the hold cleared it must work, which shows that the refusal comes from the hold and
    // not from a way that never closes.
    struct Case {
        const char* name;
        std::function<void(TMessageForm&)> close;
    };
    const std::vector<Case> cases = {
        {"close request", [](TMessageForm& f) { f.closeBusyMessage(); }},
        {"close box", [](TMessageForm& f) { f.close(); }},
        {"Esc key", [](TMessageForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
        {"reject", [](TMessageForm& f) { f.reject(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMessageForm form;
        form.ShowBusyMessage(QStringLiteral("Bild wird gespeichert..."));
        form.setHoldOpen(true);
        c.close(form);
        EXPECT_TRUE(form.isVisible());

        form.setHoldOpen(false);
        c.close(form);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST(BusyMessage, AfterClearingHoldTheNextCloseRequestCloses) {
    TMessageForm form;
    form.ShowBusyMessage(QStringLiteral("Einstellungen werden gespeichert."));
    form.setHoldOpen(true);
    // Refused requests are not counted up: after two of them, a single request is enough once the
    // hold is cleared.
    form.closeBusyMessage();
    form.closeBusyMessage();
    EXPECT_TRUE(form.isVisible());
    form.setHoldOpen(false);
    form.closeBusyMessage();
    EXPECT_FALSE(form.isVisible());
}

TEST(BusyMessage, StayOnTopMainWindowIsNormalWhileTheMessageShows) {
    QWidget main;
    main.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    main.show();
    TMessageForm form;
    // The form has to know the main window before the message shows, since showing is what lowers
    // its stay-on-top style.
    form.setMainWindow(&main);

    form.ShowBusyMessage(QStringLiteral("Wasserzeichen wird eingefügt..."));
    EXPECT_FALSE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a widget when its window flags change, so the main window must be shown again after
    // the style was lowered. The same holds after closing, when the style comes back.
    EXPECT_TRUE(main.isVisible());

    // A held close leaves both the message and the lowered style as they are.
    form.setHoldOpen(true);
    form.closeBusyMessage();
    EXPECT_FALSE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    form.setHoldOpen(false);

    form.closeBusyMessage();
    EXPECT_TRUE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(main.isVisible());
}

TEST(BusyMessage, MainWindowStyleIsRestoredOnlyAsItWas) {
    struct Case {
        const char* name;
        bool onTop;
        bool visible;
    };
    // Restoring must not add the style to a window that never had it, nor bring up a window that
    // was hidden.
    const Case cases[] = {
        {"normal and shown", false, true},
        {"on top but hidden", true, false},
        {"normal and hidden", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget main;
        main.setWindowFlag(Qt::WindowStaysOnTopHint, c.onTop);
        main.setVisible(c.visible);
        TMessageForm form;
        form.setMainWindow(&main);
        form.ShowBusyMessage(QStringLiteral("x"));
        // Checked while the message is up, because lowering the style could already have hidden or
        // shown the window.
        EXPECT_EQ(main.isVisible(), c.visible);
        form.closeBusyMessage();
        EXPECT_EQ(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop);
        EXPECT_EQ(main.isVisible(), c.visible);
    }
}

TEST(BusyMessage, MainWindowDestroyedWhileMessageShows) {
    TMessageForm form;
    {
        // Lives in an inner block, so it is destroyed while the message still shows and its style
        // is still lowered.
        QWidget main;
        main.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        main.show();
        form.setMainWindow(&main);
        form.ShowBusyMessage(QStringLiteral("x"));
    }
    // There is no main window left to restore, and the message must close all the same.
    form.closeBusyMessage();
    EXPECT_FALSE(form.isVisible());
}

TEST(BusyMessage, WindowFitsTheMessageWithItsMargins) {
    TMessageForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Bitte etwas Geduld..."));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));

    form.ShowBusyMessage(QStringLiteral("x"));
    const auto* label = form.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_EQ(label->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(label->geometry().topLeft(), QPoint(20, 17));
    // The margins are 17 pixels above the label and 16 below it; the height follows the label.
    EXPECT_EQ(form.height(), 17 + label->height() + 16);
    // The least width: a text as short as this one does not fill it.
    EXPECT_EQ(form.width(), 223);
    form.closeBusyMessage();

    // Long enough to push the window beyond its least width, so the width has to come from the
    // label and its side margins.
    const QString name =
        QStringLiteral("Ein_sehr_langer_Dateiname_eines_Bildes_aus_dem_Urlaub.jpg");
    form.ShowBusyMessage(name + QStringLiteral(" wird geladen..."));
    EXPECT_GT(form.width(), 223);
    // Beyond the least width the label decides, with 20 pixels on each side.
    EXPECT_EQ(form.width(), 20 + label->width() + 20);
    // The label holds the whole text, blanks included, so nothing of it is cut off.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(form.messageText()));
    form.closeBusyMessage();

    // A short message after a long one shrinks the window again.
    form.ShowBusyMessage(QStringLiteral("x"));
    EXPECT_EQ(form.width(), 223);
}

// ---------------------------------------------------------------------------
// Start screen

// A start screen on screen with its own timer stopped, so the test drives the ticks.
std::unique_ptr<TStartform> startScreenUnderTest() {
    auto form = std::make_unique<TStartform>();
    // Without this a real timeout could come between two ticks of a test and end the screen too
    // early.
    form->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Let a pending activation arrive now, not between the ticks of a test; a
    // platform that never activates it is fine too.
    (void)QTest::qWaitForWindowActive(form.get(), 500);
    QCoreApplication::processEvents();
    return form;
}

// Fires the timer's timeout signal by hand, even though the timer is stopped. The signal is
// private to QTimer and cannot be emitted from outside, so it is invoked by its name.
void tick(TStartform& form) {
    QMetaObject::invokeMethod(form.findChild<QTimer*>(QStringLiteral("Timer1")), "timeout");
}

TEST(StartScreen, LooksAsDesigned) {
    TStartform form;
    // Nothing here called show: the constructor itself shows the screen and starts its timer.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(499, 144));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    const auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
}

TEST(StartScreen, EndsAtTheSecondTickNotTheFirst) {
    auto form = startScreenUnderTest();
    QSignalSpy ended(form.get(), &TStartform::ended);

    tick(*form);
    // The first tick only counts. With an interval of 1000 ms the screen therefore stays for about
    // two seconds.
    EXPECT_FALSE(form->hasEnded());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ended.count(), 0);

    tick(*form);
    EXPECT_TRUE(form->hasEnded());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ended.count(), 1);

    // Any later ending does nothing more.
    tick(*form);
    // After the late tick come a direct call and a key press; the signal must still have been sent
    // only once.
    form->end();
    QTest::keyClick(form.get(), Qt::Key_A);
    EXPECT_EQ(ended.count(), 1);
}

TEST(StartScreen, ClosingItDoesNotEndTheProgram) {
    auto form = startScreenUnderTest();
    // With any other window still visible, the start screen would not be the last one to close,
    // and the test would show nothing.
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != form.get())
            other->hide();
    }
    // The last window closing ends the application's event loop with 0; the loop
    // here must instead run on to its own exit code.
    constexpr int OwnExit = 7;
    // Runs once the event loop below has started, so the screen ends from inside the loop.
    QTimer::singleShot(0, form.get(), [&] {
        form->end();
        // The 50 ms leave room for a quit caused by the closing window. If one came, exec would
        // return 0 before this exit code 7 is set.
        QTimer::singleShot(50, qApp, [] { QCoreApplication::exit(OwnExit); });
    });
    EXPECT_EQ(QCoreApplication::exec(), OwnExit);
}

TEST(StartScreen, ActivationStartsTheCountAgain) {
    auto form = startScreenUnderTest();
    tick(*form);
    // The count goes 1, back to 0 on activation, then 1 and 2. Without the restart the tick after
    // this event would already be the second and end the screen.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(form.get(), &activate);
    tick(*form);
    EXPECT_FALSE(form->hasEnded());
    tick(*form);
    EXPECT_TRUE(form->hasEnded());
}

TEST(StartScreen, EndsOnItsOwnTimer) {
    TStartform form;
    QSignalSpy ended(&form, &TStartform::ended);
    // Two timeouts of 1000 ms take about two seconds; the limit of 15000 ms is there for a slow
    // machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.hasEnded(); }, 15000));
    EXPECT_EQ(ended.count(), 1);
    // The timer must stop with the screen, or it would go on firing for a window that is gone from
    // view.
    EXPECT_FALSE(form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
}

TEST(StartScreen, CharacterKeyEndsItAtOnce) {
    struct Case {
        const char* name;
        Qt::Key key;
        bool ends;
    };
    // A key that gives a character ends the screen, the blank included. Shift alone and a cursor
    // key give none and leave it up.
    const Case cases[] = {
        {"letter", Qt::Key_A, true},         {"digit", Qt::Key_7, true},
        {"blank", Qt::Key_Space, true},      {"Shift alone", Qt::Key_Shift, false},
        {"cursor key", Qt::Key_Left, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = startScreenUnderTest();
        QSignalSpy ended(form.get(), &TStartform::ended);
        QTest::keyClick(form.get(), c.key);
        EXPECT_EQ(form->hasEnded(), c.ends);
        EXPECT_EQ(ended.count(), c.ends ? 1 : 0);
        EXPECT_EQ(form->isVisible(), !c.ends);
    }
}

TEST(StartScreen, MouseMovementOverAnyPartEndsIt) {
    struct Case {
        const char* name;
        const char* child; // nullptr: a point of the panel between the labels
    };
    // The labels lie on top of the panel and receive the mouse movement themselves, so the screen
    // has to notice movement over its children too.
    const Case cases[] = {
        {"panel", nullptr},
        {"first word", "Label1"},
        {"second word", "Label2"},
        {"maker line", "Label3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = startScreenUnderTest();
        QSignalSpy ended(form.get(), &TStartform::ended);
        QWidget* target = form.get();
        QPoint at(3, 3);
        if (c.child) {
            target = form->findChild<QWidget*>(QLatin1String(c.child));
            ASSERT_NE(target, nullptr);
            // The point is in the label's own coordinates, as mouseMove takes it relative to its
            // target.
            at = target->rect().center();
        }
        QTest::mouseMove(target, at);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->hasEnded());
        EXPECT_EQ(ended.count(), 1);
    }
}

// ---------------------------------------------------------------------------
// Program information window

TEST(AboutBox, FreeMemoryText) {
    struct Case {
        qint64 kilobytes;
        const char* text;
    };
    // The number is padded with blanks to five places and never cut: 999 gets two blanks, 12345
    // none. The last value is above 4294967295 and would not fit into 32 bits.
    const Case cases[] = {
        {524288, "524288 KB"}, {12345, "12345 KB"}, {999, "  999 KB"},
        {0, "    0 KB"},       {5, "    5 KB"},     {17179869184LL, "17179869184 KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tessarin::freeMemoryText(c.kilobytes), QString::fromLatin1(c.text))
            << c.kilobytes;

    // -1 stands for an amount that could not be found out. It must give some text, but not a
    // negative number.
    const QString unknown = tessarin::freeMemoryText(-1);
    EXPECT_FALSE(unknown.isEmpty());
    EXPECT_FALSE(unknown.contains(QLatin1Char('-'))) << unknown.toStdString();
}

TEST(AboutBox, AvailableMemoryFromMeminfo) {
    struct Case {
        const char* meminfo;
        qint64 kilobytes;
    };
    // Zero is a real amount, while a missing line, a word in place of the number or a negative
    // number gives -1. MemFree does not stand in for a missing MemAvailable.
    const Case cases[] = {
        {"MemTotal:       16318480 kB\nMemFree:         1021252 kB\n"
         "MemAvailable:    524288 kB\nBuffers:          412556 kB\n",
         524288},
        {"MemAvailable: 0 kB\n", 0},
        {"MemTotal: 100 kB\nMemFree: 50 kB\n", -1},
        {"MemAvailable: lots kB\n", -1},
        {"MemAvailable: -5 kB\n", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tessarin::memAvailableFromMeminfo(c.meminfo), c.kilobytes) << c.meminfo;

    // Asks the running system, so only the sign can be checked.
    EXPECT_GT(tessarin::availablePhysicalMemoryKB(), 0);
}

TEST(AboutBox, ShowsNameVersionAndFreshMemoryOnEveryShowing) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Programminformation"));
    EXPECT_EQ(box.size(), QSize(323, 239));
    // Equal least and greatest sizes mean that the user cannot resize the window.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());

    const auto* product = box.findChild<QLabel*>(QStringLiteral("ProductName"));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->text(), QStringLiteral("Tessarin"));
    EXPECT_TRUE(product->font().bold());
    EXPECT_EQ(product->font().pixelSize(), 24);

    const auto* version = box.findChild<QLabel*>(QStringLiteral("Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral(TESSARIN_VERSION));
    // Four groups of digits with dots between them, with no blanks or additions around them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(version->text())
                    .hasMatch());

    const auto* icon = box.findChild<QLabel*>(QStringLiteral("ProgramIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(160, 59));
    EXPECT_FALSE(icon->pixmap().isNull());

    auto* memory = box.findChild<QLabel*>(QStringLiteral("FreeMemory"));
    ASSERT_NE(memory, nullptr);
    // Five digits or more, so at least 10000 KB must be available on the test machine; a smaller
    // amount would be padded with blanks and not match.
    const QRegularExpression memoryText(QStringLiteral("^ *\\d{5,} KB$"));
    box.show();
    EXPECT_TRUE(memoryText.match(memory->text()).hasMatch()) << memory->text().toStdString();
    box.hide();
    // Overwritten while the box is hidden: the second show passes only if it reads the memory
    // anew.
    memory->setText(QStringLiteral("stale"));
    box.show();
    EXPECT_TRUE(memoryText.match(memory->text()).hasMatch()) << memory->text().toStdString();
}

TEST(AboutBox, OkIsTheDefaultButtonAndCloses) {
    TAboutBox box;
    box.show();
    auto* ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    // The default button of a dialog is the one the Enter key presses.
    EXPECT_TRUE(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(AboutBox, LinksTurnBoldUnderTheMouseAndOpenTheirAddress) {
    struct Case {
        const char* label;
        const char* scheme;
        const char* url;
    };
    const Case cases[] = {
        {"Homepage", "https", "https://tessarin.example.org"},
        {"EMail", "mailto", "mailto:support@tessarin.example.org"},
    };
    TAboutBox box;
    box.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* link = box.findChild<QLabel*>(QLatin1String(c.label));
        ASSERT_NE(link, nullptr);
        EXPECT_FALSE(link->font().bold());
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(link, &enter);
        EXPECT_TRUE(link->font().bold());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->font().bold());

        // A new catcher for each link, so exactly one address is expected in it.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QLatin1String(c.scheme), &catcher, "open");
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        // Taken out before the next ASSERT, which may leave the test at once and destroy the
        // catcher while the handler still named it.
        QDesktopServices::unsetUrlHandler(QLatin1String(c.scheme));
        ASSERT_EQ(catcher.urls.size(), 1);
        EXPECT_EQ(catcher.urls.first(), QUrl(QLatin1String(c.url)));
    }
}

// ---------------------------------------------------------------------------
// Window shells: captions and help topics

TEST(ShellWindows, CaptionsAndHelpTopics) {
    struct Case {
        // Makes the window only when its row is reached; the unique_ptr in the loop then owns it,
        // so one window is gone before the next is built.
        std::function<QWidget*()> make;
        const char* caption;
        int helpContext; // 0: none
    };
    const std::vector<Case> cases = {
        {[] { return new TForm2; }, "Tessarin - Vorschaufenster", 0},
        {[] { return new TVerifyFilesForm; }, "", 17},
        {[] { return new TConvertProgressForm; }, "Konvertierungsfortschritt", 0},
        {[] { return new TProtokollForm; }, "Konvertierungsprotokoll", 0},
        {[] { return new TJPEGOptionen; }, "JPEG-Einstellungen", 24},
        {[] { return new TThumbnailOptions; }, "Thumbnail-Optionen", 27},
        {[] { return new TMetaInfoForm; }, "Bild-Metadaten", 0},
        {[] { return new THistogrammForm; }, "Histogramm", 0},
        {[] { return new TconvertWizardForm; }, "Tessarin-Assistent", 16},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> window(c.make());
        SCOPED_TRACE(window->objectName().toStdString());
        // Each shell is made without a parent and has to stand as a window of its own.
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.caption));
        // A property that was never set comes back as an invalid QVariant. Converted to a number
        // it would look like 0, so windows without a topic are checked for validity instead.
        const QVariant help = window->property("helpContext");
        if (c.helpContext)
            EXPECT_EQ(help.toInt(), c.helpContext);
        else
            EXPECT_FALSE(help.isValid());
    }
}

TEST(ShellWindows, DialogHelpButtonsAskForTheirTopic) {
    TJPEGOptionen jpeg;
    TThumbnailOptions thumbnails;
    const std::vector<std::pair<QDialog*, int>> cases = {{&jpeg, 24}, {&thumbnails, 27}};
    for (const auto& [dialog, topic] : cases) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        // The string form of the signal is needed here: the list holds QDialog pointers, and
        // QDialog has no helpRequested signal, so it has to be looked up by name at run time.
        QSignalSpy help(dialog, SIGNAL(helpRequested(int)));
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("Button2"));
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_EQ(help.count(), 1);
        // The signal's one argument is the topic number.
        EXPECT_EQ(help.first().first().toInt(), topic);
    }
}

TEST(ShellWindows, HistogramWindowCannotShrinkBelowItsDrawing) {
    THistogrammForm form;
    // Both values are below the drawing's least size, so the window must stop at 267 x 227 instead
    // of taking 100 x 100.
    form.setValue(setting(tessarin::HistogrammWindowSection, "width"), 100);
    form.setValue(setting(tessarin::HistogrammWindowSection, "height"), 100);
    EXPECT_EQ(form.size(), QSize(267, 227));
}

// ---------------------------------------------------------------------------
// Window shells: settings

// All settings windows, with a WatermarkSettings that sends each key to the window
// that owns it and keeps the main window's keys in memory.
class Windows : public tessarin::WatermarkSettings {
public:
    TForm2 preview;
    TVerifyFilesForm verify;
    TMetaInfoForm metaInfo;
    THistogrammForm histogram;
    TJPEGOptionen jpeg;
    TThumbnailOptions thumbnails;
    // Takes the keys that none of the windows above owns, the wizard's among them.
    tessarin::MemorySettings main;

    // The routing has to be exact, since a window throws when it is given a key that is not its
    // own. A new owner needs a case here; without one its keys end up in the memory settings
    // unnoticed.
    tessarin::WatermarkSettings& owner(const SettingKey& key) {
        switch (key.owner) {
        case SettingOwner::PreviewWindow:
            return preview;
        case SettingOwner::VerifyWindow:
            return verify;
        case SettingOwner::MetainfoWindow:
            return metaInfo;
        case SettingOwner::HistogrammWindow:
            return histogram;
        case SettingOwner::JpegDialog:
            return jpeg;
        case SettingOwner::ThumbnailDialog:
            return thumbnails;
        case SettingOwner::MainWindow:
        case SettingOwner::Wizard:
            break;
        }
        return main;
    }
    QVariant value(const SettingKey& key) const override {
        // One owner function serves reading and writing and so returns a changeable reference.
        // Reading changes nothing through it.
        return const_cast<Windows*>(this)->owner(key).value(key);
    }
    void setValue(const SettingKey& key, const QVariant& value) override {
        owner(key).setValue(key, value);
    }
};

// Has to draw the same line as the switch in Windows::owner: the two owners left out here are the
// ones kept in memory.
bool ownedByAWindow(const SettingKey& key) {
    return key.owner != SettingOwner::MainWindow && key.owner != SettingOwner::Wizard;
}

// A value for every key a window owns, different from its default.
QVariant changedValue(const SettingKey& key, int n) {
    switch (key.type) {
    case tessarin::SettingType::Boolean:
        // A switch has just one other value, so n plays no part.
        return !key.defaultValue.toBool();
    case tessarin::SettingType::Text:
        return key.defaultValue.toString() + QStringLiteral("x") + QString::number(n);
    // With a range, the result runs from minimum + 1 to maximum: for 1 to 100, n = 5 gives 1 + 1 +
    // 5 % 99 = 7, n = 98 gives 100 and n = 99 starts again at 2. The maximum must be above the
    // minimum, or the remainder divides by zero. Without a range, n = 5 gives 335.
    default:
        // Geometry at least as large as the histogram window's minimum.
        return key.hasRange() ? key.minimum + 1 + n % (key.maximum - key.minimum) : 300 + 7 * n;
    }
}

TEST(ShellWindowSettings, ControlsHoldTheirKeys) {
    Windows w;
    // Read before anything is set, so 70 is the quality a new dialog starts with.
    EXPECT_EQ(w.jpeg.findChild<QSlider*>(QStringLiteral("JPegKompression"))->value(), 70);

    w.preview.setValue(setting(tessarin::PreviewWindowSection, "strech"), true);
    EXPECT_TRUE(w.preview.findChild<QToolButton*>(QStringLiteral("ToolButton1"))->isChecked());
    w.preview.setValue(setting(tessarin::PreviewWindowSection, "zoomfaktor"), 120);
    EXPECT_EQ(w.preview.findChild<QSlider*>(QStringLiteral("zoom"))->value(), 120);

    w.jpeg.setValue(setting("jpegcomression"), 76);
    EXPECT_EQ(w.jpeg.findChild<QSlider*>(QStringLiteral("JPegKompression"))->value(), 76);
    // Setting the value must also bring the label beside the slider up to date.
    EXPECT_EQ(w.jpeg.findChild<QLabel*>(QStringLiteral("JPEGKompressionLabel"))->text(),
              QStringLiteral("JPEG-Qualität 76%"));
    w.jpeg.setValue(setting("jpeggrayscale"), true);
    EXPECT_TRUE(w.jpeg.findChild<QCheckBox*>(QStringLiteral("GrayScale"))->isChecked());

    w.thumbnails.setValue(setting("thumb.prefix"), QStringLiteral("%datei%_klein"));
    EXPECT_EQ(w.thumbnails.findChild<QLineEdit*>(QStringLiteral("ThumbPrefix"))->text(),
              QStringLiteral("%datei%_klein"));

    w.verify.setValue(setting(tessarin::VerifyWindowSection, "left"), 77);
    // The left key is held by the window's own position, not by a control in it.
    EXPECT_EQ(w.verify.x(), 77);
}

TEST(ShellWindowSettings, ValuesAreBroughtIntoTheControlsRange) {
    struct Case {
        const char* section;
        const char* key;
        QVariant given;
        int held;
    };
    // The zoom runs from 3 to 250 and the JPEG quality from 1 to 100. A value outside goes to the
    // nearer end, and one inside stays as it is.
    const Case cases[] = {
        {tessarin::PreviewWindowSection, "zoomfaktor", 1000, 250},
        {tessarin::PreviewWindowSection, "zoomfaktor", 0, 3},
        {tessarin::PreviewWindowSection, "zoomfaktor", -20, 3},
        {tessarin::SettingsSection, "jpegcomression", 0, 1},
        {tessarin::SettingsSection, "jpegcomression", 101, 100},
        {tessarin::SettingsSection, "jpegcomression", 55, 55},
    };
    Windows w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const SettingKey& key = setting(c.section, c.key);
        w.setValue(key, c.given);
        EXPECT_EQ(w.value(key).toInt(), c.held) << c.given.toInt();
    }
}

TEST(ShellWindowSettings, ForeignKeysAreRefused) {
    Windows w;
    // Stands on its own, because Windows has no wizard and would send the wizard's keys to memory,
    // where nothing is refused.
    TconvertWizardForm wizard;
    const SettingKey& mainKey = setting("texttransparency");
    const SettingKey& wizardKey = setting(tessarin::WizardSection, "searchjpg");
    const SettingKey& previewKey = setting(tessarin::PreviewWindowSection, "top");
    // Holds the addresses of what setting returns, which works because it gives references to
    // lasting entries and not copies. The two keys named top differ only in their section, so a
    // window must look at more than the name.
    const std::vector<std::pair<tessarin::WatermarkSettings*, const SettingKey*>> cases = {
        {&w.preview, &mainKey},
        {&w.preview, &setting(tessarin::VerifyWindowSection, "top")},
        {&w.verify, &previewKey},
        {&w.metaInfo, &wizardKey},
        {&w.histogram, &mainKey},
        {&w.jpeg, &setting("thumb.width")},
        {&w.thumbnails, &setting("jpegcomression")},
        {&wizard, &mainKey},
        {&wizard, &previewKey},
    };
    for (const auto& [window, key] : cases) {
        SCOPED_TRACE(std::string(key->section) + "/" + key->key);
        // Reading is refused as well as writing, so a wrongly routed key cannot pass for an empty
        // value.
        EXPECT_THROW(window->value(*key), std::logic_error);
        EXPECT_THROW(window->setValue(*key, 1), std::logic_error);
    }
}

TEST(ShellWindowSettings, WindowKeysRoundTripThroughTheSettingsFile) {
    tessarin::test::ProgramFolderFixture folder;
    const QString path = folder.file(QStringLiteral("Runde.ini"));

    Windows before;
    // Counts only the keys that are set, and so gives neighbouring keys different values: two keys
    // mixed up in the file would show.
    int n = 0;
    for (const SettingKey& key : tessarin::settingsTable()) {
        if (ownedByAWindow(key))
            before.setValue(key, changedValue(key, n++));
    }
    // Texts that are not numbers stay texts, unchanged.
    before.setValue(setting("thumb.width"), QStringLiteral("breit"));
    // The blanks at both ends and the capital letters have to come back unchanged.
    before.setValue(setting("thumb.prefix"), QStringLiteral(" %DATEI% mit Blanks "));
    ASSERT_NO_THROW(tessarin::WriteSettings(path, before));

    Windows after;
    tessarin::ReadSettings(path, after);
    // Counts the compared keys, so the test cannot pass with a loop that skipped everything.
    int checked = 0;
    for (const SettingKey& key : tessarin::settingsTable()) {
        if (!ownedByAWindow(key))
            continue;
        SCOPED_TRACE(std::string(key.section) + "/" + key.key);
        // If a changed value happened to equal the default, the comparison after it would prove
        // nothing, because a new window holds the default anyway.
        EXPECT_NE(before.value(key), key.defaultValue);
        EXPECT_EQ(after.value(key), before.value(key));
        ++checked;
    }
    EXPECT_GT(checked, 0);

    const tessarin::IniFile ini(path);
    // Looks into the file itself, so a text that was altered in writing and altered back in
    // reading would be noticed.
    EXPECT_EQ(ini.value(QLatin1String(tessarin::SettingsSection), QStringLiteral("thumb.width")),
              QStringLiteral("breit"));
}

TEST(ShellWindowSettings, OutOfRangeValuesInTheFileAreClampedOnReading) {
    tessarin::test::ProgramFolderFixture folder;
    const QString path = folder.file(QStringLiteral("Grenzen.ini"));
    // Written as plain text, because the controls would clamp these values before WriteSettings
    // could put them into a file.
    tessarin::test::writeBytes(path, "[PreviewWindow Section]\r\nzoomfaktor=1000\r\n"
                                     "[Settings]\r\njpegcomression=0\r\n");
    Windows w;
    tessarin::ReadSettings(path, w);
    EXPECT_EQ(w.preview.value(setting(tessarin::PreviewWindowSection, "zoomfaktor")).toInt(), 250);
    EXPECT_EQ(w.jpeg.value(setting("jpegcomression")).toInt(), 1);

    // Written back, the file holds the values the controls hold.
    tessarin::WriteSettings(path, w);
    // Opened only after the writing, so it shows the new contents: 1000 has become 250 and 0 has
    // become 1.
    const tessarin::IniFile ini(path);
    EXPECT_EQ(
        ini.value(QLatin1String(tessarin::PreviewWindowSection), QStringLiteral("zoomfaktor")),
        QStringLiteral("250"));
    EXPECT_EQ(ini.value(QLatin1String(tessarin::SettingsSection), QStringLiteral("jpegcomression")),
              QStringLiteral("1"));
}

TEST(ShellWindowSettings, WizardOptionsRoundTripThroughItsSection) {
    tessarin::test::ProgramFolderFixture folder;
    const QString path = folder.file(QStringLiteral("Standard.ini"));
    // Another writer's section must survive the wizard's write.
    tessarin::test::writeBytes(path, "[MRU Pics]\r\nF0=/bilder/haus.jpg\r\n");

    // Switching one radio button on turns off the others of its group. The loop below therefore
    // leaves grouped keys alone, as flipping each of them would make the result depend on their
    // order, and one choice per group is set here by name.
    const char* const radioOn[] = {"saveinorgfolder", "useorgfilename", "usepngformat"};
    TconvertWizardForm before;
    for (const SettingKey& key : tessarin::wizardTable()) {
        // Each text carries its own key's name, so swapped keys would show, and an umlaut, so the
        // encoding is tested along with it.
        if (key.type == tessarin::SettingType::Text)
            before.setValue(key, QStringLiteral("/bilder/%1 ä").arg(key.name()));
        else if (key.radioGroup == 0)
            before.setValue(key, !key.defaultValue.toBool());
    }
    for (const char* name : radioOn)
        before.setValue(setting(tessarin::WizardSection, name), true);
    before.writeOptions(path);

    TconvertWizardForm after;
    after.readOptions(path);
    // Compares the whole wizard table, including the radio keys that were switched off only by
    // their neighbours.
    for (const SettingKey& key : tessarin::wizardTable()) {
        SCOPED_TRACE(key.key);
        EXPECT_EQ(after.value(key), before.value(key));
    }
    for (const char* name : radioOn)
        EXPECT_TRUE(after.value(setting(tessarin::WizardSection, name)).toBool()) << name;
    // With usepngformat chosen, this one must come back off; the two formats cannot both be on.
    EXPECT_FALSE(after.value(setting(tessarin::WizardSection, "usejpgformat")).toBool());

    const tessarin::IniFile ini(path);
    EXPECT_EQ(ini.value(QStringLiteral("MRU Pics"), QStringLiteral("F0")),
              QStringLiteral("/bilder/haus.jpg"));
}

TEST(ShellWindowSettings, WizardWithoutItsSectionTakesTheDefaults) {
    tessarin::test::ProgramFolderFixture folder;
    TconvertWizardForm wizard;
    // Moved by hand first, so that the reading has to put the defaults back and cannot just leave
    // the controls alone.
    wizard.setValue(setting(tessarin::WizardSection, "searchgif"), false);
    // No such file exists. That is no error for reading: each option takes its default.
    wizard.readOptions(folder.file(QStringLiteral("fehlt.ini")));
    for (const SettingKey& key : tessarin::wizardTable()) {
        SCOPED_TRACE(key.key);
        EXPECT_EQ(wizard.value(key), key.defaultValue);
    }
}

TEST(ShellWindowSettings, WizardReportsAFileItCannotWrite) {
    tessarin::test::ProgramFolderFixture folder;
    TconvertWizardForm wizard;
    // The folders kein and Ordner do not exist, and writing does not make them. The failure has to
    // reach the caller as an Error instead of passing silently.
    const QString path = folder.file(QStringLiteral("kein/Ordner/Standard.ini"));
    EXPECT_THROW(wizard.writeOptions(path), tessarin::Error);
}

} // namespace

#include "ShellWindowsTest.moc"
