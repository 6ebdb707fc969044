// The main window's commands on the working picture (open, insert, undo, save) and on
// configurations (load, save, the recent-file lists). The window itself is in
// CopyRightPicMain.cpp, its pages in CopyRightPicPages.cpp and their handlers in
// SettingsPages.cpp.

#include <memory>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QToolButton>

#include "app/ui/ConfigurationNames.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/FirstStepsDialog.h"
#include "app/ui/OpenPictureDialog.h"
#include "app/ui/RecentMenus.h"
#include "batch/ui/convertwizard.h"
#include "core/AtomicFile.h"
#include "core/BusyMessage.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "core/ui/ApplicationTitle.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "output/SavePicture.h"
#include "output/SaveProtected.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/WorkingPicture.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/Compositor.h"
#include "watermark/GraphicChoice.h"

using namespace tessarin;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

const char MissingPicture[] = "Bilddatei kann nicht geladen werden, denn sie existiert nicht mehr!";
const char MissingConfiguration[] =
    "Konfigurationsdatei \"%1\" kann nicht geladen werden, denn sie existiert nicht mehr! "
    "Der Eintrag wird aus der Liste entfernt.";
const char ForeignConfiguration[] =
    "Konfigurationen können nur aus dem Programmverzeichnis geladen werden:\r%1";
const char ReplaceConfiguration[] =
    "Die Konfiguration \"%1\" existiert bereits. Soll sie ersetzt werden?";
const char ReplaceFile[] = "Die Datei \"%1\" existiert bereits. Soll sie ersetzt werden?";
const char ReplaceOriginal[] =
    "Die Datei \"%1\" ist das Originalbild. Soll es durch das geschützte Bild ersetzt werden?";
const char OnlyFourWriters[] = "Es können nur BMP, GIF, PNG oder JPG-Dateien geschrieben werden";
const char ConfigurationFilter[] = "Tessarin-Konfigurationsdatei (*.ini)";
const char NoWatermarkYet[] =
    "Dieses Bild enthält noch kein Wasserzeichen. Jetzt einfügen und speichern?";

// Counts an edit of the working picture as one of the window's own while it lasts.
class OwnEdit {
public:
    explicit OwnEdit(int& depth) : m_depth(depth) { ++m_depth; }
    ~OwnEdit() { --m_depth; }
    OwnEdit(const OwnEdit&) = delete;
    OwnEdit& operator=(const OwnEdit&) = delete;

private:
    int& m_depth;
};

// The configuration dialogs: the program's own file dialog, as the picture dialog, in
// the program folder.
void prepareConfigurationDialog(QFileDialog& dialog, const char* name) {
    dialog.setObjectName(QLatin1String(name));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(u(ConfigurationFilter));
    dialog.setDirectory(programFolder());
}

bool sameFolder(const QString& a, const QString& b) {
    const QString canonicalA = QDir(a).canonicalPath();
    return !canonicalA.isEmpty() && canonicalA == QDir(b).canonicalPath();
}

} // namespace

// --- Recent-file lists -------------------------------------------------------------

void TForm1::createRecentMenus() {
    m_mruPicsMenu = std::make_unique<RecentFileMenu>(
        m_mruPics, m_dateiMenu, m_schlieen1, u("Bild erneut öffnen"),
        [this](const QString& file) { MRUPicFileListMRUItemClick(file); });
    m_mruConfigMenu = std::make_unique<RecentFileMenu>(
        m_mruConfig, m_dateiMenu, m_einstellungenspeichern1, u("Konfiguration erneut laden"),
        [this](const QString& name) { MRUKonfigFileListMRUItemClick(name); });
    connect(m_popupMenu1, &QMenu::triggered, this, &TForm1::PopupClick);
}

QMenu* TForm1::recentPicturesMenu() const {
    return m_mruPicsMenu ? m_mruPicsMenu->submenu() : nullptr;
}

QMenu* TForm1::recentConfigurationsMenu() const {
    return m_mruConfigMenu ? m_mruConfigMenu->submenu() : nullptr;
}

void TForm1::PopupMenu1Popup() {
    m_popupMenu1->clear();
    const QStringList& entries = m_mruPics.entries();
    if (entries.isEmpty()) {
        // Entries once offered must not stay after the list was emptied.
        m_popupMenu1->addAction(u("<kein Eintrag>"))->setObjectName(QStringLiteral("keinEintrag1"));
        return;
    }
    const QFontMetrics metrics(m_popupMenu1->font());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QString caption = shortenPath(entries.at(i), metrics, RecentEntryWidth);
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = m_popupMenu1->addAction(caption);
        entry->setData(int(i));
        entry->setToolTip(entries.at(i));
    }
}

void TForm1::PopupClick(QAction* entry) {
    if (!entry || !entry->data().isValid())
        return;
    const QString file = m_mruPics.entries().value(entry->data().toInt());
    if (!file.isEmpty())
        MRUPicFileListMRUItemClick(file);
}

void TForm1::MRUPicFileListMRUItemClick(const QString& fileName) {
    if (m_batchRunning)
        return;
    if (!QFileInfo::exists(fileName)) {
        // The entry stays: the file may come back (a drive plugged in again).
        showInformation(this, u(MissingPicture));
        return;
    }
    // Reports an unreadable file as the open command does; the last picture folder
    // stays as it is.
    openPictureFile(fileName);
}

void TForm1::MRUKonfigFileListMRUItemClick(const QString& fileName) {
    if (!QFileInfo(programFile(fileName)).isFile()) {
        // Loading it would silently give every setting its default.
        showInformation(this, u(MissingConfiguration).arg(fileName));
        m_mruConfig.remove(fileName);
        return;
    }
    try {
        LoadConfiguration(fileName);
    } catch (const std::exception& e) {
        showException(this, e);
    }
    setWindowTitle(configurationCaption(m_configurationName));
}

// --- Configuration commands -----------------------------------------------------------

void TForm1::Einstellungenladen1Click() {
    QFileDialog dialog(this, u("Einstellungen laden"));
    prepareConfigurationDialog(dialog, "EinstellungenLadenDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString chosen = runFileDialog(dialog);
    if (chosen.isEmpty())
        return;
    // Configurations are known by name in the program folder; a file elsewhere would
    // load its namesake there, or the defaults.
    if (!sameFolder(QFileInfo(chosen).absolutePath(), programFolder())) {
        showInformation(this,
                        u(ForeignConfiguration).arg(QDir::toNativeSeparators(programFolder())));
        return;
    }
    try {
        LoadConfiguration(QFileInfo(chosen).fileName());
    } catch (const std::exception& e) {
        showException(this, e);
    }
    setWindowTitle(configurationCaption(m_configurationName));
}

void TForm1::Einstellungenspeichern1Click() {
    try {
        WriteSettings(programFile(m_configurationName), *this);
    } catch (const std::exception& e) {
        showException(this, e);
    }
}

void TForm1::Einstellungenspeichernunter1Click() {
    QFileDialog dialog(this, u("Konfiguration speichern unter"));
    prepareConfigurationDialog(dialog, "EinstellungenSpeichernUnterDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The file written is the name in the program folder, not the file chosen, so the
    // dialog's own question would ask about the wrong file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(m_configurationName);
    const QString chosen = runFileDialog(dialog);
    if (chosen.isEmpty())
        return;
    const QString name = configurationFileName(chosen);
    const QString path = programFile(name);
    if (name != m_configurationName && QFileInfo::exists(path) &&
        !askQuestion(this, u(ReplaceConfiguration).arg(name)))
        return;
    try {
        WriteSettings(path, *this);
    } catch (const std::exception& e) {
        showException(this, e);
        return;
    }
    m_configurationName = name;
    setWindowTitle(configurationCaption(name));
}

// --- Picture commands --------------------------------------------------------------------

AskQuestion TForm1::askFunction() {
    return [this](const QString& question) { return askQuestion(this, question); };
}

ShowNotice TForm1::noticeFunction() {
    return [this](const QString& text) { showInformation(this, text); };
}

bool TForm1::ValidateOutputFolder() {
    return tessarin::ValidateOutputFolder(*this, askFunction(), noticeFunction());
}

void TForm1::CreateWatermarkClick() {
    TForm2* preview = m_windows.preview;
    if (!preview)
        return;
    if (!preview->isVisible())
        preview->show();
    if (m_workingPicture.path().isEmpty())
        return;
    tellGraphicLeftOut();
    try {
        // The automatic save runs through composeHooks().
        ComposeHooks hooks = composeHooks();
        hooks.busyMessage = &programBusyMessage();
        composeWorkingPicture(hooks);
    } catch (const std::exception& e) {
        showException(this, e);
    }
}

void TForm1::composeWorkingPicture(const ComposeHooks& hooks) {
    // Loaded from its file first, so inserting again never stacks two watermarks. The
    // composition is of the file it started with, whatever its message pumping lets happen.
    const QString path = m_workingPicture.path();
    const Picture& graphic = graphicLeftOut(*this) ? m_noGraphic : watermarkGraphic();
    const QSize controlSize = m_windows.preview->image()->size();
    m_composeNumber = m_lfdnr;
    // The picture counts as watermarked once the composition got past its checks (the
    // reload's refresh comes after them); the automatic save at its end sees it so.
    bool started = false;
    ComposeHooks own = hooks;
    own.refreshPreview = [&started, refresh = hooks.refreshPreview] {
        started = true;
        if (refresh)
            refresh();
    };
    if (hooks.autoSave)
        own.autoSave = [this, save = hooks.autoSave] {
            m_watermarkInserted = true;
            save();
        };
    // Where the text and the graphic are drawn, so they can be dragged in the preview:
    // each drawing's area is told before it, its kind after it.
    m_textArea = QRect();
    m_graphicArea = QRect();
    auto lastArea = std::make_shared<QRect>();
    own.beforeDrawing = [lastArea, before = hooks.beforeDrawing](const QRect& area) {
        *lastArea = area;
        if (before)
            before(area);
    };
    own.textLineDrawn = [this, lastArea, line = hooks.textLineDrawn](int x, int y,
                                                                     const QString& text) {
        m_textArea |= *lastArea;
        if (line)
            line(x, y, text);
    };
    own.graphicDrawn = [this, lastArea, drawn = hooks.graphicDrawn](const QRect& area) {
        m_graphicArea |= *lastArea;
        if (drawn)
            drawn(area);
    };
    const OwnEdit ownEdit(m_ownEdits);
    m_workingPicture.edit([&](Picture& bitmap, std::unique_ptr<ImageMetadata>& metadata) {
        // The reload lets the metadata go before it reads the file. When it took no bitmap
        // (a file gone since it was opened, or a composition that did not start), the
        // picture is the one it was, and so is its metadata.
        const qint64 before = bitmap.bitmap().cacheKey();
        std::unique_ptr<ImageMetadata> kept = std::move(metadata);
        auto keepWhenNothingLoaded = [&] {
            if (!metadata && bitmap.bitmap().cacheKey() == before)
                metadata = std::move(kept);
        };
        try {
            ComposeWatermark(path, bitmap, controlSize, true, metadata, *this, graphic, own);
        } catch (...) {
            keepWhenNothingLoaded();
            throw;
        }
        keepWhenNothingLoaded();
    });
    if (started) {
        m_watermarkInserted = true;
        m_undoButton->setEnabled(true);
    }
}

void TForm1::UndoWatermarkClick() {
    if (!m_windows.preview || m_workingPicture.path().isEmpty())
        return;
    // The file on disk is the undo copy; the preview fits or zooms what it loads.
    try {
        if (!m_workingPicture.reload(&programBusyMessage()))
            showInformation(this, unreadablePictureText());
    } catch (const std::exception& e) {
        showException(this, e);
    }
}

void TForm1::Speichern1Click() {
    if (!m_windows.preview || m_workingPicture.path().isEmpty())
        return;
    // A picture saved as "protected" without the watermark it is meant to carry is asked
    // about first.
    if (!m_watermarkInserted && (boolean("showtext") || boolean("showpic"))) {
        switch (askQuestionOrCancel(this, u(NoWatermarkYet))) {
        case Answer::Cancel:
            return;
        case Answer::No:
            break;
        case Answer::Yes: {
            const int saves = m_saves;
            CreateWatermarkClick();
            // The insert's automatic save has saved it; an insert that did not start
            // (or failed, as it told) saves nothing.
            if (m_saves != saves || !m_watermarkInserted)
                return;
            break;
        }
        }
    }
    ++m_saves;
    QString written;
    try {
        written = savePicture();
    } catch (const std::exception& e) {
        // The busy message is closed by now.
        storeRunningNumber();
        showException(this, e);
        return;
    }
    storeRunningNumber();
    if (!written.isEmpty())
        m_windows.preview->showSavedFile(written);
    try {
        saveThumbnail(written);
    } catch (const std::exception& e) {
        storeRunningNumber();
        showException(this, e);
        return;
    }
    storeRunningNumber();
}

QString TForm1::savePicture() {
    BusyMessage& busy = programBusyMessage();
    busy.ShowBusyMessage(u("Bild wird gespeichert..."));
    const BusyMessageCloser closer(busy);
    QString written;
    // An edit: writing GIF reduces the colours of the bitmap itself.
    const OwnEdit ownEdit(m_ownEdits);
    m_workingPicture.edit([&](Picture& bitmap, std::unique_ptr<ImageMetadata>& metadata) {
        // Further outputs, and a main output of another size or look, are composed again
        // from the file.
        FurtherOutputs further;
        further.graphic = graphicLeftOut(*this) ? &m_noGraphic : &watermarkGraphic();
        further.runningNumber = m_composeNumber;
        further.withWatermark = m_watermarkInserted;
        written = SaveProtectedPicture(*this, bitmap, metadata.get(), m_workingPicture.format(),
                                       m_workingPicture.path(), askFunction(), noticeFunction(), {},
                                       LosslessSource(), &further);
    });
    return written;
}

void TForm1::saveThumbnail(const QString& protectedFile) {
    BusyMessage& busy = programBusyMessage();
    const BusyMessageHold hold(busy);
    if (boolean("createthumbnails.single"))
        SaveThumbnail(*this, m_workingPicture.path(), m_workingPicture.metadata(), askFunction(),
                      noticeFunction(), &busy, protectedFile);
}

bool TForm1::storeRunningNumber(bool tell) {
    // Only the one line of the configuration in use changes, so the settings on the
    // pages are not saved by this: the number alone must outlive a crash or a closing
    // without saving, or it would be handed out again.
    const QString path = programFile(m_configurationName);
    const QString number = QString::number(m_lfdnr);
    if (IniFile(path)
            .value(QStringLiteral("Settings"), QStringLiteral("lfdnr"))
            .value_or(QStringLiteral("0")) == number)
        return true;
    try {
        IniFile::writeSingleValue(path, QStringLiteral("Settings"), QStringLiteral("lfdnr"),
                                  number);
        return true;
    } catch (const std::exception& e) {
        m_numberNotStored =
            runningNumberNotStoredText(path, dynamic_cast<const tessarin::Error*>(&e)
                                                 ? static_cast<const tessarin::Error&>(e).text()
                                                 : QString::fromLocal8Bit(e.what()));
        // Told once: every later save would fail alike.
        if (tell && !m_storeNumberFailed)
            showException(this, e);
        m_storeNumberFailed = true;
        return false;
    }
}

QString TForm1::runningNumberNotStorable() const {
    const QString path = programFile(m_configurationName);
    const auto reason = whyNotWritable(path);
    return reason ? runningNumberNotStorableText(path, *reason) : QString();
}

void TForm1::runningNumberUsed(qint32) {
    // The batch ends before its next numbered file (BatchHost::runningNumberUsed).
    if (!storeRunningNumber(false))
        throw tessarin::Error(tessarin::ErrorKind::WriteFailed, m_numberNotStored);
}

void TForm1::tellGraphicLeftOut() {
    if (m_toldGraphicLeftOut || !graphicLeftOut(*this))
        return;
    m_toldGraphicLeftOut = true;
    showInformation(this, graphicLeftOutText());
}

void TForm1::Speichernunter1Click() {
    if (!m_windows.preview || m_workingPicture.path().isEmpty())
        return;
    QFileDialog dialog(this, u("Bild speichern unter"));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(pictureDialogFilters(true));
    fitFileDialogColumns(dialog);
    dialog.setDirectory(QFileInfo(m_workingPicture.path()).absolutePath());
    // The name "Bild speichern" would give, in the format it would write; a name pattern's
    // running number is only looked at, not taken.
    {
        const qint32 number = m_lfdnr;
        const QString name =
            protectedFileName(*this, m_workingPicture.path(), m_workingPicture.metadata());
        setRunningNumber(number);
        const QString format = protectedFileFormat(*this, m_workingPicture.format());
        dialog.selectFile(name + writerExtension(format));
    }
    const QString chosen = runFileDialog(dialog);
    if (chosen.isEmpty())
        return;

    QString path = chosen;
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QLatin1Char('.') + ownFormatWriter(m_workingPicture.format());
    const QString format = saveUnderFormat(path);
    if (format.isEmpty()) {
        showInformation(this, u(OnlyFourWriters));
        return;
    }
    // The dialog asked about the name chosen; a name that the writer's extension or the
    // appended format changed is asked about here, so no file (the source itself, say)
    // is replaced unasked.
    const QString target = targetFileName(path, QString(), writerExtension(format));
    const auto original = fileIdentity(m_workingPicture.path());
    if (original && original == fileIdentity(target)) {
        // The picture itself: whatever the dialog asked, this is asked first.
        if (!askQuestion(this, u(ReplaceOriginal).arg(QDir::toNativeSeparators(target))))
            return;
    } else if (target != chosen && QFileInfo::exists(target) &&
               !askQuestion(this, u(ReplaceFile).arg(QDir::toNativeSeparators(target)))) {
        return;
    }
    try {
        const OwnEdit ownEdit(m_ownEdits);
        QString saved;
        m_workingPicture.edit([&](Picture& bitmap, std::unique_ptr<ImageMetadata>& metadata) {
            saved =
                SavePictureUnder(*this, bitmap, metadata.get(), m_workingPicture.format(), chosen);
        });
        if (!saved.isEmpty())
            m_windows.preview->showSavedFile(saved);
    } catch (const std::exception& e) {
        showException(this, e);
    }
    // The JPEG comment may have used numbers.
    storeRunningNumber();
}

// --- Erste Schritte -------------------------------------------------------------------

bool TForm1::isFirstStart() {
    return !QFileInfo::exists(programFile(u(StandardConfiguration)));
}

void TForm1::showFirstSteps() {
    if (m_batchRunning)
        return;
    FirstStepsDialog dialog(this);
    if (runFirstStepsDialog(dialog)) {
        applyFirstSteps(dialog.choices());
        return;
    }
    // Cancelled: the settings stay as they are, and the first start is over.
    if (!isFirstStart())
        return;
    try {
        WriteSettings(programFile(u(StandardConfiguration)), *this);
    } catch (const std::exception& e) {
        showException(this, e);
    }
}

void TForm1::applyFirstSteps(const FirstStepsChoices& choices) {
    auto set = [this](const char* key, const QVariant& value) { setValue(setting(key), value); };
    const QString line = firstStepsCopyrightLine(choices.name);
    set("text", QStringList{line});
    set("showtext", true);
    // The invisible comment says the same as the visible line.
    set("jpegcomment", QStringList{line});
    set("usejpegcomment", true);
    // The name is the creator of the rights template, written into every output.
    const QString creator = choices.name.trimmed();
    if (!creator.isEmpty()) {
        set("rights.creator", creator);
        set("rights.write", true);
    }

    bool logo = false;
    if (!choices.logo.isEmpty()) {
        try {
            logo = loadWatermarkGraphic(choices.logo);
        } catch (const std::exception& e) {
            showException(this, e);
        }
        if (!logo)
            showInformation(this, unreadablePictureText() + QStringLiteral("\n") +
                                      QDir::toNativeSeparators(choices.logo));
    }
    if (logo) {
        m_picFileName = choices.logo;
        QString folder = QFileInfo(choices.logo).absolutePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        m_watermarkPicPath = folder;
        followGraphicAlpha();
        SetTransparenceAndSize();
    }
    // Without a logo the graphic watermark is off, so no insert warns of it.
    set("showpic", logo);

    if (choices.jpeg) {
        set("saveas", true);
        set("saveformat", m_outputformat->findText(QStringLiteral("JPG")));
        set("jpegcomression", 90);
    } else {
        set("saveasorg", true);
    }
    set("useoutputpath", !choices.outputFolder.isEmpty());
    if (!choices.outputFolder.isEmpty())
        set("outputpath", choices.outputFolder);
    set("text.relativesize", choices.relativeSize);
    // A watermark that follows the picture stays whole inside it.
    set("keepinside", true);
    set("pic.relativesize", choices.relativeSize && logo);
    // The preview shows the whole picture.
    setValue(setting(PreviewWindowSection, "strech"), true);
    // The wizard mirrors only the folders below the one searched.
    setValue(setting(WizardSection, "orgstructurefromsearch"), true);

    m_configurationName = u(StandardConfiguration);
    setWindowTitle(u(ApplicationTitle));
    try {
        const QString path = programFile(m_configurationName);
        WriteSettings(path, *this);
        if (m_windows.wizard)
            m_windows.wizard->writeOptions(path);
        else
            WriteWizardSettings(path, *this);
    } catch (const std::exception& e) {
        showException(this, e);
    }
}

// --- Dragging the watermark in the preview ---------------------------------------------

QRect TForm1::watermarkArea(bool graphic) const {
    // A tiled watermark covers the picture: there is no one place to drag.
    if (!m_watermarkInserted || boolean(graphic ? "pic.tile" : "text.tile"))
        return QRect();
    return graphic ? m_graphicArea : m_textArea;
}

void TForm1::watermarkDragged(bool graphic, const QRect& area, QSize picture, bool finished) {
    if (area.isEmpty() || picture.isEmpty() || m_batchRunning)
        return;
    // The nearest anchor: the third of the picture the area's centre lies in.
    const QPoint centre = area.center();
    auto third = [](int at, int length) {
        return at * 3 < length ? 0 : at * 3 < 2 * length ? 1 : 2;
    };
    const int column = third(centre.x(), picture.width());
    const int row = third(centre.y(), picture.height());
    const char* const prefix = graphic ? "pic" : "text";
    static const char* const Names[3][3] = {{"left.top", "middle.top", "right.top"},
                                            {"left.middle", ".center", "right.middle"},
                                            {"left.bottom", "middle.bottom", "right.bottom"}};
    const QString chosen = QLatin1String(prefix) + QLatin1String(Names[row][column]);
    // Its margins: the area's distance from the edges it is anchored to.
    const bool relative = boolean(graphic ? "pic.relativemargins" : "text.relativemargins");
    const qint64 shorter = std::min(picture.width(), picture.height());
    auto marginValue = [&](qint64 pixels) {
        pixels = std::max<qint64>(pixels, 0);
        const qint64 value =
            relative && shorter > 0 ? (pixels * 100 + shorter / 2) / shorter : pixels;
        return int(std::min<qint64>(value, 1000));
    };
    const QByteArray side(prefix);
    auto setMargin = [&](const char* which, qint64 pixels) {
        setValue(setting((side + which).constData()), marginValue(pixels));
    };
    if (column == 0)
        setMargin("left.add", area.left());
    else if (column == 2)
        setMargin("right.add", qint64(picture.width()) - (area.right() + 1));
    if (row == 0)
        setMargin("top.add", area.top());
    else if (row == 2)
        setMargin("bottom.add", qint64(picture.height()) - (area.bottom() + 1));
    for (const char* const* names : Names)
        for (int i = 0; i < 3; ++i) {
            const QString key = QLatin1String(prefix) + QLatin1String(names[i]);
            setValue(setting(key.toLatin1().constData()), key == chosen);
        }
    if (!finished)
        return;
    // The picture shows the watermark at its new place; the live preview does so itself.
    if (m_livePreview1->isChecked())
        PagesChanged();
    else
        composePreview();
}
