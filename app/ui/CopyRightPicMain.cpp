// The main window itself: its menus and tool bar, its start and end, and what it
// holds for the other windows. Its pages are built in CopyRightPicPages.cpp, their
// handlers are in SettingsPages.cpp, the commands in CopyRightPicCommands.cpp.

#include "app/ui/CopyRightPicMain.h"

#include <algorithm>
#include <stdexcept>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/ui/AboutDialog.h"
#include "app/ui/ConfigurationNames.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/OpenPictureDialog.h"
#include "app/ui/PaintedIcons.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/convertwizard.h"
#include "core/BusyMessage.h"
#include "core/ColourValues.h"
#include "core/Error.h"
#include "core/ui/ApplicationTitle.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "output/ProtectRoad.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "settings/ui/WindowGeometry.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"

using namespace tessarin;

namespace {

constexpr int ToolButtonHeight = 37;

const char* const MissingGraphicMessage =
    "Bilddatei für Grafikwasserzeichen nicht gefunden, Einstellung wird gelöscht!";
const char* const SavingMessage = "Einstellungen werden gespeichert.";
const char* const SaveFailedQuestion =
    "Die Einstellungen konnten nicht gespeichert werden. Programm trotzdem beenden?";

QString u(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// ---------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setHelpContext(this, 1);
    // Pictures and configuration files can be dropped on the window (openGivenFiles).
    setAcceptDrops(true);
    // The main window's own help handling sends it to the topic of its extra pages
    // once any help has been asked for in it.
    setHelpContextAfterRequest(this, 65);

    // The layout follows the screen's dots per inch.
    const QScreen* screen = this->screen();
    m_metrics = mainWindowMetrics(screen ? screen->logicalDotsPerInch() : 96.0);
    // The pages are laid out for a window of fixed width; a font of known width
    // keeps their captions inside it (fontconfig gives Arial's metric twin).
    QFont windowFont(QStringLiteral("Arial"));
    windowFont.setPointSize(MainWindowMetrics::DesignFontSize);
    setFont(windowFont);

    createActions();
    createMenu();
    createToolBar();
    createPages();
    createBindings();
    watchPageChanges();
    createOpenPictureDialog();
    connect(&m_workingPicture, &WorkingPicture::changed, this, &TForm1::workingPictureChanged);

    // The enlargement filter starts at its first entry.
    m_stretchfilter->setCurrentIndex(0);
    m_batchRunning = false;
    setWindowTitle(u(ApplicationTitle));
    m_watermarkPicPath = programFolder();
    m_configurationName = u(StandardConfiguration);
    m_settingsLoaded = false;
    if (m_outputPath->text().isEmpty())
        showOutputPath(u(OutputPathHint));
    m_startScreenDone = false;

    // The recent-file lists live in "Standard.ini" whatever configuration is in use.
    const QString standard = programFile(u(StandardConfiguration));
    m_mruPics.load(standard);
    m_mruConfig.load(standard);
    createRecentMenus();

    // Before the window is ever shown, so the style is right from the start.
    ReadAlwaysOnTop(programFile(m_configurationName), *this);

    // The open dialog starts where the last picture opened lies, else in the pictures
    // folder.
    for (const QString& recent : m_mruPics.entries()) {
        const QString folder = QFileInfo(recent).absolutePath();
        if (QFileInfo(folder).isDir()) {
            m_lastPictureFolder = folder;
            break;
        }
    }
    if (m_lastPictureFolder.isEmpty())
        m_lastPictureFolder = picturesFolder();

    m_textFont = QFont(QStringLiteral("Arial"));
    m_fontSize = 10;
    m_textFont.setPointSize(m_fontSize);
    m_fontColor = valueFromColour(QColor(255, 255, 0));
    updateFontLabel();
    setTransparentColour(m_transparentColor);

    fitToContent();
}

TForm1::~TForm1() {
    // The recent-file lists write themselves when they go; a failure here has no one
    // left to report to.
    try {
        const QString standard = programFile(u(StandardConfiguration));
        m_mruPics.store(standard);
        m_mruConfig.store(standard);
    } catch (...) {
    }
}

void TForm1::setWindows(const Windows& windows) {
    m_windows = windows;
    setPlacementWindows(
        this, {m_windows.preview, m_windows.metaInfo, m_windows.histogram, m_windows.verify});
    // The JPEG dialog shows the output page's lossless switch too; the two follow each other.
    if (m_windows.jpeg) {
        auto* onPage = findChild<QCheckBox*>(QStringLiteral("JpegLossless"));
        QCheckBox* inDialog = m_windows.jpeg->losslessSwitch();
        inDialog->setChecked(onPage->isChecked());
        connect(onPage, &QCheckBox::toggled, inDialog, &QCheckBox::setChecked);
        connect(inDialog, &QCheckBox::toggled, onPage, &QCheckBox::setChecked);
    }
}

// --- Menu and tool bar -----------------------------------------------------

void TForm1::createActions() {
    auto action = [this](const char* name, const char* caption, auto slot,
                         QKeySequence shortcut = {}, bool enabled = true) {
        auto* a = new QAction(u(caption), this);
        a->setObjectName(QLatin1String(name));
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_bildOeffnen1 = action("Bildoeffnen1", "Bild öffnen", &TForm1::SelectPictureClick,
                            QKeySequence(Qt::CTRL | Qt::Key_O));
    m_schlieen1 = action("Schlieen1", "Bildfenster schließen", &TForm1::Schlieen1Click, {}, false);
    m_speichern1 = action("Speichern1", "Bild speichern", &TForm1::Speichern1Click,
                          QKeySequence(Qt::CTRL | Qt::Key_S), false);
    m_speichernunter1 =
        action("Speichernunter1", "Bild speichern unter", &TForm1::Speichernunter1Click, {}, false);
    m_einstellungenladen1 =
        action("Einstellungenladen1", "Konfiguration &laden", &TForm1::Einstellungenladen1Click);
    m_einstellungenspeichern1 = action("Einstellungenspeichern1", "&Konfiguration speichern",
                                       &TForm1::Einstellungenspeichern1Click);
    m_einstellungenspeichernunter1 =
        action("Einstellungenspeichernunter1", "Konfiguration &speichern unter",
               &TForm1::Einstellungenspeichernunter1Click);
    m_beenden1 = action("Beenden1", "Beenden", &TForm1::Beenden1Click,
                        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_X));
    m_createWatermark1 =
        action("CreateWatermark1", "in aktuelles Bild einfügen", &TForm1::CreateWatermarkClick,
               QKeySequence(Qt::CTRL | Qt::Key_E), false);
    m_wizard1 = action("Wizard1", "vollautomatisch in &Gruppe von Bildern einfügen",
                       &TForm1::Wizard1Click, QKeySequence(Qt::CTRL | Qt::Key_G));

    // A checkable entry flips its mark before triggered() arrives, so the two
    // view entries act on toggled()/triggered() with the mark already set.
    m_einstellungen1 = new QAction(u("Einstellungen"), this);
    m_einstellungen1->setObjectName(QStringLiteral("Einstellungen1"));
    m_einstellungen1->setCheckable(true);
    m_einstellungen1->setChecked(true);
    connect(m_einstellungen1, &QAction::toggled, this, &TForm1::applySettingsPages);

    m_bildvorschau1 = new QAction(u("Bildvorschau"), this);
    m_bildvorschau1->setObjectName(QStringLiteral("Bildvorschau1"));
    m_bildvorschau1->setCheckable(true);
    m_bildvorschau1->setChecked(false);
    connect(m_bildvorschau1, &QAction::triggered, this, &TForm1::BildvorschauClick);

    m_livePreview1 = new QAction(u("&Live-Vorschau"), this);
    m_livePreview1->setObjectName(QStringLiteral("LivePreview1"));
    m_livePreview1->setCheckable(true);
    m_livePreview1->setToolTip(u("fügt das Wasserzeichen nach jeder Änderung der Einstellungen "
                                 "neu in das geöffnete Bild ein"));
    connect(m_livePreview1, &QAction::triggered, this, &TForm1::LivePreviewClick);

    m_hilfe2 = action("Hilfe2", "Hilfe", &TForm1::Hilfe2Click, QKeySequence(Qt::Key_F1));
    m_programminfo1 = action("Programminfo1", "&Programminfo", &TForm1::Programminfo1Click);
    m_ersteSchritte1 = action("ErsteSchritte1", "&Erste Schritte...", &TForm1::showFirstSteps);
}

void TForm1::createMenu() {
    m_dateiMenu = menuBar()->addMenu(u("&Datei"));
    m_dateiMenu->setObjectName(QStringLiteral("Datei1"));
    setHelpContext(m_dateiMenu, 5);
    m_dateiMenu->addAction(m_bildOeffnen1);
    // "Bild erneut öffnen" goes in before recentPicturesAnchor().
    m_dateiMenu->addAction(m_schlieen1);
    m_dateiMenu->addSeparator();
    m_dateiMenu->addAction(m_speichern1);
    m_dateiMenu->addAction(m_speichernunter1);
    m_dateiMenu->addSeparator();
    m_dateiMenu->addAction(m_einstellungenladen1);
    // "Konfiguration erneut laden" goes in before recentConfigurationsAnchor().
    m_dateiMenu->addAction(m_einstellungenspeichern1);
    m_dateiMenu->addAction(m_einstellungenspeichernunter1);
    m_dateiMenu->addSeparator();
    m_dateiMenu->addAction(m_beenden1);

    QMenu* watermark = menuBar()->addMenu(u("&Wasserzeichen"));
    watermark->setObjectName(QStringLiteral("Wasserzeichen1"));
    setHelpContext(watermark, 6);
    watermark->addAction(m_createWatermark1);
    watermark->addAction(m_wizard1);
    watermark->addSeparator();
    watermark->addAction(m_livePreview1);

    QMenu* view = menuBar()->addMenu(u("&Ansicht"));
    view->setObjectName(QStringLiteral("Ansicht1"));
    setHelpContext(view, 7);
    view->addAction(m_einstellungen1);
    view->addAction(m_bildvorschau1);

    QMenu* help = menuBar()->addMenu(u("&Hilfe"));
    help->setObjectName(QStringLiteral("Hilfe1"));
    setHelpContext(help, 8);
    help->addAction(m_hilfe2);
    help->addAction(m_ersteSchritte1);
    help->addAction(m_programminfo1);
}

void TForm1::createToolBar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    QFont barFont = m_toolBar->font();
    barFont.setPointSize(m_metrics.toolBarFontSize);
    m_toolBar->setFont(barFont);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    auto button = [this](const char* name, const char* caption, const QIcon& icon, bool enabled) {
        auto* b = new QToolButton(m_toolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(u(caption));
        b->setIcon(icon);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedHeight(ToolButtonHeight);
        b->setEnabled(enabled);
        m_toolBar->addWidget(b);
        return b;
    };

    m_openButton = button("ToolButton1", "Öffnen", paintedIcon(IconPicture::Open), true);
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* none = m_popupMenu1->addAction(u("<kein Eintrag>"));
    none->setObjectName(QStringLiteral("keinEintrag1"));
    connect(m_popupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
    m_openButton->setMenu(m_popupMenu1);
    m_openButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(m_openButton, &QToolButton::clicked, this, &TForm1::SelectPictureClick);

    m_insertButton = button("ToolButton2", "Einfügen", paintedIcon(IconPicture::Insert), false);
    connect(m_insertButton, &QToolButton::clicked, this, &TForm1::CreateWatermarkClick);
    m_undoButton = button("ToolButton3", "Rückgängig", paintedIcon(IconPicture::Undo), false);
    connect(m_undoButton, &QToolButton::clicked, this, &TForm1::UndoWatermarkClick);
    m_settingsButton =
        button("ToolButton4", "Einstellungen", paintedIcon(IconPicture::Settings), true);
    connect(m_settingsButton, &QToolButton::clicked, this, &TForm1::ShowSettingsClick);
    button("ToolButton5", "", QIcon(), false);
    // The switch of the live preview, beside the commands it repeats.
    m_liveButton = button("ToolButton6", "Live", paintedIcon(IconPicture::Insert), true);
    m_liveButton->setCheckable(true);
    m_liveButton->setToolTip(m_livePreview1->toolTip());
    connect(m_liveButton, &QToolButton::clicked, this, [this](bool on) {
        m_livePreview1->setChecked(on);
        LivePreviewClick();
    });
}

// --- Start, configuration, exit ---------------------------------------------

void TForm1::startScreenEnded() {
    m_startScreenDone = true;
    show();
    // The start screen had the keyboard; it goes to this window, so its shortcuts and
    // access keys work at once, without a click into it first. A window manager that
    // gives new windows no focus of their own (focus under the mouse) is asked for it.
    raise();
    activateWindow();
    if (!focusWidget())
        m_pages->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::setVisible(bool visible) {
    // The first showing loads the configuration before the window reaches the screen,
    // so it appears with its settings and its stay-on-top style in place.
    if (visible && !m_firstShowingStarted) {
        m_firstShowingStarted = true;
        firstShowing();
    }
    if (visible && !isVisible())
        placeForShowing(this);
    QMainWindow::setVisible(visible);
}

void TForm1::firstShowing() {
    BusyMessageHold hold(programBusyMessage());
    m_pages->setCurrentIndex(0);
    try {
        LoadConfiguration(lastConfiguration());
    } catch (const std::exception& e) {
        showException(this, e);
    }
    // Another configuration than the standard one is named in the caption, as after
    // loading it.
    if (m_configurationName != u(StandardConfiguration))
        setWindowTitle(configurationCaption(m_configurationName));
    if (m_lastPictureFolder.isEmpty())
        m_lastPictureFolder = picturesFolder();
    m_settingsLoaded = true;
}

namespace {

// Where "Standard.ini" keeps the configuration in use at the last exit.
const char LastConfigurationSection[] = "Last Configuration";

} // namespace

QString TForm1::lastConfiguration() const {
    const QString standard = u(StandardConfiguration);
    const IniFile ini(programFile(standard));
    const QString section = QLatin1String(LastConfigurationSection);
    if (ini.value(section, QStringLiteral("load")).value_or(QStringLiteral("1")) !=
        QLatin1String("1"))
        return standard;
    const QString name = ini.value(section, QStringLiteral("name")).value_or(QString());
    // A name only, of a configuration that is still there; anything else starts as
    // every start did before.
    if (name.isEmpty() || name != QFileInfo(name).fileName() || name.contains(QLatin1Char('\\')) ||
        !name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive) ||
        !QFileInfo(programFile(name)).isFile())
        return standard;
    return name;
}

void TForm1::writeLastConfiguration() {
    const QString path = programFile(u(StandardConfiguration));
    IniFile ini(path);
    const QString section = QLatin1String(LastConfigurationSection);
    ini.writeString(section, QStringLiteral("name"), m_configurationName);
    ini.writeString(section, QStringLiteral("load"),
                    m_loadLastConfig->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    ini.save();
}

void TForm1::LoadConfiguration(const QString& fileName) {
    m_configurationName = QFileInfo(fileName).fileName();
    const QString path = programFile(m_configurationName);
    {
        // The controls change one by one; a live preview follows the whole load once.
        struct Loading {
            TForm1& form;
            explicit Loading(TForm1& f) : form(f) { form.m_loadingConfiguration = true; }
            ~Loading() {
                form.m_loadingConfiguration = false;
                form.PagesChanged();
            }
        } loading(*this);
        BusyMessageHold hold(programBusyMessage());
        ReadSettings(path, *this);
        placeWindowsWithoutPosition(path);
        ReadAlwaysOnTop(path, *this);
        if (m_windows.wizard)
            m_windows.wizard->readOptions(path);
        else
            ReadWizardSettings(path, *this);
        m_outputFormat = m_outputformat->currentText();
        m_mruConfig.add(m_configurationName);
        SetTransparenceAndSize();
        if (m_windows.jpeg)
            m_windows.jpeg->refreshQualityLabel();
        TextTransparenzChange();
        PicTransparenzChange();
        TextShadowOpacityChange();
        // The maxima took effect when their choices were set.
        setRunningNumber(m_lfdnr);
        if (!m_picFileName.isEmpty()) {
            if (QFileInfo::exists(m_picFileName)) {
                loadWatermarkGraphic(m_picFileName);
                // The configuration's own switches hold for its graphic.
                m_keyedBeforeAlpha.reset();
                m_alphaNoted = false;
                SetTransparenceAndSize();
            } else {
                showInformation(this, u(MissingGraphicMessage));
                m_picFileName.clear();
            }
        }
    }
    redrawAnchorMarkers();
}

void TForm1::placeWindowsWithoutPosition(const QString& path) {
    // A window the configuration has no place for opens beside the main window, not
    // at the default position over its pages.
    const IniFile ini(path);
    const std::pair<QWidget*, const char*> windows[] = {
        {m_windows.preview, PreviewWindowSection},
        {m_windows.metaInfo, MetainfoWindowSection},
        {m_windows.histogram, HistogrammWindowSection},
        {m_windows.verify, VerifyWindowSection},
    };
    for (const auto& [window, section] : windows) {
        if (!window)
            continue;
        const QString name = QLatin1String(section);
        const bool placed = ini.value(name, QStringLiteral("top")).has_value() &&
                            ini.value(name, QStringLiteral("left")).has_value();
        setPlaceBesideMainWindow(window, !placed);
        if (!placed && window->isVisible())
            placeForShowing(window);
    }
}

bool TForm1::loadWatermarkGraphic(const QString& path) {
    // Loaded beside the graphic in use, which stays when the file cannot be read.
    tessarin::Picture graphic;
    QString format;
    std::unique_ptr<ImageMetadata> ownMetadata;
    if (!LoadPicture(path, graphic, format, ownMetadata, &programBusyMessage()) ||
        graphic.isEmpty())
        return false;
    m_image1->setPicture(graphic);
    return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    applyStaysOnTop(false);
    if (m_windows.preview)
        m_windows.preview->close();
    if (!saveAtExit()) {
        event->ignore();
        applyStaysOnTop(m_stayOnTop->isChecked());
        return;
    }
    event->accept();
    emit closed();
}

bool TForm1::saveAtExit() {
    try {
        if (m_saveProgSettings->isChecked()) {
            BusyMessage& busy = programBusyMessage();
            // A hold left over from an interrupted operation would keep the message
            // from closing and leave it on screen after the program.
            busy.setHoldOpen(false);
            busy.ShowBusyMessage(u(SavingMessage));
            BusyMessageCloser closer(busy);
            const QString path = programFile(m_configurationName);
            WriteSettings(path, *this);
            // The wizard's options go where the next start reads them too.
            const QString standard = programFile(u(StandardConfiguration));
            QStringList wizardFiles{path};
            if (!m_loadLastConfig->isChecked() && standard != path)
                wizardFiles << standard;
            for (const QString& file : std::as_const(wizardFiles)) {
                if (m_windows.wizard)
                    m_windows.wizard->writeOptions(file);
                else
                    WriteWizardSettings(file, *this);
            }
        } else {
            WriteSaveSettingsFlag(programFile(u(StandardConfiguration)), *this);
        }
        writeLastConfiguration();
        return true;
    } catch (const std::exception& e) {
        // Ending silently would lose the settings; staying open for good would trap
        // the user while the folder is not writable. The user decides.
        showException(this, e);
        return askQuestion(this, u(SaveFailedQuestion));
    }
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        QWidget* progress = m_windows.progress;
        if (progress && progress->isVisible()) {
            progress->raise();
            progress->activateWindow();
        }
    }
    QMainWindow::changeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_image1) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (m_sonde->isChecked())
                SondeActiveClick();
            else
                Image1DblClick();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_sonde->isChecked())
            Image1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (settingsPageEvent(watched, event)) {
        return true;
    } else if (watched == m_lfdnrLabel && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Control characters (backspace, Ctrl+V and the like) pass; printable ones
        // other than digits do not.
        if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F &&
            !(text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Menu and tool bar handlers ---------------------------------------------

void TForm1::Schlieen1Click() {
    if (m_windows.preview)
        m_windows.preview->close();
}

void TForm1::BildvorschauClick() {
    if (!m_windows.preview)
        return;
    if (m_bildvorschau1->isChecked())
        m_windows.preview->show();
    else
        m_windows.preview->close();
}

void TForm1::Beenden1Click() {
    close();
}

void TForm1::ShowSettingsClick() {
    m_einstellungen1->toggle();
}

void TForm1::Programminfo1Click() {
    if (m_windows.about)
        m_windows.about->exec();
}

void TForm1::Wizard1Click() {
    if (m_batchRunning)
        return;
    m_batchRunning = true;
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{m_batchRunning};
    QDir::setCurrent(programFolder());
    if (m_windows.wizard)
        m_windows.wizard->exec();
}

void TForm1::applySettingsPages(bool shown) {
    m_pages->setVisible(shown);
    fitToContent();
}

void TForm1::fitToContent() {
    // The window sizes itself to its tool bar and, when shown, its pages: the sizes laid
    // out for the screen, or more where captions and controls need more, so that
    // nothing is squeezed or cut.
    const bool shown = m_einstellungen1->isChecked();
    const QSize needed = m_pages->minimumSizeHint();
    const int pageHeight = std::max(m_metrics.pageHeight, needed.height());
    m_pages->setFixedHeight(shown ? pageHeight : 0);
    const int width = std::max({m_metrics.width, needed.width(), m_toolBar->sizeHint().width(),
                                menuBar()->sizeHint().width()});
    setFixedSize(width, menuBar()->sizeHint().height() + m_toolBar->sizeHint().height() +
                            (shown ? pageHeight : 0));
}

void TForm1::applyStaysOnTop(bool onTop) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing the flags of a shown window hides it.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible)
        show();
}

QFont TForm1::textFont() const {
    QFont font = m_textFont;
    // A size the font cannot take (0 or less from a hand-edited file) keeps the
    // default size; the setting itself stays as it was read.
    if (m_fontSize > 0)
        font.setPointSize(m_fontSize);
    return font;
}

QColor TForm1::textColor() const {
    return colourFromValue(m_fontColor);
}

// --- The graphic, the open-picture dialog, the hooks of a composition --------

void TForm1::createOpenPictureDialog() {
    m_openPictureDialog = new TOpenPictureDialog(this);
}

QFileDialog* TForm1::openPictureDialog() const {
    return m_openPictureDialog;
}

const tessarin::Picture& TForm1::watermarkGraphic() const {
    return m_image1->picture();
}

tessarin::ComposeHooks TForm1::composeHooks() {
    ComposeHooks hooks;
    hooks.refreshPreview = [this] {
        if (m_windows.preview && m_windows.preview->isVisible())
            m_windows.preview->ApplyFitOrZoom();
    };
    hooks.processMessages = [] { QCoreApplication::processEvents(); };
    hooks.autoSave = [this] { Speichern1Click(); };
    return hooks;
}

// --- Opening a picture and what the preview window changes here ----------------

void TForm1::SelectPictureClick() {
    if (m_batchRunning || !m_openPictureDialog)
        return;
    QFileDialog& dialog = *m_openPictureDialog;
    if (!m_lastPictureFolder.isEmpty())
        dialog.setDirectory(m_lastPictureFolder);
    clearChosenFile(dialog);
    QString file;
    try {
        file = runFileDialog(dialog);
    } catch (const std::exception&) {
        // A failure inside the dialog counts as a cancel.
        return;
    }
    if (file.isEmpty())
        return;
    if (openPictureFile(file))
        m_lastPictureFolder = QFileInfo(file).absolutePath();
}

bool TForm1::openPictureFile(const QString& file) {
    TForm2* preview = m_windows.preview;
    if (!preview)
        return false;
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    try {
        if (!m_workingPicture.open(path, &programBusyMessage())) {
            showInformation(this, unreadablePictureText());
            return false;
        }
    } catch (const Error& e) {
        showError(this, pictureLoadFailedText(path, e.text()));
        return false;
    } catch (const std::exception& e) {
        showException(this, e);
        return false;
    }
    m_mruPics.add(path);
    preview->show();
    // Fitted again once the shown window has its size.
    QCoreApplication::processEvents();
    preview->ApplyFitOrZoom();
    preview->BuildFolderList(path);
    preview->RefreshPreviewState();
    return true;
}

QStringList TForm1::droppedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    return files;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_batchRunning && !droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened after the drop has ended: the source of the drag must not wait for the
    // message boxes that opening may show.
    QTimer::singleShot(0, this, [this, files] { openGivenFiles(files); });
}

void TForm1::openGivenFiles(const QStringList& files) {
    if (m_batchRunning)
        return;
    QStringList pictures;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) != 0) {
            pictures << QDir::cleanPath(info.absoluteFilePath());
            continue;
        }
        // Configurations are known by name in the program folder, as for the load command.
        if (!info.isFile() ||
            QDir(info.absolutePath()).canonicalPath() != QDir(programFolder()).canonicalPath()) {
            showInformation(this, u("Konfigurationen können nur aus dem Programmverzeichnis "
                                    "geladen werden:\r%1")
                                      .arg(QDir::toNativeSeparators(programFolder())));
            continue;
        }
        try {
            LoadConfiguration(info.fileName());
        } catch (const std::exception& e) {
            showException(this, e);
        }
        setWindowTitle(configurationCaption(m_configurationName));
    }
    if (pictures.isEmpty() || !openPictureFile(pictures.first()))
        return;
    m_lastPictureFolder = QFileInfo(pictures.first()).absolutePath();
    if (pictures.size() > 1 && m_windows.preview) {
        QStringList list{m_workingPicture.path()};
        for (qsizetype i = 1; i < pictures.size(); ++i)
            if (TForm2::isListedPicture(QFileInfo(pictures[i]).fileName()) &&
                !list.contains(pictures[i]))
                list << pictures[i];
        m_windows.preview->UseGivenList(list);
    }
}

void TForm1::setPreviewMarked(bool marked) {
    m_bildvorschau1->setChecked(marked);
}

void TForm1::setPreviewCloseEnabled(bool enabled) {
    m_schlieen1->setEnabled(enabled);
}

void TForm1::enablePictureCommands() {
    for (QAction* command : {m_createWatermark1, m_speichern1, m_speichernunter1})
        command->setEnabled(true);
    m_insertButton->setEnabled(true);
    // "Rückgängig" once there is a watermark to take back.
    m_undoButton->setEnabled(m_watermarkInserted);
}

void TForm1::workingPictureChanged() {
    if (m_ownEdits > 0)
        return;
    m_watermarkInserted = false;
    m_undoButton->setEnabled(false);
    // The live preview shows every picture opened or stepped to with its watermark.
    PagesChanged();
}

bool TForm1::alwaysOnTop() const {
    return m_stayOnTop->isChecked();
}

void TForm1::setAlwaysOnTop(bool on) {
    // The box's own handler applies the window style.
    m_stayOnTop->setChecked(on);
}

// --- What the batch wizard uses here ----------------------------------------------

WizardHost::BatchWindows TForm1::batchWindows() const {
    BatchWindows windows;
    windows.verify = m_windows.verify;
    windows.progress = m_windows.progress;
    windows.protokoll = m_windows.protokoll;
    windows.thumbnails = m_windows.thumbnails;
    return windows;
}
