// The start and exit of the program: the windows and their order, the start
// screen releasing the main window, and the application object.
//
// Only one QApplication can exist in a process, and the widget tests already run
// in one. So this file is also built a second time, with
// TESSARIN_APPLICATION_PROBE defined, as a small program that runs the program's
// own Application object and reports what happened on its output; the tests start
// it as a separate process.

#include <cstdio>
#include <stdexcept>

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/MessageFormMain.h"
#include "app/ui/StartScreen.h"
#include "core/Error.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"

#ifdef TESSARIN_APPLICATION_PROBE

using namespace tessarin;

namespace {

void report(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void recordMessages() {
    setMessageBoxHandler([](QWidget*, MessageKind kind, const QString& text) {
        const char* name = kind == MessageKind::Error         ? "error"
                           : kind == MessageKind::Information ? "information"
                                                              : "question";
        report(QStringLiteral("message %1: %2").arg(QLatin1String(name), text));
        return true;
    });
}

// A slot that throws on its first two calls; the third call must still come.
// The slot is reached through a signal, as the program's handlers are. (Qt's
// widget libraries are built without exception support, so an error crossing
// their frames skips their cleanup; the signal of a QTimer crosses only QtCore,
// which unwinds properly.)
int probeErrors(Application& app) {
    QTimer ticker;
    int calls = 0;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        ++calls;
        if (calls == 1)
            throw Error(ErrorKind::Failed, QStringLiteral("Fehler im Handler"));
        if (calls == 2)
            throw std::runtime_error("plain failure");
        ticker.stop();
        report(QStringLiteral("calls %1").arg(calls));
        app.quit();
    });
    ticker.start(10);
    return app.exec();
}

int probeEnvironment(Application& app) {
    QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No);
    report(QStringLiteral("yes %1").arg(buttons.button(QDialogButtonBox::Yes)->text()));
    report(QStringLiteral("no %1").arg(buttons.button(QDialogButtonBox::No)->text()));
    report(QStringLiteral("locale %1").arg(QLocale().name()));
    report(QStringLiteral("lockfile %1")
               .arg(app.holdsInstanceLock() &&
                    QFileInfo::exists(QDir::temp().filePath(QStringLiteral("Tessarin")))));
    report(QStringLiteral("name %1").arg(app.applicationName()));
    return 0;
}

// The whole program: ends the start screen at once, then closes the main window.
int probeRun(Application& app) {
    QTimer poll;
    bool mainWindowSeenHidden = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TForm1* form = nullptr;
        TStartform* start = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* f = qobject_cast<TForm1*>(w))
                form = f;
            if (auto* s = qobject_cast<TStartform*>(w))
                start = s;
        }
        if (!form || !start)
            return;
        if (!start->hasEnded()) {
            mainWindowSeenHidden = !form->isVisible() && !form->settingsLoaded();
            start->end();
            return;
        }
        if (form->isVisible()) {
            poll.stop();
            report(QStringLiteral("hidden before end %1").arg(mainWindowSeenHidden));
            report(QStringLiteral("loaded %1").arg(form->settingsLoaded()));
            report(QStringLiteral("title %1").arg(form->windowTitle()));
            form->close();
        }
    });
    poll.start(20);
    const int status = runTessarin(app);
    report(QStringLiteral("status %1").arg(status));
    return status;
}

// The program while a part of the platform (a job of a theme plugin, a request to a
// desktop portal) takes and releases an event-loop lock, as such parts do: the program
// goes on until its main window closes.
int probeLocks(Application& app) {
    QTimer poll;
    bool released = false;
    QElapsedTimer since;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TForm1* form = nullptr;
        TStartform* start = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* f = qobject_cast<TForm1*>(w))
                form = f;
            if (auto* s = qobject_cast<TStartform*>(w))
                start = s;
        }
        if (!form || !start)
            return;
        if (!start->hasEnded()) {
            start->end();
            return;
        }
        if (!form->isVisible())
            return;
        if (!released) {
            { QEventLoopLocker job; }
            released = true;
            since.start();
            return;
        }
        if (since.elapsed() < 300)
            return;
        poll.stop();
        report(QStringLiteral("still running"));
        form->close();
    });
    poll.start(20);
    const int status = runTessarin(app);
    report(QStringLiteral("status %1").arg(status));
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    recordMessages();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("errors"))
        return probeErrors(app);
    if (mode == QLatin1String("environment"))
        return probeEnvironment(app);
    if (mode == QLatin1String("run"))
        return probeRun(app);
    if (mode == QLatin1String("locks"))
        return probeLocks(app);
    return 2;
}

#else

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest/QTest>

#include "TestSupport.h"
#include "settings/IniFile.h"

using namespace tessarin;
using tessarin::test::ProgramFolderFixture;
using tessarin::test::writeBytes;

namespace {

struct ProbeResult {
    int status = -1;
    QStringList lines;
};

ProbeResult runProbe(const QString& mode) {
    // Each probe gets a temporary folder of its own: probes run side by side
    // and would otherwise meet at the same instance lock.
    QTemporaryDir temp;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TESSARIN_APPLICATION_PROBE_PATH), {mode});
    ProbeResult result;
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        result.lines << QStringLiteral("probe did not finish");
        return result;
    }
    result.status = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    result.lines = QString::fromUtf8(probe.readAllStandardOutput())
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

std::string joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

TEST(ApplicationTest, AnErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
    const ProbeResult r = runProbe(QStringLiteral("errors"));
    ASSERT_EQ(r.status, 0) << joined(r.lines);
    const QStringList expected = {
        QStringLiteral("message error: Fehler im Handler"),
        QStringLiteral("message error: plain failure"),
        // After two failures the slot ran normally.
        QStringLiteral("calls 3"),
    };
    EXPECT_EQ(joined(r.lines), joined(expected));
}

TEST(ApplicationTest, QtButtonsAreGermanAndTheInstanceLockIsHeld) {
    const ProbeResult r = runProbe(QStringLiteral("environment"));
    ASSERT_EQ(r.status, 0) << joined(r.lines);
    EXPECT_TRUE(r.lines.contains(QStringLiteral("yes &Ja"))) << joined(r.lines);
    EXPECT_TRUE(r.lines.contains(QStringLiteral("no &Nein"))) << joined(r.lines);
    EXPECT_TRUE(r.lines.contains(QStringLiteral("locale de_DE"))) << joined(r.lines);
    EXPECT_TRUE(r.lines.contains(QStringLiteral("lockfile 1"))) << joined(r.lines);
    EXPECT_TRUE(r.lines.contains(QStringLiteral("name Tessarin pro"))) << joined(r.lines);
}

TEST(ApplicationTest, TheProgramRunsFromStartScreenToExitAndWritesItsSettings) {
    ProgramFolderFixture folder;
    const ProbeResult r = runProbe(QStringLiteral("run"));
    ASSERT_EQ(r.status, 0) << joined(r.lines);
    const QStringList expected = {
        QStringLiteral("hidden before end 1"),
        QStringLiteral("loaded 1"),
        QStringLiteral("title Tessarin pro"),
        QStringLiteral("status 0"),
    };
    EXPECT_EQ(joined(r.lines), joined(expected));
    const IniFile ini(folder.file(QStringLiteral("Standard.ini")));
    EXPECT_EQ(ini.value(QStringLiteral("Settings"), QStringLiteral("savesettings")),
              QStringLiteral("1"));
    EXPECT_TRUE(ini.hasSection(QStringLiteral("Wizard Section")));
    EXPECT_TRUE(ini.hasSection(QStringLiteral("MRU Pics")));
    EXPECT_EQ(ini.value(QStringLiteral("MRU Config"), QStringLiteral("F0")),
              QStringLiteral("Standard.ini"));
}

// Qt ends the event loop when the last event-loop lock of the process goes, whatever the
// windows on screen; platform plugins take such locks for their jobs. The program ends
// only when its main window closes.
TEST(ApplicationTest, AnEventLoopLockReleasedByAPlatformJobDoesNotEndTheProgram) {
    ProgramFolderFixture folder;
    const ProbeResult r = runProbe(QStringLiteral("locks"));
    ASSERT_EQ(r.status, 0) << joined(r.lines);
    EXPECT_EQ(joined(r.lines),
              joined({QStringLiteral("still running"), QStringLiteral("status 0")}));
}

// --- The windows, in process ---------------------------------------------------

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        setMessageBoxHandler([this](QWidget*, MessageKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    void TearDown() override { setMessageBoxHandler({}); }

    ProgramFolderFixture folder;
    QStringList messages;
};

TEST_F(StartupTest, TheThirteenWindowsAreCreatedInTheirOrderWithTheirCaptions) {
    TessarinWindows windows;
    struct Expected {
        const char* className;
        const char* caption; // nullptr: the window sets its caption by its content
    };
    const Expected expected[] = {
        {"TForm1", "Tessarin pro"},
        {"TForm2", "Tessarin - Vorschaufenster"},
        {"TAboutBox", "Programminformation"},
        {"TVerifyFilesForm", nullptr},
        {"TMessageForm", "Bitte etwas Geduld..."},
        {"TConvertProgressForm", "Konvertierungsfortschritt"},
        {"TProtokollForm", "Konvertierungsprotokoll"},
        {"TJPEGOptionen", "JPEG-Einstellungen"},
        {"TThumbnailOptions", "Thumbnail-Optionen"},
        {"TStartform", ""},
        {"TMetaInfoForm", "Bild-Metadaten"},
        {"THistogrammForm", "Histogramm"},
        {"TconvertWizardForm", "Tessarin-Assistent"},
    };
    ASSERT_EQ(windows.creationOrder.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        QWidget* window = windows.creationOrder[i];
        ASSERT_NE(window, nullptr) << i;
        EXPECT_STREQ(window->metaObject()->className(), expected[i].className) << i;
        if (expected[i].caption) {
            EXPECT_EQ(window->windowTitle(), QString::fromUtf8(expected[i].caption)) << i;
        }
    }
    // Only the start screen is on screen while the program starts.
    for (QWidget* window : windows.creationOrder)
        EXPECT_EQ(window->isVisible(), window == windows.startform.get())
            << window->metaObject()->className();
}

TEST_F(StartupTest, TheStartScreenReleasesTheMainWindowWhichOnlyThenLoadsItsConfiguration) {
    writeBytes(folder.file(QStringLiteral("Standard.ini")),
               "[Settings]\r\nlfdnr=5\r\nsaveformat=3\r\n");
    TessarinWindows windows;
    TForm1& form = *windows.form1;
    auto* counter = form.findChild<QLineEdit*>(QStringLiteral("LFDNRLabel"));
    ASSERT_NE(counter, nullptr);

    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.settingsLoaded());
    EXPECT_FALSE(form.startScreenDone());
    EXPECT_EQ(form.runningNumber(), 0);
    EXPECT_EQ(counter->text(), QStringLiteral("0"));

    QTimer::singleShot(50, windows.startform.get(), [&] { windows.startform->end(); });
    waitForStartScreen(form);

    EXPECT_TRUE(form.startScreenDone());
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(windows.startform->isVisible());
    EXPECT_TRUE(form.settingsLoaded());
    EXPECT_EQ(form.runningNumber(), 5);
    EXPECT_EQ(counter->text(), QStringLiteral("5"));
    EXPECT_EQ(form.outputFormat(), QStringLiteral("PNG"));
    EXPECT_TRUE(messages.isEmpty()) << joined(messages);
}

TEST_F(StartupTest, TheBusyMessageIsTheProgramsBusyMessageWhileTheWindowsLive) {
    {
        TessarinWindows windows;
        EXPECT_EQ(&programBusyMessage(), static_cast<BusyMessage*>(windows.messageForm.get()));
    }
    // Back to the silent one: nothing refers to the destroyed window.
    programBusyMessage().ShowBusyMessage(QStringLiteral("x"));
    programBusyMessage().closeBusyMessage();
}

// --- Hints ---------------------------------------------------------------------

TEST(HintTest, HintsStayFiveSecondsAndCanBeSwitchedOffForTheWholeApplication) {
    installHintFilter();
    installHintFilter(); // a second call adds no second filter
    EXPECT_EQ(QCoreApplication::instance()
                  ->findChildren<QObject*>(QStringLiteral("tessarinHintFilter"),
                                           Qt::FindDirectChildrenOnly)
                  .size(),
              1);

    QWidget widget;
    widget.setToolTip(QStringLiteral("ein Hinweis"));
    widget.resize(50, 20);
    widget.show();
    QHelpEvent request(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));

    setHintsShown(true);
    QCoreApplication::sendEvent(&widget, &request);
    EXPECT_EQ(widget.toolTipDuration(), HintDuration);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("ein Hinweis"));

    setHintsShown(false);
    // The hint goes after Qt's short fade-out delay.
    for (int waited = 0; QToolTip::isVisible() && waited < 2000; waited += 20)
        QTest::qWait(20);
    EXPECT_FALSE(QToolTip::isVisible());
    QHelpEvent again(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&widget, &again);
    EXPECT_FALSE(QToolTip::isVisible());
    setHintsShown(true);
}

// --- Message boxes ---------------------------------------------------------------

TEST(MessageBoxesTest, EveryKindReachesTheHandlerAndQuestionsTakeItsAnswer) {
    QStringList seen;
    bool answer = false;
    setMessageBoxHandler([&](QWidget*, MessageKind kind, const QString& text) {
        seen << QString::number(int(kind)) + QLatin1Char(' ') + text;
        return answer;
    });
    showInformation(nullptr, QStringLiteral("eine Nachricht"));
    showError(nullptr, QStringLiteral("ein Fehler"));
    EXPECT_FALSE(askQuestion(nullptr, QStringLiteral("Frage?")));
    answer = true;
    EXPECT_TRUE(askQuestion(nullptr, QStringLiteral("Frage?")));
    showException(nullptr, Error(ErrorKind::WriteFailed,
                                 QStringLiteral("Unable to write to /x/Standard.ini")));
    showException(nullptr, std::runtime_error("plain"));
    setMessageBoxHandler({});

    const QStringList expected = {
        QStringLiteral("0 eine Nachricht"),
        QStringLiteral("1 ein Fehler"),
        QStringLiteral("2 Frage?"),
        QStringLiteral("2 Frage?"),
        QStringLiteral("1 Unable to write to /x/Standard.ini"),
        QStringLiteral("1 plain"),
    };
    EXPECT_EQ(joined(seen), joined(expected));
}

} // namespace

#endif
