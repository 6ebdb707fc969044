/*
 * Runs a three-page dialog that collects the options of a batch, searches the files and carries
 * the run through. The controls themselves hold most options; value() and setValue() map setting
 * keys to them, so loading, saving, the search and the dialog share one state. The last page leads
 * to FinishClick, which fills the review list and hands it a callback to RunBatch. RunBatch then
 * joins the list, the settings, the watermark graphic and the progress and log windows. Search and
 * run both pump events on the GUI thread, so m_running keeps a second run or a refill of the list
 * out meanwhile.
 */
#include "batch/ui/convertwizard.h"

#include <exception>
#include <stdexcept>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include "batch/BatchRun.h"
#include "batch/ShortenPath.h"
#include "batch/ui/ConvertProgress.h"
#include "batch/ui/Protokoll.h"
#include "batch/ui/VerifyFiles.h"
#include "batch/ui/WizardHost.h"
#include "core/BusyMessage.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/WorkingPicture.h"
#include "picturefiles/ui/Thumbnails.h"
#include "settings/SettingsFile.h"
#include "watermark/GraphicChoice.h"

namespace {

// The band at the top of each page: a white to light yellow gradient, the page's digit
// large at the left and its title.
class WizardHeader : public QWidget {
public:
    // Only the height is fixed; the layout of the page sets the width, and paintEvent works from
    // the current one.
    WizardHeader(int number, const QString& title, QWidget* parent)
        : QWidget(parent), m_number(QString::number(number)), m_title(title) {
        setFixedHeight(52);
    }
    const QString& title() const { return m_title; }

protected:
    // The gradient is built anew at each painting because its end point is the current width; a
    // stored one would no longer fit after a resize.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, QColor(255, 255, 179));
        p.fillRect(rect(), gradient);
        QFont digit = font();
        digit.setPointSize(26);
        digit.setBold(true);
        p.setFont(digit);
        p.drawText(QRect(10, 0, 40, height()), Qt::AlignVCenter | Qt::AlignLeft, m_number);
        QFont title = font();
        title.setBold(true);
        p.setFont(title);
        // The title starts at 56, right of the digit's box (10 to 50), and leaves 4 pixels at the
        // right edge: in a band 400 wide it gets 340 pixels, from 56 to 396.
        p.drawText(QRect(56, 0, width() - 60, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    }

private:
    QString m_number;
    QString m_title;
};

// What the batch run shows in the progress and log windows.
class WindowProgress : public tessarin::BatchProgress {
public:
    // Holds references only. The two windows and the flag must outlive the run; the flag is a
    // member of the wizard, while this object lives on the stack of RunBatch.
    WindowProgress(TConvertProgressForm& progress, TProtokollForm& log, bool& cancel)
        : m_progress(progress), m_log(log), m_cancel(cancel) {}
    void clearCancel() override { m_cancel = false; }
    bool cancelRequested() override { return m_cancel; }
    void runStarted(int count) override {
        // The window gets a pointer to the same bool that cancelRequested() reads, so whatever is
        // set through it reaches the run at its next query. The pointer stays valid after this
        // object is gone, because the bool belongs to the wizard.
        m_progress.setCancelFlag(&m_cancel);
        // The range ends at count - 1 because setPosition passes on an index that counts from 0:
        // with 5 files the range is 0 to 4, and index 4 fills the bar.
        m_progress.progressBar()->setRange(0, count - 1);
        m_progress.progressBar()->setValue(0);
        m_progress.fileLabel()->clear();
        m_progress.statusBar()->clearMessage();
        // The available geometry leaves out task bars and docks. Without a primary screen the
        // window stays where it was.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_progress.move(screen->availableGeometry().center() - m_progress.rect().center());
        m_progress.show();
    }
    void setPosition(int index) override { m_progress.progressBar()->setValue(index); }
    void showFile(const QString& fileName, const QString& status) override {
        m_progress.fileLabel()->setText(fileName);
        m_progress.statusBar()->showMessage(status);
    }
    // The run occupies the GUI thread, so clicks and repaints are handled only when it calls this.
    // Any handler can therefore run in the middle of a batch, which is why RunBatch and
    // FinishClick look at m_running.
    void processMessages() override { QCoreApplication::processEvents(); }
    void showLog(const QStringList& lines) override { m_log.showLog(lines); }
    void runEnded() override { m_progress.close(); }
    tessarin::BusyMessage* busyMessage() override { return &programBusyMessage(); }

private:
    TConvertProgressForm& m_progress;
    TProtokollForm& m_log;
    bool& m_cancel;
};

// Compares without regard to case, so the lower-case literals used here match however the settings
// table spells its keys.
bool isKey(const tessarin::SettingKey& key, const char* name) {
    return qstricmp(key.key, name) == 0;
}

} // namespace

// Builds the pages first and loads the defaults last, since setValue needs every control to exist.
// Each button is entered in m_buttons under its key in lower case; value() and setValue() find it
// only by that spelling.
TconvertWizardForm::TconvertWizardForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("convertWizardForm"));
    setWindowTitle(QStringLiteral("Tessarin-Assistent"));
    setModal(true);
    setProperty("helpContext", 16);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("Wizard"));

    // Page 1: what to search.
    QWidget* page1 = makePage(1, QStringLiteral("Legen Sie bitte die Suchoptionen fest"));
    {
        // The cast relies on makePage giving every page a QVBoxLayout; the other two pages do the
        // same.
        auto* layout = static_cast<QVBoxLayout*>(page1->layout());
        layout->addWidget(new QLabel(QStringLiteral("Bilddateien folgender Formate suchen:")));
        auto* types = new QGridLayout;
        const std::pair<const char*, const char*> boxes[] = {
            {"searchjpg", "JPG"},   {"searchtif", "TIF"},   {"searchgif", "GIF"},
            {"searchpng", "PNG"},   {"searchbmp", "BMP"},   {"searchwmf", "WMF"},
            {"searchheic", "HEIC"}, {"searchavif", "AVIF"}, {"searchwebp", "WEBP"}};
        const char* names[] = {"searchJPG", "searchTIF",  "searchGIF",  "searchPNG", "searchBMP",
                               "searchWMF", "searchHEIC", "searchAVIF", "searchWEBP"};
        // The two arrays run in parallel, so a new format needs an entry at the same place in
        // both, and the loop bound has to follow. Three boxes make a row: index 5 (searchWMF)
        // lands in row 1, column 2.
        for (int i = 0; i < 9; ++i) {
            QCheckBox* box = check(page1, names[i], QLatin1String(boxes[i].second));
            m_buttons[boxes[i].first] = box;
            types->addWidget(box, i / 3, i % 3);
        }
        layout->addLayout(types);
        layout->addSpacing(8);
        layout->addWidget(
            new QLabel(QStringLiteral("Zu schützende Bilder in folgendem Verzeichnis suchen:")));
        auto* row = new QHBoxLayout;
        m_searchPathEdit = new QLineEdit(page1);
        m_searchPathEdit->setObjectName(QStringLiteral("searchPath"));
        // The filter sees the focus enter and leave the field. That is when the text changes
        // between the full path for editing and the shortened one for display.
        m_searchPathEdit->installEventFilter(this);
        m_selectSearchFolder = new QPushButton(QStringLiteral("..."), page1);
        m_selectSearchFolder->setObjectName(QStringLiteral("selectSearchFolder"));
        m_selectSearchFolder->setFixedWidth(28);
        connect(m_selectSearchFolder, &QPushButton::clicked, this,
                &TconvertWizardForm::SelectSearchFolderClick);
        row->addWidget(m_searchPathEdit);
        row->addWidget(m_selectSearchFolder);
        layout->addLayout(row);
        m_buttons["searchsubfolders"] =
            check(page1, "searchSubFolders",
                  QStringLiteral("Unterverzeichnisse bei der Suche mit einbeziehen"));
        layout->addWidget(m_buttons["searchsubfolders"]);
        layout->addStretch();
    }

    // Page 2: where and under which names.
    QWidget* page2 = makePage(2, QStringLiteral("Legen Sie bitte die Ausgabeoptionen fest"));
    {
        auto* layout = static_cast<QVBoxLayout*>(page2->layout());
        // Each set of radio buttons on this page has a group of its own. In one common group, or
        // with none, choosing a file name would clear the choice of the folder, as all four
        // buttons have the same parent.
        auto* folderGroup = new QButtonGroup(page2);
        QRadioButton* org =
            radio(page2, folderGroup, "saveInOrgFolder",
                  QStringLiteral("geschützte Bilder im Originalverzeichnis speichern"));
        QRadioButton* neu =
            radio(page2, folderGroup, "saveInNewFolder",
                  QStringLiteral("geschützte Bilder in folgendem Verzeichnis speichern:"));
        m_buttons["saveinorgfolder"] = org;
        m_buttons["saveinnewfolder"] = neu;
        // clicked() comes from the user only, not from setChecked(); setValue therefore calls
        // these handlers itself.
        connect(org, &QRadioButton::clicked, this, &TconvertWizardForm::saveInOrgFolderClick);
        connect(neu, &QRadioButton::clicked, this, &TconvertWizardForm::saveInNewFolderClick);
        layout->addWidget(org);
        layout->addWidget(neu);
        auto* row = new QHBoxLayout;
        m_saveFolderEdit = new QLineEdit(page2);
        m_saveFolderEdit->setObjectName(QStringLiteral("saveFolder"));
        m_saveFolderEdit->installEventFilter(this);
        m_selectFolder = new QPushButton(QStringLiteral("..."), page2);
        m_selectFolder->setObjectName(QStringLiteral("selectFolder"));
        m_selectFolder->setFixedWidth(28);
        connect(m_selectFolder, &QPushButton::clicked, this,
                &TconvertWizardForm::SelectFolderClick);
        row->addSpacing(18);
        row->addWidget(m_saveFolderEdit);
        row->addWidget(m_selectFolder);
        layout->addLayout(row);
        m_useOrgStructure =
            check(page2, "useOrgStructure",
                  QStringLiteral("Verzeichnisstruktur in separatem Verzeichnis beibehalten"));
        m_buttons["useorgstructure"] = m_useOrgStructure;
        auto* structureRow = new QHBoxLayout;
        structureRow->addSpacing(18);
        structureRow->addWidget(m_useOrgStructure);
        layout->addLayout(structureRow);
        m_structureFromSearch = check(page2, "orgStructureFromSearch",
                                      QStringLiteral("Ordnerstruktur ab dem Suchordner"));
        m_structureFromSearch->setToolTip(QStringLiteral(
            "Die Unterordner beginnen unterhalb des Suchordners, nicht beim Wurzelverzeichnis"));
        m_buttons["orgstructurefromsearch"] = m_structureFromSearch;
        auto* fromSearchRow = new QHBoxLayout;
        fromSearchRow->addSpacing(36);
        fromSearchRow->addWidget(m_structureFromSearch);
        layout->addLayout(fromSearchRow);
        layout->addSpacing(8);

        auto* nameGroup = new QButtonGroup(page2);
        QRadioButton* prefix = radio(page2, nameGroup, "useOrgFileName",
                                     QStringLiteral("geschützte Bilder mit ©-Präfix speichern"));
        QRadioButton* pattern =
            radio(page2, nameGroup, "useNewFileName", QStringLiteral("verwende folgenden Namen:"));
        m_buttons["useorgfilename"] = prefix;
        m_buttons["usenewfilename"] = pattern;
        connect(prefix, &QRadioButton::clicked, this, &TconvertWizardForm::useOrgFileNameClick);
        connect(pattern, &QRadioButton::clicked, this, &TconvertWizardForm::useNewFileNameClick);
        layout->addWidget(prefix);
        layout->addWidget(pattern);
        m_newFileName = new QLineEdit(page2);
        m_newFileName->setObjectName(QStringLiteral("newFileName"));
        auto* nameRow = new QHBoxLayout;
        nameRow->addSpacing(18);
        nameRow->addWidget(m_newFileName);
        layout->addLayout(nameRow);
        layout->addStretch();
    }

    // Page 3: the format, thumbnails, metadata.
    QWidget* page3 = makePage(3, QStringLiteral("Legen Sie bitte die Konvertierungsoptionen fest"));
    {
        auto* layout = static_cast<QVBoxLayout*>(page3->layout());
        layout->addWidget(
            new QLabel(QStringLiteral("geschützte Bilder in folgendem Format speichern:")));
        auto* formatGroup = new QButtonGroup(page3);
        auto* formats = new QGridLayout;
        const std::pair<const char*, const char*> radios[] = {{"useorgformat", "Originalformat"},
                                                              {"usejpgformat", "JPG"},
                                                              {"usegifformat", "GIF"},
                                                              {"usebmpformat", "BMP"},
                                                              {"usepngformat", "PNG"},
                                                              {"usetifformat", "TIF"},
                                                              {"usewebpformat", "WEBP"},
                                                              {"useavifformat", "AVIF"}};
        const char* names[] = {"useOrgFormat", "useJPGFormat", "useGIFFormat",  "useBMPFormat",
                               "usePNGFormat", "useTIFFormat", "useWEBPFormat", "useAVIFFormat"};
        // Same pairing of two arrays as on the first page, here with eight entries: index 7
        // (useAVIFFormat) lands in row 2, column 1.
        for (int i = 0; i < 8; ++i) {
            QRadioButton* r =
                radio(page3, formatGroup, names[i], QString::fromUtf8(radios[i].second));
            m_buttons[radios[i].first] = r;
            formats->addWidget(r, i / 3, i % 3);
        }
        m_buttons["useorgformat"]->setToolTip(
            QStringLiteral("HEIC-Bilder werden im Originalformat als JPG gespeichert"));
        layout->addLayout(formats);
        auto* heicNote = new QLabel(
            QStringLiteral("(Originalformat: HEIC-Bilder werden als JPG gespeichert)"), page3);
        heicNote->setObjectName(QStringLiteral("heicAsJpgNote"));
        layout->addWidget(heicNote);
        layout->addSpacing(8);
        m_buttons["createthumbnails"] =
            check(page3, "createThumbnails", QStringLiteral("zusätzlich Thumbnails erstellen"));
        auto* thumbRow = new QHBoxLayout;
        thumbRow->addWidget(m_buttons["createthumbnails"]);
        auto* thumbSettings = new QPushButton(QStringLiteral("Thumbnail-Einstellungen"), page3);
        thumbSettings->setObjectName(QStringLiteral("ThumbnailSettings"));
        connect(thumbSettings, &QPushButton::clicked, this,
                &TconvertWizardForm::ThumbnailSettingsClick);
        thumbRow->addWidget(thumbSettings);
        layout->addLayout(thumbRow);
        m_buttons["useexifdata"] =
            check(page3, "useEXIFData",
                  QStringLiteral("IPTC-/ EXIF-Informationen in geschützte Bilder übernehmen"));
        layout->addWidget(m_buttons["useexifdata"]);
        m_buttons["removegps"] = check(page3, "removeGPS", QStringLiteral("GPS-Daten entfernen"));
        m_buttons["removegps"]->setToolTip(
            QStringLiteral("entfernt die GPS-Positionsdaten (EXIF und XMP) aus den übernommenen "
                           "Bildinformationen"));
        layout->addWidget(m_buttons["removegps"]);
        m_buttons["countwritten"] =
            check(page3, "countWritten",
                  QStringLiteral("im Protokoll geschriebene, fehlgeschlagene "
                                 "und übersprungene Dateien zählen"));
        m_buttons["countwritten"]->setToolTip(
            QStringLiteral("die erste Zeile des Protokolls zählt nur die geschriebenen Dateien "
                           "und nennt, wie viele fehlschlugen oder durch Abbruch übersprungen "
                           "wurden"));
        layout->addWidget(m_buttons["countwritten"]);
        layout->addStretch();
    }

    m_back = new QPushButton(QStringLiteral("< &Zurück"), this);
    m_back->setObjectName(QStringLiteral("BackButton"));
    m_next = new QPushButton(QStringLiteral("&Weiter >"), this);
    m_next->setObjectName(QStringLiteral("NextButton"));
    // As the default button it also answers the Enter key, on the last page as the finish button.
    m_next->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("&Abbrechen"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_help = new QPushButton(QStringLiteral("Hilfe"), this);
    m_help->setObjectName(QStringLiteral("HelpButton"));
    connect(m_back, &QPushButton::clicked, this, &TconvertWizardForm::BackClick);
    connect(m_next, &QPushButton::clicked, this, &TconvertWizardForm::NextClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &TconvertWizardForm::CancelClick);
    connect(m_help, &QPushButton::clicked, this, &TconvertWizardForm::HelpClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_help);
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addSpacing(8);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    resize(420, 360);

    // Going through setValue, not straight to the controls, also runs the actions of the radio
    // buttons, so the dependent fields start out enabled or disabled to match the defaults.
    for (const tessarin::SettingKey& key : tessarin::wizardTable())
        setValue(key, key.defaultValue);
    showPage(0);
}

// The stack takes the pages in the order of the calls, so they must be made in ascending order:
// page number 1 gets index 0, and showPage and NextClick count on indexes 0 to 2.
QWidget* TconvertWizardForm::makePage(int number, const QString& title) {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("Page%1").arg(number));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new WizardHeader(number, title, page);
    header->setObjectName(QStringLiteral("Header%1").arg(number));
    header->setAccessibleName(title);
    layout->addWidget(header);
    m_pages->addWidget(page);
    return page;
}

QCheckBox* TconvertWizardForm::check(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// The group, not the parent, decides which buttons exclude each other. setValue also relies on it:
// it asks the button for its group when it has to clear a selection.
QRadioButton* TconvertWizardForm::radio(QWidget* parent, QButtonGroup* group, const char* name,
                                        const QString& caption) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    group->addButton(button);
    return button;
}

// Stops a key of another window before it is looked up. value() and setValue() call this first, so
// a mixed-up key raises std::logic_error instead of meeting a control that happens to have the
// same key name.
void TconvertWizardForm::checkOwner(const tessarin::SettingKey& key) {
    if (key.owner != tessarin::SettingOwner::Wizard)
        throw std::logic_error(std::string("batch wizard does not hold the setting ") + key.key);
}

// The two paths come from the members because their fields may show a shortened text. What is
// being typed there counts only once the field has lost the focus.
QVariant TconvertWizardForm::value(const tessarin::SettingKey& key) const {
    checkOwner(key);
    if (isKey(key, "searchpath"))
        return m_searchPath;
    if (isKey(key, "savefolder"))
        return m_saveFolder;
    // This field never shows a shortened text, so the control itself is the store.
    if (isKey(key, "newfilename"))
        return m_newFileName->text();
    const auto it = m_buttons.find(QByteArray(key.key).toLower().toStdString());
    if (it == m_buttons.end())
        throw std::logic_error(std::string("batch wizard has no control for ") + key.key);
    return it->second->isChecked();
}

// Sets one option and brings the controls that depend on it into line. The order in which keys
// arrive matters little: a radio button turned on clears its neighbours through the group, and one
// turned off touches only itself.
void TconvertWizardForm::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    checkOwner(key);
    if (isKey(key, "searchpath")) {
        setSearchPath(value.toString());
        return;
    }
    if (isKey(key, "savefolder")) {
        setSaveFolder(value.toString());
        return;
    }
    if (isKey(key, "newfilename")) {
        m_newFileName->setText(value.toString());
        return;
    }
    const std::string name = QByteArray(key.key).toLower().toStdString();
    const auto it = m_buttons.find(name);
    if (it == m_buttons.end())
        throw std::logic_error(std::string("batch wizard has no control for ") + key.key);
    QAbstractButton* button = it->second;
    const bool on = value.toBool();
    // A radioGroup of 0 marks a check box, which takes either state directly. For a radio button
    // only "on" goes this way.
    if (key.radioGroup == 0 || on) {
        button->setChecked(on);
        if (on && key.radioGroup != 0) {
            // Turning a radio button on runs its click action.
            if (name == "saveinnewfolder")
                saveInNewFolderClick();
            else if (name == "saveinorgfolder")
                saveInOrgFolderClick();
            else if (name == "usenewfilename")
                useNewFileNameClick();
            else if (name == "useorgfilename")
                useOrgFileNameClick();
        }
        return;
    }
    // A radio button turned off leaves its group without a selection; nothing runs.
    if (button->isChecked()) {
        // An exclusive group refuses to uncheck its selected button, so exclusivity is lifted for
        // the one call. If useJPGFormat is on and its key arrives as false, no format is selected
        // until another key of the group arrives as true.
        QButtonGroup* group = button->group();
        group->setExclusive(false);
        button->setChecked(false);
        group->setExclusive(true);
    }
}

// The wizard hands itself over as the holder of the settings, so the values read pass through
// setValue and the dependent fields are enabled or disabled along with them.
void TconvertWizardForm::readOptions(const QString& iniPath) {
    tessarin::ReadWizardSettings(iniPath, *this);
}

void TconvertWizardForm::writeOptions(const QString& iniPath) {
    tessarin::WriteWizardSettings(iniPath, *this);
}

int TconvertWizardForm::currentPage() const {
    return m_pages->currentIndex();
}

// For display only: the result may have lost parts of the path and must not be stored in
// m_searchPath or m_saveFolder. The width is measured in a fixed font against PathFieldWidth, so
// it does not follow the actual size of the field.
QString TconvertWizardForm::shortened(const QString& path) const {
    const QFontMetrics metrics(QFont(QStringLiteral("MS Sans Serif"), 8));
    return tessarin::ShortenPath(path, PathFieldWidth,
                                 [&](const QString& s) { return metrics.horizontalAdvance(s); });
}

// With the focus in the field the full path is shown, because searchPathExit takes the text over
// as the path; a shortened text there would replace the real one.
void TconvertWizardForm::setSearchPath(const QString& path) {
    m_searchPath = path;
    m_searchPathEdit->setText(m_searchPathEdit->hasFocus() ? path : shortened(path));
}

// Stores and shows the path without checking it. The check, which may ask the user something, lies
// in showPage and saveFolderExit, so loading settings through setValue opens no message box.
void TconvertWizardForm::setSaveFolder(const QString& path) {
    m_saveFolder = path;
    m_saveFolderEdit->setText(m_saveFolderEdit->hasFocus() ? path : shortened(path));
}

// The dialog object is used again for later batches; each showing starts at the first page with
// the options still as they were left.
void TconvertWizardForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    showPage(0);
}

// The one place where pages change, so that the buttons and the output folder check keep in step
// with the page. The index counts from 0: page 1 here is the one headed 2.
void TconvertWizardForm::showPage(int page) {
    m_pages->setCurrentIndex(page);
    m_back->setEnabled(page > 0);
    m_next->setText(page == 2 ? QStringLiteral("&Fertigstellen") : QStringLiteral("&Weiter >"));
    if (page == 1) {
        // Every showing checks the output folder, whichever radio is selected.
        QString folder = m_saveFolder;
        // The check takes the text by reference and may alter it, so a copy goes in and the
        // outcome is stored afterwards, whatever the answer.
        const bool exists = CheckOutputFolder(folder);
        setSaveFolder(folder);
        if (!exists)
            setValue(tessarin::setting(tessarin::WizardSection, "saveinorgfolder"), true);
    }
}

// Watches the focus of the two path fields. Each event is passed on to the base class, so the
// fields still handle it themselves and show their cursor and selection as usual.
bool TconvertWizardForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Only focus moves inside the wizard count: a message box or another window
        // taking the activation is no leaving of the field (and the check's own
        // question would otherwise ask again).
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return QDialog::eventFilter(watched, event);
        const bool in = event->type() == QEvent::FocusIn;
        if (watched == m_searchPathEdit)
            in ? searchPathEnter() : searchPathExit();
        else if (watched == m_saveFolderEdit)
            in ? saveFolderEnter() : saveFolderExit();
    }
    return QDialog::eventFilter(watched, event);
}

void TconvertWizardForm::searchPathEnter() {
    m_searchPathEdit->setText(m_searchPath);
}

// The text has to be read before it is overwritten with the shortened form, otherwise the
// shortened path would become the search path.
void TconvertWizardForm::searchPathExit() {
    m_searchPath = m_searchPathEdit->text();
    m_searchPathEdit->setText(shortened(m_searchPath));
}

void TconvertWizardForm::saveFolderEnter() {
    m_saveFolderEdit->setText(m_saveFolder);
}

// Takes over the typed folder after the check, which may have altered it. If the folder does not
// exist afterwards, the choice falls back to saving beside the originals; this goes through
// setValue so that the folder controls are disabled too.
void TconvertWizardForm::saveFolderExit() {
    QString text = m_saveFolderEdit->text();
    const bool exists = CheckOutputFolder(text);
    m_saveFolder = text;
    m_saveFolderEdit->setText(shortened(m_saveFolder));
    if (!exists)
        setValue(tessarin::setting(tessarin::WizardSection, "saveinorgfolder"), true);
}

// Lends the shared check its two dialogs, a question and a notice, both with the wizard as parent.
// Returns whether the folder exists. The namespace must be written out, since this member hides
// the free function of the same name.
bool TconvertWizardForm::CheckOutputFolder(QString& text) {
    return tessarin::CheckOutputFolder(
        text, [this](const QString& question) { return tessarin::askQuestion(this, question); },
        [this](const QString& notice) { tessarin::showInformation(this, notice); });
}

// Enables what applies only to a separate output folder. Runs after a user's click as well as from
// setValue.
void TconvertWizardForm::saveInNewFolderClick() {
    m_saveFolderEdit->setEnabled(true);
    m_selectFolder->setEnabled(true);
    m_useOrgStructure->setEnabled(true);
    m_structureFromSearch->setEnabled(true);
}

// The counterpart of saveInNewFolderClick. The controls are only disabled and keep their contents,
// so switching back brings the former folder and ticks back into use.
void TconvertWizardForm::saveInOrgFolderClick() {
    m_saveFolderEdit->setEnabled(false);
    m_selectFolder->setEnabled(false);
    m_useOrgStructure->setEnabled(false);
    m_structureFromSearch->setEnabled(false);
}

// Only switches the field; the pattern in it is kept while the other naming is selected.
void TconvertWizardForm::useNewFileNameClick() {
    m_newFileName->setEnabled(true);
}

void TconvertWizardForm::useOrgFileNameClick() {
    m_newFileName->setEnabled(false);
}

void TconvertWizardForm::BackClick() {
    if (currentPage() > 0)
        showPage(currentPage() - 1);
}

// Indexes 0 and 1 lead on to the next page; on index 2 the same button finishes the wizard.
void TconvertWizardForm::NextClick() {
    if (currentPage() < 2)
        showPage(currentPage() + 1);
    else
        FinishClick();
}

void TconvertWizardForm::CancelClick() {
    reject();
}

void TconvertWizardForm::HelpClick() {
    tessarin::showHelpFor(this);
}

// Does nothing as long as the main window is not set or has no thumbnail window; both are
// optional.
void TconvertWizardForm::ThumbnailSettingsClick() {
    if (m_main && m_main->batchWindows().thumbnails)
        m_main->batchWindows().thumbnails->exec();
}

namespace {

// Asks for a folder and returns an empty string when the user cancels, which the callers take as
// "keep the former path".
QString chooseFolder(QWidget* parent, const QString& instruction, const QString& start) {
    QFileDialog dialog(parent, QStringLiteral("Verzeichnis festlegen"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The instruction is added to the dialog's own layout, which only Qt's dialog offers; a native
    // one has no widgets to add to.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Qt does not promise a grid here. If the layout is of another kind, the dialog works without
    // the instruction.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(instruction, &dialog);
        label->setWordWrap(true);
        // rowCount() is the first free row, so the text goes below everything else, across all
        // columns.
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

// Starts from m_searchPath, not from the text of the field, which may be shortened and then names
// no real folder.
void TconvertWizardForm::SelectSearchFolderClick() {
    const QString folder = chooseFolder(
        this,
        QStringLiteral("Wählen Sie das Verzeichnis aus, in dem die zu schützenden Bilder gesucht "
                       "werden sollen:"),
        m_searchPath);
    if (!folder.isEmpty())
        setSearchPath(folder);
}

void TconvertWizardForm::SelectFolderClick() {
    const QString folder = chooseFolder(
        this,
        QStringLiteral("Wählen Sie das Verzeichnis aus, in welches die geschützten Bilder "
                       "gespeichert werden sollen:"),
        m_saveFolder);
    if (!folder.isEmpty())
        setSaveFolder(folder);
}

// Closes the wizard, searches the files and shows them for review; the run itself starts only from
// the list window. Exceptions end here in a message, because Qt does not allow them to leave a
// slot.
void TconvertWizardForm::FinishClick() {
    try {
        accept();
        // Lets the closed dialog vanish from the screen before the search keeps the thread busy.
        // The wizard object lives on, and its controls still supply the options.
        QCoreApplication::processEvents();
        // The running batch reads the list: a new search must not refill it meanwhile.
        if (!m_main || !m_main->batchWindows().verify || m_running)
            return;
        TVerifyFilesForm* list = m_main->batchWindows().verify;
        // Declared outside the block so that the paths outlast the busy message, whose closer goes
        // out of scope before the list is filled and shown.
        QStringList found;
        {
            tessarin::BusyMessage& busy = programBusyMessage();
            busy.ShowBusyMessage(QStringLiteral("Dateien werden gesucht..."));
            const tessarin::BusyMessageCloser closer(busy);
            // The wizard passes itself as the settings, so formats and subfolders are read from
            // its controls through value(). The callback keeps the windows painting during a long
            // search.
            found = tessarin::SearchBatchFiles(m_searchPath, *this,
                                               [] { QCoreApplication::processEvents(); });
            list->clearEntries();
        }
        for (const QString& path : found)
            list->addEntry(path);
        // The callback holds a plain pointer to the wizard, so the wizard must exist for as long
        // as the list can still start a run.
        list->showList([this] { RunBatch(); });
    } catch (const std::exception& e) {
        tessarin::showException(this, e);
    }
}

// Carries out the run on the ticked entries of the list and returns when it has ended. Without a
// main window or one of the three windows needed it does nothing; a missing thumbnail window does
// not matter here.
void TconvertWizardForm::RunBatch() {
    if (!m_main)
        return;
    const WizardHost::BatchWindows w = m_main->batchWindows();
    if (!w.verify || !w.progress || !w.protokoll)
        return;
    // A second call can arrive while the first is still at work, as the run handles events in
    // between. It is dropped, not queued.
    if (m_running)
        return;
    m_running = true;
    // Resets the flag on every way out, the early return below and exceptions included. If it
    // stayed set, neither a run nor a new search could start again.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{m_running};
    // A run whose numbers could not be stored would hand them out again next time.
    if (const QString why = m_main->runningNumberNotStorable(); !why.isEmpty()) {
        tessarin::showError(this, why);
        return;
    }
    try {
        WindowProgress progress(*w.progress, *w.protokoll, m_cancel);
        WizardHost* main = m_main;
        // The graphic page's invitation to choose a graphic is no watermark.
        const tessarin::Picture noGraphic;
        // Decided once before the run, so the notice appears a single time and all files are
        // treated alike. The empty picture is declared in this block and outlives the call that
        // works with the host.
        const bool leftOut = tessarin::graphicLeftOut(main->settings());
        if (leftOut)
            tessarin::showInformation(this, tessarin::graphicLeftOutText());
        tessarin::WorkingPicture* picture = m_workingPicture;
        // The run reaches the working picture and the main window only through these functions.
        // Without a working picture the path reads as empty and setting it has no effect.
        tessarin::BatchHost host{main->settings(), leftOut ? noGraphic : main->watermarkGraphic(),
                                 [picture] { return picture ? picture->path() : QString(); },
                                 [picture](const QString& path) {
                                     if (picture)
                                         picture->setPath(path);
                                 },
                                 [main](qint32 number) { main->runningNumberUsed(number); }};
        // The namespace is needed because the member RunBatch hides the free function. The call
        // blocks until the batch is over; a text in result.stopped is shown as an error, an empty
        // one means there is nothing to report.
        const tessarin::BatchResult result = tessarin::RunBatch(*w.verify, host, progress);
        if (!result.stopped.isEmpty())
            tessarin::showError(this, result.stopped);
    } catch (const std::exception& e) {
        tessarin::showException(this, e);
    }
}
