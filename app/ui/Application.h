#pragma once

#include <memory>
#include <vector>

#include <QApplication>
#include <QStringList>

#include "core/ui/ApplicationTitle.h"

class QLockFile;
class QTranslator;

class TAboutBox;
class TConvertProgressForm;
class TForm1;
class TForm2;
class HelpWindow;
class THistogrammForm;
class TJPEGOptionen;
class TMessageForm;
class TMetaInfoForm;
class TProtokollForm;
class TStartform;
class TThumbnailOptions;
class TVerifyFilesForm;
class TconvertWizardForm;

namespace tessarin {

// How long a hint stays on screen.
inline constexpr int HintDuration = 5000;

// Hints of the whole application: every hint stays HintDuration ms, and all of them
// can be switched off at once. The filter that does this is installed on the
// running application (once; later calls do nothing).
void installHintFilter();
void setHintsShown(bool shown);
bool hintsShown();

// The desktop program's application object. An error that escapes an event handler
// ends only that handler: its text is shown in a message box and the program goes on.
// It also sets the German texts of Qt's own dialogs and buttons ("Ja", "Nein") and
// holds the instance lock "Tessarin" in the temporary folder while it lives.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Whether this process took the instance lock (another instance may hold it;
    // that is no error).
    bool holdsInstanceLock() const;

private:
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QLockFile> m_instanceLock;
};

// Installs Qt's German translations for its own dialogs and sets the German locale.
// Gives false when the translation file could not be loaded.
bool installGermanTranslations(QCoreApplication& app, QTranslator& translator);

// The windows of the program, created in their fixed order with the main window
// first and kept until the program ends. Creating them installs the busy message
// window as the program's busy message.
struct TessarinWindows {
    TessarinWindows();
    ~TessarinWindows();
    TessarinWindows(const TessarinWindows&) = delete;
    TessarinWindows& operator=(const TessarinWindows&) = delete;

    // Destroyed in reverse order, the main window last: its recent-file lists
    // write themselves after everything else is gone.
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TAboutBox> aboutBox;
    std::unique_ptr<TVerifyFilesForm> verifyFiles;
    std::unique_ptr<TMessageForm> messageForm;
    std::unique_ptr<TConvertProgressForm> convertProgress;
    std::unique_ptr<TProtokollForm> protokoll;
    std::unique_ptr<TJPEGOptionen> jpegOptionen;
    std::unique_ptr<TThumbnailOptions> thumbnailOptions;
    std::unique_ptr<TStartform> startform;
    std::unique_ptr<TMetaInfoForm> metaInfo;
    std::unique_ptr<THistogrammForm> histogramm;
    std::unique_ptr<TconvertWizardForm> convertWizard;
    // The help window, no window of the start order: shown on request. Goes first, since
    // it may be the companion window of one of the dialogs above.
    std::unique_ptr<HelpWindow> help;

    // Every window in the order it was created.
    std::vector<QWidget*> creationOrder;
};

// Lets window messages run until the start screen has released
// the main window.
void waitForStartScreen(const TForm1& mainWindow);

// The files named on a command line (arguments[0] is the program): every argument
// except options ("-x", before a "--"), as absolute clean paths; "file:" URLs become
// their paths.
QStringList commandLineFiles(const QStringList& arguments);

// The program on an application object: create the windows, show the start
// screen, wait for it, offer "Erste Schritte" on a first start when asked to (no
// "Standard.ini" in the program folder; the program itself asks, its tests do not), open
// files (as TForm1::openGivenFiles), then run until the main window closes.
int runTessarin(Application& app, const QStringList& files = {}, bool offerFirstSteps = false);
// The same with the program's own application object and the files named on its command
// line (commandLineFiles).
int runTessarin(int& argc, char** argv);

} // namespace tessarin
