#include "app/ui/Application.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include "app/ui/AboutDialog.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/MessageFormMain.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/Protokoll.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/WorkingPicture.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "viewing/ExifValueLanguage.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/PicForm.h"

namespace tessarin {

namespace {

bool g_hintsShown = true;

const char* const HintFilterName = "tessarinHintFilter";

// Sees every event of the application before its receiver does. A hint request
// is swallowed while hints are off; otherwise the widget that answers it shows its
// hint for HintDuration, whatever the length of the text.
class HintFilter : public QObject {
public:
    explicit HintFilter(QObject* parent) : QObject(parent) {
        setObjectName(QLatin1String(HintFilterName));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        if (!g_hintsShown)
            return true;
        // A tab bar shows the hints of its tabs itself, without asking the widget's
        // duration.
        if (auto* bar = qobject_cast<QTabBar*>(watched)) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const int tab = bar->tabAt(help->pos());
            if (tab >= 0 && !bar->tabToolTip(tab).isEmpty()) {
                QToolTip::showText(help->globalPos(), bar->tabToolTip(tab), bar, bar->tabRect(tab),
                                   HintDuration);
                return true;
            }
        }
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && widget->toolTipDuration() != HintDuration)
            widget->setToolTipDuration(HintDuration);
        return false;
    }
};

} // namespace

void installHintFilter() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QLatin1String(HintFilterName), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new HintFilter(app));
}

void setHintsShown(bool shown) {
    g_hintsShown = shown;
    if (!shown)
        QToolTip::hideText();
}

bool hintsShown() {
    return g_hintsShown;
}

bool installGermanTranslations(QCoreApplication& app, QTranslator& translator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    if (!translator.load(QStringLiteral("qtbase_de"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&translator);
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), m_translator(std::make_unique<QTranslator>()) {
    setApplicationName(QString::fromUtf8(ApplicationTitle));
    // The program ends when its main window closes, not when its last window does:
    // the start screen is the only window for a while, and a histogram or metadata
    // window left open must not keep the program alive.
    setQuitOnLastWindowClosed(false);
    // Nor does it end when the last event-loop lock goes: Qt would then end the event loop
    // with status 0 whatever windows are on screen, and parts of the platform (theme
    // plugins, desktop portals) take and release such locks for jobs of their own at
    // any time. The main window's closing is the only way out.
    setQuitLockEnabled(false);
    // Without the translations Qt's buttons stay English; the program still works.
    installGermanTranslations(*this, *m_translator);
    // The metadata viewer's values in German too; without the catalogue they stay English.
    useGermanExifValueTexts();
    installHintFilter();

    // The named instance lock: taken, never waited on. Another instance holding it
    // is no error.
    m_instanceLock = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("Tessarin")));
    m_instanceLock->tryLock(0);
}

Application::~Application() {
    if (m_instanceLock && m_instanceLock->isLocked())
        m_instanceLock->unlock();
}

bool Application::holdsInstanceLock() const {
    return m_instanceLock && m_instanceLock->isLocked();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(activeWindow(), error);
    }
    return false;
}

TessarinWindows::TessarinWindows() {
    auto created = [this](QWidget* window) { creationOrder.push_back(window); };
    form1 = std::make_unique<TForm1>();
    created(form1.get());
    form2 = std::make_unique<TForm2>();
    created(form2.get());
    aboutBox = std::make_unique<TAboutBox>();
    created(aboutBox.get());
    verifyFiles = std::make_unique<TVerifyFilesForm>();
    created(verifyFiles.get());
    messageForm = std::make_unique<TMessageForm>();
    created(messageForm.get());
    convertProgress = std::make_unique<TConvertProgressForm>();
    created(convertProgress.get());
    protokoll = std::make_unique<TProtokollForm>();
    created(protokoll.get());
    jpegOptionen = std::make_unique<TJPEGOptionen>();
    created(jpegOptionen.get());
    thumbnailOptions = std::make_unique<TThumbnailOptions>();
    created(thumbnailOptions.get());
    startform = std::make_unique<TStartform>();
    created(startform.get());
    metaInfo = std::make_unique<TMetaInfoForm>();
    created(metaInfo.get());
    histogramm = std::make_unique<THistogrammForm>();
    created(histogramm.get());
    convertWizard = std::make_unique<TconvertWizardForm>();
    created(convertWizard.get());

    TForm1::Windows windows;
    windows.preview = form2.get();
    windows.about = aboutBox.get();
    windows.verify = verifyFiles.get();
    windows.message = messageForm.get();
    windows.progress = convertProgress.get();
    windows.protokoll = protokoll.get();
    windows.jpeg = jpegOptionen.get();
    windows.thumbnails = thumbnailOptions.get();
    windows.start = startform.get();
    windows.metaInfo = metaInfo.get();
    windows.histogram = histogramm.get();
    windows.wizard = convertWizard.get();
    form1->setWindows(windows);
    form2->setHost(form1.get());
    form2->setCompanionWindows(metaInfo.get(), histogramm.get());
    convertWizard->setMainWindow(form1.get());
    // One working picture, the main window's: the preview shows it, the file list opens
    // a double-clicked file into it, a batch run names its files with it.
    WorkingPicture& picture = form1->workingPicture();
    form2->setWorkingPicture(&picture);
    verifyFiles->setWorkingPicture(&picture);
    convertWizard->setWorkingPicture(&picture);
    // A damaged picture is shown and protected as far as it could be read; the user is told
    // once, when it is opened, whichever window opened it.
    QObject::connect(&picture, &WorkingPicture::damaged, form1.get(),
                     [main = form1.get()](const QString& text) { showInformation(main, text); });
    QObject::connect(verifyFiles.get(), &TVerifyFilesForm::pictureOpened, form2.get(),
                     [preview = form2.get()] {
                         // Showing a hidden preview builds its folder list; a visible one
                         // keeps its list.
                         if (!preview->isVisible())
                             preview->show();
                     });

    help = std::make_unique<HelpWindow>();
    installHelpWindow(help.get());
    QObject::connect(jpegOptionen.get(), &TJPEGOptionen::helpRequested, jpegOptionen.get(),
                     [dialog = jpegOptionen.get()](int topic) { requestHelpTopic(dialog, topic); });
    QObject::connect(
        thumbnailOptions.get(), &TThumbnailOptions::helpRequested, thumbnailOptions.get(),
        [dialog = thumbnailOptions.get()](int topic) { requestHelpTopic(dialog, topic); });

    messageForm->setMainWindow(form1.get());
    setProgramBusyMessage(messageForm.get());

    QObject::connect(startform.get(), &TStartform::ended, form1.get(), &TForm1::startScreenEnded);
    if (startform->hasEnded())
        form1->startScreenEnded();
}

TessarinWindows::~TessarinWindows() {
    setHelpHandler({});
    help.reset();
    setProgramBusyMessage(nullptr);
    form1->setWindows({});
    form2->setHost(nullptr);
    form2->setWorkingPicture(nullptr);
    verifyFiles->setWorkingPicture(nullptr);
    convertWizard->setWorkingPicture(nullptr);
}

void waitForStartScreen(const TForm1& mainWindow) {
    // Wakes the wait below regularly, so it never sleeps on after the flag is set.
    QTimer wake;
    wake.start(50);
    while (!mainWindow.startScreenDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int runTessarin(Application& app, const QStringList& files, bool offerFirstSteps) {
    // Asked before the windows exist: nothing has written the file yet.
    const bool firstStart = offerFirstSteps && TForm1::isFirstStart();
    TessarinWindows windows;
    QObject::connect(windows.form1.get(), &TForm1::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    windows.startform->show();
    windows.startform->raise();
    windows.startform->activateWindow();
    waitForStartScreen(*windows.form1);
    if (firstStart)
        windows.form1->showFirstSteps();
    if (!files.isEmpty())
        windows.form1->openGivenFiles(files);
    return app.exec();
}

QStringList commandLineFiles(const QStringList& arguments) {
    QStringList files;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        // Qt has taken its own options out already; any other is not a file.
        if (argument.isEmpty() || (options && argument.startsWith(QLatin1Char('-'))))
            continue;
        // A file manager may pass a file URL instead of a path.
        const QUrl url(argument);
        const QString path = url.isLocalFile() && argument.startsWith(QLatin1String("file:"))
                                 ? url.toLocalFile()
                                 : argument;
        files << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return files;
}

int runTessarin(int& argc, char** argv) {
    Application app(argc, argv);
    // Files named on the command line ("Öffnen mit" of a file manager) open as a drop does.
    return runTessarin(app, commandLineFiles(app.arguments()), true);
}

} // namespace tessarin
