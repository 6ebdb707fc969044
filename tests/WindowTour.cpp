#include "WindowTour.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "TestSupport.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/FirstStepsDialog.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/MessageFormMain.h"
#include "app/ui/OpenPictureDialog.h"
#include "app/ui/StartScreen.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/Protokoll.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/ui/MessageBoxes.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/WatermarkSettings.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/PicForm.h"

namespace tessarin::test {

WindowTour::WindowTour(TessarinWindows& windows) : m_windows(windows) {
    // A folder of several pictures, so the preview's counter has something to count;
    // the camera picture in the middle carries EXIF data for the metadata window.
    const char* names[] = {"Foto.jpg", "Grey.jpg", "exif_Canon_40D.jpg", "Scan.png",
                           "makernote_Nikon_COOLPIX_P1.jpg"};
    for (const char* name : names)
        QFile::copy(pathForTestFile(QLatin1String(name)), m_pictures.filePath(QLatin1String(name)));
}

void WindowTour::run(const Look& look, const std::function<void()>& settle) {
    TessarinWindows& w = m_windows;
    TForm1& main = *w.form1;
    auto stop = [&](const QString& name, QWidget* window) {
        settle();
        look(name, window);
    };

    // The main window and its pages.
    auto* pages = main.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (int i = 0; pages && i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        stop(QStringLiteral("main-%1").arg(i + 1), &main);
    }
    // The output page's further tabs.
    if (auto* outputTabs = main.findChild<QTabBar*>(QStringLiteral("OutputTabs"))) {
        pages->setCurrentWidget(main.findChild<QWidget*>(QStringLiteral("TabSheet5")));
        for (int i = 1; i < outputTabs->count(); ++i) {
            outputTabs->setCurrentIndex(i);
            stop(QStringLiteral("main-output-%1").arg(i + 1), &main);
        }
        outputTabs->setCurrentIndex(0);
    }
    if (pages)
        pages->setCurrentIndex(0);

    // The preview with a picture, then its two companions, which stay open.
    main.openPictureFile(m_pictures.filePath(QStringLiteral("exif_Canon_40D.jpg")));
    stop(QStringLiteral("preview"), w.form2.get());
    w.form2->MetaInfoClick();
    stop(QStringLiteral("metadata"), w.metaInfo.get());
    w.form2->HistogramClick();
    stop(QStringLiteral("histogram"), w.histogramm.get());

    // Dialogs shown without their modal loop, so the tour goes on while they are open.
    auto dialog = [&](const QString& name, QWidget* window) {
        window->show();
        window->raise();
        stop(name, window);
        window->hide();
    };
    dialog(QStringLiteral("about"), w.aboutBox.get());
    dialog(QStringLiteral("jpeg"), w.jpegOptionen.get());
    dialog(QStringLiteral("thumbnails"), w.thumbnailOptions.get());

    w.messageForm->ShowBusyMessage(QStringLiteral("Wasserzeichen wird eingefügt..."));
    stop(QStringLiteral("busy"), w.messageForm.get());
    w.messageForm->closeBusyMessage();

    // The wizard's three pages, with an output folder that exists, so no question
    // interrupts the tour.
    TconvertWizardForm& wizard = *w.convertWizard;
    wizard.setValue(setting(WizardSection, "searchpath"), m_pictures.path());
    wizard.setValue(setting(WizardSection, "savefolder"), m_pictures.path());
    wizard.show();
    stop(QStringLiteral("wizard-1"), &wizard);
    wizard.NextClick();
    stop(QStringLiteral("wizard-2"), &wizard);
    wizard.NextClick();
    stop(QStringLiteral("wizard-3"), &wizard);
    wizard.hide();

    TVerifyFilesForm& list = *w.verifyFiles;
    list.clearEntries();
    for (const QString& name : QDir(m_pictures.path()).entryList(QDir::Files))
        list.addEntry(m_pictures.filePath(name));
    list.showList([] {});
    stop(QStringLiteral("filelist"), &list);
    list.hide();

    dialog(QStringLiteral("progress"), w.convertProgress.get());
    // The log window runs modally: the look happens inside its loop.
    TProtokollForm* log = w.protokoll.get();
    QTimer::singleShot(0, log, [&stop, log] {
        stop(QStringLiteral("log"), log);
        log->accept();
    });
    log->showLog({QStringLiteral("5 Dateien konvertiert"), QString(), QString(),
                  m_pictures.filePath(QStringLiteral("Foto.jpg"))});

    w.help->showTopic(2);
    stop(QStringLiteral("help"), w.help.get());
    w.help->hide();

    if (TOpenPictureDialog* open = main.openPictureDialogWithPreview()) {
        open->setDirectory(m_pictures.path());
        dialog(QStringLiteral("open"), open);
    }

    // "Erste Schritte", the question before saving a picture without its watermark, and
    // the save-as dialog as its command prepares it.
    {
        FirstStepsDialog steps(&main);
        dialog(QStringLiteral("firststeps"), &steps);
    }
    {
        const std::unique_ptr<QMessageBox> question = makeQuestionOrCancelBox(
            &main, QString::fromUtf8("Dieses Bild enthält noch kein Wasserzeichen. Jetzt "
                                     "einfügen und speichern?"));
        dialog(QStringLiteral("savequestion"), question.get());
    }
    setFileDialogHook([&](QFileDialog& saveAs) {
        dialog(QStringLiteral("saveas"), &saveAs);
        return QString();
    });
    main.Speichernunter1Click();
    setFileDialogHook({});

    dialog(QStringLiteral("start"), w.startform.get());
}

} // namespace tessarin::test
