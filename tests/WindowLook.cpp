// Looks at every window of the program on a real screen with a window manager
// (scripts/look-windows runs it under Xvfb): a screenshot of each window and page into
// the folder given, the caption fit check on each, where the windows beside the main
// window were placed, where the keyboard is after the start screen, and how much
// processor time the program takes while it waits with its windows open.
//
//   tessarin_window_look OUTPUT-FOLDER [IDLE-SECONDS]
//
// Exit status 0 when every check passes, 1 when one fails (each finding on stderr).

#include <sys/resource.h>

#include <cstdio>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "TestSupport.h"
#include "WidgetFit.h"
#include "WindowTour.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/VerifyFiles.h"
#include "core/ui/MessageBoxes.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;
using namespace tessarin::test;

namespace {

void print(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// Lets the window system draw and the window manager place what changed.
void settle(int ms = 400) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the events that would show a timer or a repaint running on by itself.
class EventCounter : public QObject {
public:
    QHash<QString, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer || event->type() == QEvent::Paint ||
            event->type() == QEvent::UpdateRequest) {
            const QString name = watched->objectName().isEmpty()
                                     ? QString::fromLatin1(watched->metaObject()->className())
                                     : watched->objectName();
            ++counts[QStringLiteral("%1 %2").arg(int(event->type())).arg(name)];
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER [IDLE-SECONDS]\n", argv[0]);
        return 2;
    }
    Application app(argc, argv);
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int idleSeconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10;
    QDir().mkpath(out);

    ProgramFolderFixture folder;
    // A question on the way (none is expected) is answered yes, so the look goes on.
    setMessageBoxHandler([](QWidget*, MessageKind, const QString& text) {
        print(QStringLiteral("message: ") + text);
        return true;
    });

    int failures = 0;
    int shots = 0;
    auto fail = [&failures](const QString& text) {
        ++failures;
        print(QStringLiteral("FAIL ") + text);
    };
    {
        TessarinWindows windows;
        TForm1& main = *windows.form1;

        auto look = [&](const QString& name, QWidget* window) {
            // The border as the window system has it now (QWidget may not know it yet).
            const QRect frame = window->windowHandle() ? window->windowHandle()->frameGeometry()
                                                       : window->frameGeometry();
            const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(),
                                                              frame.width(), frame.height());
            const QString file = QDir(out).filePath(
                QStringLiteral("%1-%2.png").arg(++shots, 2, 10, QLatin1Char('0')).arg(name));
            if (!shot.save(file))
                fail(QStringLiteral("%1: screenshot not written to %2").arg(name, file));
            const QList<ClippedText> clipped = clippedTexts(window);
            if (!clipped.isEmpty())
                fail(name + QStringLiteral(": captions cut\n") + describe(clipped));
            const QRect screen = window->screen()->availableGeometry();
            if (!screen.contains(frame))
                fail(QStringLiteral("%1: %2,%3 %4x%5 not on the screen")
                         .arg(name)
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height()));
            const bool beside = window == windows.form2.get() || window == windows.metaInfo.get() ||
                                window == windows.histogramm.get() ||
                                window == windows.verifyFiles.get();
            if (beside && frame.intersects(main.windowHandle()->frameGeometry()))
                fail(name + QStringLiteral(": covers the main window"));
            print(QStringLiteral("looked at %1 (%2x%3 at %4,%5)")
                      .arg(name)
                      .arg(frame.width())
                      .arg(frame.height())
                      .arg(frame.x())
                      .arg(frame.y()));
        };

        // The start screen as the program opens with it; then the main window, which
        // must have the keyboard without a click.
        settle();
        look(QStringLiteral("start"), windows.startform.get());
        windows.startform->end();
        settle(800);
        if (QApplication::activeWindow() != &main || !main.windowHandle() ||
            !main.windowHandle()->isActive())
            fail(QStringLiteral("the main window has no keyboard focus after the start screen"));
        else
            print(QStringLiteral("the main window has the keyboard focus"));

        WindowTour tour(windows);
        tour.run(look, [] { settle(); });

        // Everything that stays open at once: the main window, the preview with a
        // picture, the metadata and histogram windows and the file list. Then nothing
        // happens for a while.
        windows.form1->raise();
        windows.verifyFiles->showList([] {});
        windows.form2->show();
        windows.metaInfo->show();
        windows.histogramm->show();
        settle(2000);
        look(QStringLiteral("all-open"), &main);
        // The whole screen as the user sees it, the window manager's frames included.
        if (!main.screen()->grabWindow(0).save(QDir(out).filePath(QStringLiteral("screen.png"))))
            fail(QStringLiteral("the screenshot of the whole screen was not written"));
        EventCounter counter;
        app.installEventFilter(&counter);
        const double before = processorSeconds();
        QElapsedTimer clock;
        clock.start();
        settle(idleSeconds * 1000);
        const double used = processorSeconds() - before;
        const double share = 100.0 * used / (double(clock.elapsed()) / 1000.0);
        app.removeEventFilter(&counter);
        print(QStringLiteral("idle with all windows open: %1 s of processor time in %2 s (%3 %)")
                  .arg(used, 0, 'f', 3)
                  .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1)
                  .arg(share, 0, 'f', 2));
        // Which timers and repaints ran, to find one that runs on by itself (a blinking
        // text cursor is one, and costs next to nothing).
        for (auto it = counter.counts.cbegin(); it != counter.counts.cend(); ++it)
            print(QStringLiteral("  idle event (type name): %1 x%2").arg(it.key()).arg(it.value()));
        if (share > 1.0)
            fail(QStringLiteral("the program keeps working while idle"));
    }
    setMessageBoxHandler({});
    print(QStringLiteral("%1 screenshots in %2, %3 findings").arg(shots).arg(out).arg(failures));
    return failures == 0 ? 0 : 1;
}
