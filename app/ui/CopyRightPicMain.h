#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QString>

#include "app/ui/InsertWatermark.h"
#include "app/ui/MainWindowMetrics.h"
#include "app/ui/RecentMenus.h"
#include "batch/ui/WizardHost.h"
#include "output/SaveProtected.h"
#include "picturefiles/Picture.h"
#include "picturefiles/WorkingPicture.h"
#include "settings/RecentFileList.h"
#include "settings/WatermarkSettings.h"
#include "settings/ui/ControlBindings.h"
#include "viewing/ui/PreviewHost.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

class TAboutBox;
class TConvertProgressForm;
class TForm2;
class TMyImage;
class THistogrammForm;
class TJPEGOptionen;
class TMessageForm;
class TMetaInfoForm;
class TProtokollForm;
class TStartform;
class TThumbnailOptions;
class TVerifyFilesForm;
class TconvertWizardForm;
class UpDown;

namespace tessarin {
class TOpenPictureDialog;
struct FirstStepsChoices;
} // namespace tessarin

// The main window: menu, tool bar and the seven pages of settings. Its controls hold
// the settings of the main window; the keys of the other windows are passed on to
// them. It owns the working picture and the state of the configuration in use.
class QMimeData;

class TForm1 : public QMainWindow,
               public tessarin::WatermarkSettings,
               public PreviewHost,
               public WizardHost {
    Q_OBJECT

public:
    // The controls of an output's size: mode, pixels, box, enlarging and filter
    // (CopyRightPicOutputSize.cpp).
    struct SizeControls {
        QComboBox* mode = nullptr;
        QSpinBox* size = nullptr;
        QSpinBox* boxWidth = nullptr;
        QSpinBox* boxHeight = nullptr;
        QCheckBox* enlarge = nullptr;
        QComboBox* filter = nullptr;
        // Pixels for the modes 1 to 4, the box for 5 and 6, nothing for 0.
        void enableByMode() const;
    };
    // The other windows of the program, created after the main window. Not owned.
    struct Windows {
        TForm2* preview = nullptr;
        TAboutBox* about = nullptr;
        TVerifyFilesForm* verify = nullptr;
        TMessageForm* message = nullptr;
        TConvertProgressForm* progress = nullptr;
        TProtokollForm* protokoll = nullptr;
        TJPEGOptionen* jpeg = nullptr;
        TThumbnailOptions* thumbnails = nullptr;
        TStartform* start = nullptr;
        TMetaInfoForm* metaInfo = nullptr;
        THistogrammForm* histogram = nullptr;
        TconvertWizardForm* wizard = nullptr;
    };

    static constexpr char StandardConfiguration[] = "Standard.ini";
    static constexpr char OutputPathHint[] = "<für Ausgabe wird Originalverzeichnis verwendet>";

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void setWindows(const Windows& windows);
    const Windows& windows() const { return m_windows; }

    QVariant value(const tessarin::SettingKey& key) const override;
    void setValue(const tessarin::SettingKey& key, const QVariant& value) override;

    // Reads the configuration of that file name from the program folder into every
    // window; the name becomes the configuration in use.
    void LoadConfiguration(const QString& fileName);

    // State of the main window beyond its controls.
    const QString& configurationName() const { return m_configurationName; }
    void setConfigurationName(const QString& name) { m_configurationName = name; }
    // The picture the commands work on; the preview window shows it, the file list opens
    // into it and a batch run names its files with it (TessarinWindows hands it to them).
    tessarin::WorkingPicture& workingPicture() { return m_workingPicture; }
    const tessarin::WorkingPicture& workingPicture() const { return m_workingPicture; }
    const QString& outputFormat() const { return m_outputFormat; }
    qint32 runningNumber() const { return m_lfdnr; }
    // Also shows the number in its field on the "E&xtra" page.
    void setRunningNumber(qint32 number);
    const QString& lastPictureFolder() const { return m_lastPictureFolder; }
    void setLastPictureFolder(const QString& folder) { m_lastPictureFolder = folder; }
    const QString& watermarkPicPath() const { return m_watermarkPicPath; }
    const QString& picFileName() const { return m_picFileName; }
    qint32 transparentColorKey() const { return m_transparentColorV; }
    QFont textFont() const;
    QColor textColor() const;
    // The graphic watermark: the graphic page's picture, the built-in starting
    // graphic until one is chosen or loaded with a configuration. The commands hand the
    // compositor no graphic while none is chosen (graphicLeftOut).
    const tessarin::Picture& watermarkGraphic() const override;
    TMyImage* graphicPreview() const { return m_image1; }
    // The open-picture dialog ("Bilddatei auswählen"), shared by the commands that
    // choose a picture file.
    QFileDialog* openPictureDialog() const;
    tessarin::TOpenPictureDialog* openPictureDialogWithPreview() const {
        return m_openPictureDialog;
    }
    // What the desktop program does at the fixed points of a composition: refresh
    // the preview, pump messages while text is tiled, save automatically.
    tessarin::ComposeHooks composeHooks();

    bool settingsLoaded() const { return m_settingsLoaded; }
    bool batchRunning() const { return m_batchRunning; }
    bool startScreenDone() const { return m_startScreenDone; }
    double scaleFactor() const { return m_metrics.scale; }
    const tessarin::MainWindowMetrics& metrics() const { return m_metrics; }

    tessarin::RecentFileList& recentPictures() { return m_mruPics; }
    tessarin::RecentFileList& recentConfigurations() { return m_mruConfig; }
    // The submenus "Bild erneut öffnen" and "Konfiguration erneut laden"; nullptr
    // while their list is empty.
    QMenu* recentPicturesMenu() const;
    QMenu* recentConfigurationsMenu() const;
    // The entries before which the recent-file submenus go.
    QAction* recentPicturesAnchor() const { return m_schlieen1; }
    QAction* recentConfigurationsAnchor() const { return m_einstellungenspeichern1; }

    // What the preview window reads and changes here.
    void setPreviewMarked(bool marked) override;
    void setPreviewCloseEnabled(bool enabled) override;
    void enablePictureCommands() override;
    bool alwaysOnTop() const override;
    void setAlwaysOnTop(bool on) override;
    QSize hostWindowSize() const override { return frameGeometry().size(); }

    // What the batch wizard uses here (besides the graphic above).
    BatchWindows batchWindows() const override;
    tessarin::WatermarkSettings& settings() override { return *this; }
    void runningNumberUsed(qint32 number) override;
    QString runningNumberNotStorable() const override;

    // True when an output folder is set and exists, after offering to create a missing
    // one (the question, the notice, the switch and the field as the save commands do).
    // Also wanted when the output folder field loses the focus.
    bool ValidateOutputFolder();
    // Steps 4 to 6 of opening a picture: the chosen file becomes the working picture
    // (its absolute, clean path) and shows in the preview. False (after telling the user)
    // when it cannot be read; the working picture stays as it was.
    bool openPictureFile(const QString& file);
    // Opens files handed to the program (its command line, a drop on the main or the
    // preview window), in their order: a configuration file (".ini") of the program
    // folder is loaded as "Einstellungen laden" loads it, one from elsewhere is refused
    // with that command's notice; the first picture is opened as "Öffnen" opens it, and
    // when it loads, the pictures after it join it in the preview's list to step through.
    // Nothing happens during a batch run.
    void openGivenFiles(const QStringList& files);
    void openDroppedFiles(const QStringList& files) override { openGivenFiles(files); }
    QRect watermarkArea(bool graphic) const override;
    void watermarkDragged(bool graphic, const QRect& area, QSize picture, bool finished) override;
    // The local files a drag carries (absolute, clean paths); empty when it carries none.
    static QStringList droppedFiles(const QMimeData* data);

signals:
    // The main window has closed; the program ends.
    void closed();

public slots:
    // The start screen has ended: release the main window.
    void startScreenEnded();

    // Menu and tool bar.
    void SelectPictureClick();
    void Schlieen1Click();
    void Speichern1Click();
    void Speichernunter1Click();
    void Einstellungenladen1Click();
    void Einstellungenspeichern1Click();
    void Einstellungenspeichernunter1Click();
    void Beenden1Click();
    void CreateWatermarkClick();
    void UndoWatermarkClick();
    void Wizard1Click();
    void ShowSettingsClick();
    void BildvorschauClick();
    void Hilfe2Click();
    void Programminfo1Click();
    void PopupMenu1Popup();
    void PopupClick(QAction* entry);
    void MRUPicFileListMRUItemClick(const QString& fileName);
    void MRUKonfigFileListMRUItemClick(const QString& fileName);

    // Settings pages.
    void CheckValue(QLineEdit* field);
    void TextLeftTopClick(QToolButton* anchor);
    void SpeedButton1Click();
    void SpeedButton3Click();
    void TextTransparenzChange();
    void PicTransparenzChange();
    void LFDNRLabelChange();
    void FrameWidthChange();
    void PNGFilterChange();
    void ksoOfficeButton1Click();
    void OutputformatChange();
    void useOrgFilenameClick();
    void setPrefixClick();
    void useOutputPathClick();
    void OutputPathEnter();
    void OutputPathExit();
    void SpeedButton2Click();
    void Button2Click();
    void stayOnTopClick();
    void showHintsClick();
    void mrumaxPicChange();
    void mrumaxConfChange();
    void PageControl1Changing();
    void SRLabel1MouseEnter(QLabel* link);
    void SRLabel1MouseExit(QLabel* link);
    void SRLabel1Click(QLabel* link);

    // The graphic page.
    void Image1DblClick();
    void SetTransparenceAndSize();
    void sondeClick();
    void Image1MouseMove(const QPoint& position);
    void SondeActiveClick();
    void adjustWatermarkSizeClick();
    void StretchfilterChange();

    // The style page: enabling the controls that depend on a switch, and the colours.
    void StyleSwitchClick();
    void TextShadowOpacityChange();
    void StyleColourClick(QToolButton* button);

    // Live preview: while it is on, a change on the pages inserts the watermark into
    // the open picture again after a short pause, without saving it and without
    // advancing the running number.
    void LivePreviewClick();
    void PagesChanged();
    void LivePreviewTimer();

    // "Erste Schritte": asks the new user's choices and writes them into "Standard.ini"
    // with their companions (applyFirstSteps); "Abbrechen" writes the settings as they
    // are, so the first start's question does not come again.
    void showFirstSteps();

    // The working picture changed other than by this window's insert or save: a picture
    // opened, stepped to or loaded again, so it holds no watermark (yet).
    void workingPictureChanged();
    // The insert of the live preview, once: no busy message, no save, the running
    // number left where it was. An error is shown and switches the live preview off.
    void composePreview();

public:
    // The assistant's choices on the pages, then "Standard.ini" written with them and
    // made the configuration in use.
    void applyFirstSteps(const tessarin::FirstStepsChoices& choices);
    // Whether the start is a first one: no "Standard.ini" in the program folder.
    static bool isFirstStart();
    // Whether a watermark was drawn into the working picture since it was opened.
    bool watermarkInserted() const { return m_watermarkInserted; }

public:
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The window, its menus and tool bar, its start and end: CopyRightPicMain.cpp.
    void createActions();
    void createMenu();
    void createToolBar();
    void firstShowing();
    void applyStaysOnTop(bool onTop);
    void applySettingsPages(bool shown);
    void fitToContent();
    // Marks the windows whose section in the configuration file at path holds no position
    // for placing beside this window.
    void placeWindowsWithoutPosition(const QString& path);
    // Loads a graphic file into the graphic page; false when the file is of no known
    // type or holds no picture. Raises the loader's errors.
    bool loadWatermarkGraphic(const QString& path);
    // A graphic chosen with an alpha channel switches its alpha on and the key colour
    // off, with a note on the page; one without switches both back.
    void followGraphicAlpha();
    void createOpenPictureDialog();
    bool saveAtExit();
    // The configuration the start loads: the one in use at the last exit while
    // "loadlastconfig" was on and it is still in the program folder, else "Standard.ini".
    QString lastConfiguration() const;
    // Keeps the configuration in use and the switch in "Standard.ini" for the next start.
    void writeLastConfiguration();

    // The settings pages and their controls: CopyRightPicPages.cpp.
    void createPages();
    QWidget* createGeneralPage();
    QWidget* createTextPage();
    QWidget* createGraphicPage();
    QWidget* createExtraPage();
    QWidget* createOutputPage();
    QWidget* createRightsPage();
    QWidget* createProgramPage();
    QWidget* createStylePage();
    QWidget* createStyleSizeTab();
    QWidget* createStyleOutlineTab();
    QWidget* createStyleTurnTab();
    // The output page's tabs of the size and look and of the further outputs:
    // CopyRightPicOutputSize.cpp.
    QWidget* createOutputSizeTab();
    QWidget* createFurtherOutputsTab();
    void bindOutputSizeKeys();
    void showOutputSize();
    QVariant furtherValue(int n, const char* key) const;
    void setFurtherValue(int n, const char* key, const QVariant& value);
    void updateFurtherRow(int n);
    void showFurtherOutput(int n);
    void storeFurtherOutput();
    QGroupBox* createAnchorGroup(const QString& hint, bool text);
    QWidget* createMarginFields(bool text);
    void setFrameColour(int value);

    // The keys held by the controls and by the other windows: CopyRightPicBindings.cpp.
    void createBindings();
    tessarin::WatermarkSettings* ownerOf(const tessarin::SettingKey& key) const;

    // What the pages' handlers share: SettingsPages.cpp.
    void redrawAnchorMarkers();
    void updateFontLabel();
    void showOutputPath(const QString& text);
    void setTransparentColour(int value);
    // A colour button of the style page shows and holds a colour value.
    static void setButtonColour(QToolButton* button, int value);
    static int buttonColour(const QToolButton* button);
    // Connects every control of the pages to PagesChanged().
    void watchPageChanges();
    // The focus and mouse events of the settings pages' own controls; true when the
    // event is used up.
    bool settingsPageEvent(QObject* watched, QEvent* event);

    // What the commands share: CopyRightPicCommands.cpp.
    void createRecentMenus();
    // The insert on the working picture, reloaded first, into the preview's control
    // ("Einfügen" and the live preview); raises what ComposeWatermark raises.
    void composeWorkingPicture(const tessarin::ComposeHooks& hooks);
    // Ja/Nein questions and notices for the save operations, as message boxes.
    tessarin::AskQuestion askFunction();
    tessarin::ShowNotice noticeFunction();
    // The protected picture's path, and its thumbnail, which must not replace it.
    QString savePicture();
    void saveThumbnail(const QString& protectedFile);
    // Writes "lfdnr" alone into the configuration in use when the file holds another
    // number; after every save, so a number once used is never handed out again. A failure
    // is shown once.
    // Stores the running number in the configuration in use; false when it cannot, then
    // told once (tell) and the text kept in m_numberNotStored.
    bool storeRunningNumber(bool tell = true);
    // The notice that the graphic watermark is on without a graphic, once a run.
    void tellGraphicLeftOut();

    Windows m_windows;
    // Keys of a window that is not attached (the main window used on its own).
    tessarin::MemorySettings m_detached;
    tessarin::ControlBindings m_bindings{"main window"};

    tessarin::MainWindowMetrics m_metrics;
    bool m_settingsLoaded = false;
    bool m_firstShowingStarted = false;
    bool m_batchRunning = false;
    bool m_startScreenDone = false;
    QString m_configurationName = QString::fromLatin1(StandardConfiguration);
    tessarin::WorkingPicture m_workingPicture;
    QString m_outputFormat;
    qint32 m_lfdnr = 0;
    bool m_storeNumberFailed = false;
    QString m_numberNotStored;
    bool m_toldGraphicLeftOut = false;
    // What the compositor gets while no graphic is chosen.
    tessarin::Picture m_noGraphic;
    QString m_lastPictureFolder;
    QString m_watermarkPicPath;
    QString m_picFileName;
    qint32 m_transparentColorV = 0;
    qint32 m_transparentColor = 0xFFFFFF;
    QFont m_textFont;
    int m_fontSize = 10;
    int m_fontColor = 0x00FFFF;
    // The 24-bit copy of the graphic that the colour probe reads, and the graphic's
    // cache key it was made from.
    QImage m_probeCopy;
    qint64 m_probeSource = 0;
    // Files on this system differ when their names differ only in letter case, so the
    // lists keep both spellings: they open two different files.
    tessarin::RecentFileList m_mruPics{QStringLiteral("MRU Pics"), Qt::CaseSensitive};
    tessarin::RecentFileList m_mruConfig{QStringLiteral("MRU Config"), Qt::CaseSensitive};
    std::unique_ptr<tessarin::RecentFileMenu> m_mruPicsMenu;
    std::unique_ptr<tessarin::RecentFileMenu> m_mruConfigMenu;

    // Menu and tool bar.
    QMenu* m_dateiMenu = nullptr;
    QAction* m_bildOeffnen1 = nullptr;
    QAction* m_schlieen1 = nullptr;
    QAction* m_speichern1 = nullptr;
    QAction* m_speichernunter1 = nullptr;
    QAction* m_einstellungenladen1 = nullptr;
    QAction* m_einstellungenspeichern1 = nullptr;
    QAction* m_einstellungenspeichernunter1 = nullptr;
    QAction* m_beenden1 = nullptr;
    QAction* m_createWatermark1 = nullptr;
    QAction* m_wizard1 = nullptr;
    QAction* m_einstellungen1 = nullptr;
    QAction* m_bildvorschau1 = nullptr;
    QAction* m_livePreview1 = nullptr;
    QTimer* m_liveTimer = nullptr;
    QAction* m_hilfe2 = nullptr;
    QAction* m_programminfo1 = nullptr;
    QAction* m_ersteSchritte1 = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenu* m_popupMenu1 = nullptr;
    QToolButton* m_openButton = nullptr;
    QToolButton* m_insertButton = nullptr;
    QToolButton* m_undoButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    QToolButton* m_liveButton = nullptr;

    // Pages.
    QTabWidget* m_pages = nullptr;
    QPlainTextEdit* m_copyRight = nullptr;
    QLabel* m_fontLabel = nullptr;
    QList<QToolButton*> m_anchors;
    QSlider* m_textTransparenz = nullptr;
    QLabel* m_textTransparenzLabel = nullptr;
    QSlider* m_picTransparenz = nullptr;
    QLabel* m_picTransparenzLabel = nullptr;
    QLineEdit* m_transparentColorField = nullptr;
    QGroupBox* m_groupBox3 = nullptr;
    QCheckBox* m_transparent = nullptr;
    QCheckBox* m_useTransparentColor = nullptr;
    // The graphic chosen brought its own alpha channel, which the page notes.
    bool m_alphaNoted = false;
    // "transparenter Hintergrund" as it was before a graphic with an alpha channel
    // switched it off; given back when a graphic without one is chosen.
    std::optional<bool> m_keyedBeforeAlpha;
    QToolButton* m_sonde = nullptr;
    QCheckBox* m_adjustWatermarkSize = nullptr;
    QRadioButton* m_proportionalWatermark = nullptr;
    QRadioButton* m_notProportionalWatermark = nullptr;
    QFrame* m_panel2 = nullptr;
    TMyImage* m_image1 = nullptr;
    tessarin::TOpenPictureDialog* m_openPictureDialog = nullptr;
    QComboBox* m_stretchfilter = nullptr;
    QLineEdit* m_lfdnrLabel = nullptr;
    QComboBox* m_pngFilter = nullptr;
    QLineEdit* m_frameWidth = nullptr;
    UpDown* m_upDown1 = nullptr;
    QComboBox* m_frameColor = nullptr;
    QComboBox* m_outputformat = nullptr;
    std::unique_ptr<SizeControls> m_outputSize;
    QSpinBox* m_sharpenAmount = nullptr;
    QDoubleSpinBox* m_sharpenRadius = nullptr;
    QSpinBox* m_sharpenThreshold = nullptr;
    QLabel* m_outputSizeLabel = nullptr;
    class QListWidget* m_furtherList = nullptr;
    std::unique_ptr<SizeControls> m_furtherSize;
    QComboBox* m_furtherFormat = nullptr;
    QSpinBox* m_furtherQuality = nullptr;
    QLineEdit* m_furtherSuffix = nullptr;
    QLineEdit* m_furtherFolder = nullptr;
    bool m_showingFurther = false;
    // The running number the last insert's watermark started from, which outputs composed
    // again for their size show.
    qint32 m_composeNumber = 0;
    QRadioButton* m_setPrefix = nullptr;
    QLineEdit* m_userPrefix = nullptr;
    QCheckBox* m_useOutputPath = nullptr;
    QLineEdit* m_outputPath = nullptr;
    QCheckBox* m_stayOnTop = nullptr;
    QCheckBox* m_saveProgSettings = nullptr;
    QCheckBox* m_loadLastConfig = nullptr;
    QCheckBox* m_showHints = nullptr;
    QComboBox* m_mrumaxPic = nullptr;
    QComboBox* m_mrumaxConf = nullptr;
    QList<QLabel*> m_links;
    QHash<QLineEdit*, UpDown*> m_spinOf;

    // The style page.
    QCheckBox* m_textRelativeSize = nullptr;
    QDoubleSpinBox* m_textSizePercent = nullptr;
    QSpinBox* m_textSizeMin = nullptr;
    QSpinBox* m_textSizeMax = nullptr;
    QCheckBox* m_picRelativeSize = nullptr;
    QDoubleSpinBox* m_picSizePercent = nullptr;
    QCheckBox* m_textOutline = nullptr;
    QSpinBox* m_textOutlineWidth = nullptr;
    QToolButton* m_textOutlineColor = nullptr;
    QCheckBox* m_textShadow = nullptr;
    QSpinBox* m_textShadowOffset = nullptr;
    QSpinBox* m_textShadowSoftness = nullptr;
    QToolButton* m_textShadowColor = nullptr;
    QLabel* m_textShadowOpacityLabel = nullptr;
    QSlider* m_textShadowOpacity = nullptr;
    QSpinBox* m_textAngle = nullptr;
    QCheckBox* m_textDiagonal = nullptr;
    QSpinBox* m_textDiagonalShare = nullptr;
    QSpinBox* m_textTileGapX = nullptr;
    QSpinBox* m_textTileGapY = nullptr;
    QComboBox* m_textTileGapUnit = nullptr;
    QSpinBox* m_picTileGapX = nullptr;
    QSpinBox* m_picTileGapY = nullptr;
    QComboBox* m_picTileGapUnit = nullptr;
    // While a configuration is read into the controls, changes are no reason for a
    // live preview.
    bool m_loadingConfiguration = false;
    // Whether a watermark was drawn into the working picture since it was opened (an
    // insert or the live preview); "Rückgängig" and the save's question follow it.
    bool m_watermarkInserted = false;
    // Edits of the working picture made by the commands here: their changed() is no
    // other picture.
    int m_ownEdits = 0;
    // Saves made, so an insert that saved by itself is not saved again.
    int m_saves = 0;
    // Where the last composition drew the text and the graphic (picture pixels); empty
    // when it drew none or tiled it.
    QRect m_textArea;
    QRect m_graphicArea;
};
