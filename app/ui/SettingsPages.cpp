// The handlers of the main window's settings pages: they validate what is typed and
// keep dependent controls in step. The controls themselves are built in
// CopyRightPicPages.cpp.

#include "app/ui/SettingsPages.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/Application.h"
#include "app/ui/CopyRightPicMain.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/OpenPictureDialog.h"
#include "app/ui/PaintedIcons.h"
#include "core/ColourValues.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "output/SaveProtected.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/ui/Thumbnails.h"
#include "picturefiles/ui/jpegeinstellungen.h"
#include "settings/ProgramFolder.h"
#include "settings/ui/UpDown.h"
#include "viewing/ui/MyImage.h"
#include "viewing/ui/PicForm.h"
#include "watermark/ABitmap.h"
#include "watermark/GraphicChoice.h"
#include "watermark/GraphicWatermark.h"

using namespace tessarin;

namespace {

const QColor HintGrey(128, 128, 128);

// The topic that lists the placeholders of the watermark text.
constexpr int PlaceholderTopic = 66;
// The topic of the "Hilfe" menu entry.
constexpr int HelpMenuTopic = 2;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The platform's font dialog has no colour choice; this one adds it below.
bool chooseTextFont(QWidget* parent, QFont& font, int& colour) {
    // The dialog lives on the stack and owns its child widgets. The caller's font and colour are
    // written only after OK, so Cancel leaves both as they were.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FontDialog1"));
    dialog.setWindowTitle(u("Schriftart"));
    auto* fonts = new QFontDialog(&dialog);
    fonts->setObjectName(QStringLiteral("FontChoice"));
    // A QFontDialog is a window by default; as a plain widget it can sit in this dialog's layout.
    fonts->setWindowFlags(Qt::Widget);
    // The native dialog could not be embedded, and its own buttons would compete with the button
    // box below.
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fonts->setCurrentFont(font);

    int chosenColour = colour;
    auto* colourButton = new QPushButton(u("&Farbe..."), &dialog);
    colourButton->setObjectName(QStringLiteral("FontColour"));
    colourButton->setIcon(swatch(chosenColour));
    // The locals are captured by reference, which holds because clicks arrive only while exec()
    // below is running.
    QObject::connect(colourButton, &QPushButton::clicked, &dialog, [&] {
        const QColor c = QColorDialog::getColor(colourFromValue(chosenColour), &dialog);
        // A cancelled colour dialog returns an invalid colour; the earlier choice then stays.
        if (c.isValid()) {
            chosenColour = valueFromColour(c);
            colourButton->setIcon(swatch(chosenColour));
        }
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(colourButton);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(fonts);
    layout->addLayout(bottom);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    // If "Arial" is shown as another installed family and that one comes back unchanged, the name
    // is set to "Arial" again, while size and style follow the dialog.
    QFont chosen = fonts->currentFont();
    // The dialog lists only installed families; a name that fontconfig maps to one of
    // them ("Arial") stays as it was unless the user picked another family.
    if (chosen.family() == QFontInfo(font).family())
        chosen.setFamily(font.family());
    font = chosen;
    colour = chosenColour;
    return true;
}

QString chooseFolder(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, u("Ausgabeverzeichnis auswählen"), start);
}

// Holds the replacement for the built-in font dialog. It is returned by reference so that
// setFontDialogFunction can assign to it, and it starts empty, which means the built-in dialog.
FontDialogFunction& fontDialogHook() {
    static FontDialogFunction hook;
    return hook;
}

FolderDialogFunction& folderDialogHook() {
    static FolderDialogFunction hook;
    return hook;
}

// Looked up at each use, so a replacement set later takes effect with the next click.
FontDialogFunction fontDialog() {
    return fontDialogHook() ? fontDialogHook() : FontDialogFunction(chooseTextFont);
}

FolderDialogFunction folderDialog() {
    return folderDialogHook() ? folderDialogHook() : FolderDialogFunction(chooseFolder);
}

// A focus change that the window's activation or a popup menu causes is no entering
// or leaving of a field: the user has not moved on.
bool movesOn(const QEvent* event) {
    // The cast is valid only for focus events, so callers must check for FocusIn or FocusOut
    // first.
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

// Shift is not tested: Qt reports Ctrl+Shift+Tab as Key_Backtab, which is accepted along with
// Key_Tab.
bool isPageKey(const QKeyEvent* key) {
    if (!(key->modifiers() & Qt::ControlModifier))
        return false;
    // The keys with which the page control itself changes the page.
    return key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
}

} // namespace

namespace tessarin {

// An empty function brings the built-in dialog back.
void setFontDialogFunction(FontDialogFunction function) {
    fontDialogHook() = std::move(function);
}

void setFolderDialogFunction(FolderDialogFunction function) {
    folderDialogHook() = std::move(function);
}

} // namespace tessarin

// --- Fields, anchors, sliders -------------------------------------------------------

void TForm1::CheckValue(QLineEdit* field) {
    // A field without an entry in m_spinOf gives a null pointer and is left alone.
    UpDown* spin = m_spinOf.value(field);
    if (!spin)
        return;
    // The spin writes the number it takes back into the field: letters become "0",
    // values out of range the nearer limit.
    spin->setPosition(spinValueFromText(field->text(), spin->minimum(), spin->maximum()));
}

void TForm1::FrameWidthChange() {
    m_upDown1->setPosition(
        spinValueFromText(m_frameWidth->text(), m_upDown1->minimum(), m_upDown1->maximum()));
}

// The icon is the visible sign of the checked state, so this must also run when the state is set
// by code; redrawAnchorMarkers does it for all anchors.
void TForm1::TextLeftTopClick(QToolButton* anchor) {
    anchor->setIcon(anchor->isChecked() ? paintedIcon(IconPicture::Marker) : QIcon());
}

void TForm1::redrawAnchorMarkers() {
    // m_anchors holds the text buttons first, then the graphic buttons.
    for (QToolButton* anchor : std::as_const(m_anchors))
        TextLeftTopClick(anchor);
}

void TForm1::TextTransparenzChange() {
    m_textTransparenzLabel->setText(
        u("Transparenz des Textwasserzeichens ") +
        QString::number(transparencyPercent(m_textTransparenz->value())) + QLatin1Char('%'));
}

void TForm1::PicTransparenzChange() {
    m_picTransparenzLabel->setText(u("Transparenz des Grafikwasserzeichens ") +
                                   QString::number(transparencyPercent(m_picTransparenz->value())) +
                                   QLatin1Char('%'));
}

// Number and field are set together; anything that writes only m_lfdnr leaves an old number on
// screen.
void TForm1::setRunningNumber(qint32 number) {
    m_lfdnr = number;
    m_lfdnrLabel->setText(QString::number(number));
}

void TForm1::LFDNRLabelChange() {
    const QString text = m_lfdnrLabel->text();
    if (text.isEmpty()) {
        m_lfdnrLabel->setText(QStringLiteral("0"));
        return;
    }
    bool ok = false;
    // toInt fails on letters and on values beyond 32 bits, such as "2147483648". The message then
    // appears and m_lfdnr keeps the last valid number.
    const qint32 number = text.toInt(&ok, 10);
    if (!ok) {
        showError(this, QStringLiteral("'%1' is not a valid integer value").arg(text));
        return;
    }
    m_lfdnr = number;
}

void TForm1::PNGFilterChange() {
    if (m_pngFilter->currentIndex() == 0)
        m_pngFilter->setEditText(m_pngFilter->itemText(0));
}

void TForm1::OutputformatChange() {
    m_outputFormat = m_outputformat->currentText();
}

// This and setPrefixClick both read m_setPrefix rather than the control that was clicked, so the
// prefix field ends up right whichever handler runs.
void TForm1::useOrgFilenameClick() {
    m_userPrefix->setEnabled(m_setPrefix->isChecked());
}

void TForm1::setPrefixClick() {
    m_userPrefix->setEnabled(m_setPrefix->isChecked());
}

void TForm1::useOutputPathClick() {
    m_outputPath->setEnabled(m_useOutputPath->isChecked());
}

// The hint is real text in the field, told from a folder only by comparing it with OutputPathHint.
// Code that reads the field must make that comparison, as SpeedButton2Click does.
void TForm1::showOutputPath(const QString& text) {
    m_outputPath->setText(text);
    QPalette palette = m_outputPath->palette();
    palette.setColor(QPalette::Text, text == u(OutputPathHint) ? HintGrey : QColor(Qt::black));
    m_outputPath->setPalette(palette);
}

void TForm1::OutputPathEnter() {
    if (m_outputPath->text() == u(OutputPathHint))
        m_outputPath->clear();
    QPalette palette = m_outputPath->palette();
    palette.setColor(QPalette::Text, Qt::black);
    m_outputPath->setPalette(palette);
}

// Runs when the field loses the focus. The exception is caught here because it must not escape
// into Qt's event handling.
void TForm1::OutputPathExit() {
    try {
        ValidateOutputFolder();
    } catch (const std::exception& e) {
        showException(this, e);
    }
    // The hint returns only after the check, so the check sees the empty field and not the hint as
    // a folder name.
    if (m_outputPath->text().isEmpty())
        showOutputPath(u(OutputPathHint));
}

void TForm1::SpeedButton2Click() {
    QString start = m_outputPath->text();
    if (start.isEmpty() || start == u(OutputPathHint))
        start = homeFolderDefault();
    // An empty result means the dialog was cancelled; the field then keeps its text.
    const QString folder = folderDialog()(this, start);
    if (!folder.isEmpty())
        showOutputPath(folder);
}

// Works on copies of font and colour and writes the members only when the dialog is accepted.
void TForm1::SpeedButton1Click() {
    QFont font = m_textFont;
    if (m_fontSize > 0)
        font.setPointSize(m_fontSize);
    int colour = m_fontColor;
    if (!fontDialog()(this, font, colour))
        return;
    m_textFont = font;
    // pointSize() is -1 for a font whose size is set in pixels; m_fontSize then keeps its old
    // value.
    if (font.pointSize() > 0)
        m_fontSize = font.pointSize();
    m_fontColor = colour;
    // Comes after the assignments, because the label is made from m_textFont and m_fontSize.
    updateFontLabel();
    PagesChanged();
}

void TForm1::updateFontLabel() {
    m_fontLabel->setText(m_textFont.family() + QStringLiteral(", ") + QString::number(m_fontSize));
}

// --- Dialogs, help and the program page -----------------------------------------------

void TForm1::ksoOfficeButton1Click() {
    // The window pointers are optional; without the window the click does nothing.
    if (m_windows.jpeg)
        m_windows.jpeg->exec();
}

void TForm1::Button2Click() {
    if (m_windows.thumbnails)
        m_windows.thumbnails->exec();
}

void TForm1::stayOnTopClick() {
    applyStaysOnTop(m_stayOnTop->isChecked());
}

void TForm1::showHintsClick() {
    // The box works in reverse: checked turns the hints off.
    setHintsShown(!m_showHints->isChecked());
}

void TForm1::mrumaxPicChange() {
    // The position in the box is itself the limit: the entry at index 3 allows three files, the
    // one at index 0 none.
    m_mruPics.setMaximum(m_mrumaxPic->currentIndex());
}

void TForm1::mrumaxConfChange() {
    m_mruConfig.setMaximum(m_mrumaxConf->currentIndex());
}

void TForm1::SpeedButton3Click() {
    requestHelpTopic(this, PlaceholderTopic);
}

void TForm1::Hilfe2Click() {
    requestHelpTopic(this, HelpMenuTopic);
}

// --- Page change and the links of the "Allg&em." page ---------------------------------

void TForm1::PageControl1Changing() {
    // The control that has the focus runs its focus-out handler (the output folder's
    // check) while its page is still on screen.
    if (QWidget* page = m_pages->currentWidget())
        page->setFocus(Qt::OtherFocusReason);
}

void TForm1::SRLabel1MouseEnter(QLabel* link) {
    QFont font = link->font();
    font.setBold(true);
    link->setFont(font);
}

void TForm1::SRLabel1MouseExit(QLabel* link) {
    QFont font = link->font();
    font.setBold(false);
    link->setFont(font);
}

void TForm1::SRLabel1Click(QLabel* link) {
    // The address comes from the label's "url" property, not from its visible text.
    const QUrl url = link->property("url").toUrl();
    if (!QDesktopServices::openUrl(url))
        showInformation(
            this, u("Die Adresse %1 konnte nicht geöffnet werden.").arg(url.toDisplayString()));
}

// Watches events for the output folder, the links and the page control. It returns false on each
// path, so the control still handles the event itself afterwards.
bool TForm1::settingsPageEvent(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_outputPath) {
        if (type == QEvent::FocusIn && movesOn(event))
            OutputPathEnter();
        else if (type == QEvent::FocusOut && movesOn(event))
            OutputPathExit();
        return false;
    }
    // A link opens on release of the left button, and only if the pointer is still over it;
    // dragging off before letting go cancels the click.
    if (auto* link = qobject_cast<QLabel*>(watched); link && m_links.contains(link)) {
        if (type == QEvent::Enter)
            SRLabel1MouseEnter(link);
        else if (type == QEvent::Leave)
            SRLabel1MouseExit(link);
        else if (type == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                 link->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            SRLabel1Click(link);
        return false;
    }
    // The changes of page that the user starts, caught before the page control acts on
    // them: a click on another tab, a tab's access key, Ctrl+Tab and Ctrl+Shift+Tab.
    if (!m_pages)
        return false;
    // A page change is recognised by its cause, before the current page has switched.
    // PageControl1Changing depends on that, as it moves the focus within the old page.
    QTabBar* bar = m_pages->tabBar();
    if (watched == bar) {
        int target = -1;
        if (type == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            target = bar->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (type == QEvent::Shortcut) {
            // The key is compared with the access key of each tab's text, and the first match
            // wins: "Allg&em." answers to Alt+E.
            const QKeySequence key = static_cast<QShortcutEvent*>(event)->key();
            for (int i = 0; i < bar->count() && target < 0; ++i) {
                if (QKeySequence::mnemonic(bar->tabText(i)) == key)
                    target = i;
            }
        }
        // tabAt() gives -1 beside the tabs. That, the current tab and a disabled tab change no
        // page, so the focus stays where it is.
        if (target >= 0 && target != bar->currentIndex() && bar->isTabEnabled(target))
            PageControl1Changing();
    } else if (watched == m_pages && type == QEvent::KeyPress &&
               isPageKey(static_cast<QKeyEvent*>(event))) {
        PageControl1Changing();
    }
    return false;
}

// --- The graphic page ---------------------------------------------------------------

void TForm1::setTransparentColour(int value) {
    // Changes the colour value and the field that shows it, but not m_transparentColorV; a caller
    // with a new pixel key must set that itself, as Image1MouseMove does.
    m_transparentColor = value;
    QPalette palette = m_transparentColorField->palette();
    // All three groups are set so that the field shows the colour whether it is active, inactive
    // or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colourFromValue(value));
    m_transparentColorField->setPalette(palette);
}

void TForm1::Image1DblClick() {
    QFileDialog& dialog = *m_openPictureDialog;
    clearChosenFile(dialog);
    const QDir startFolder = dialog.directory();
    struct RestoreFolder {
        QFileDialog& dialog;
        QDir folder;
        ~RestoreFolder() { dialog.setDirectory(folder); }
    } restore{dialog, startFolder};
    // An empty folder setting (or one that is gone) starts in the pictures folder.
    dialog.setDirectory(m_watermarkPicPath.isEmpty() || !QFileInfo(m_watermarkPicPath).isDir()
                            ? picturesFolder()
                            : m_watermarkPicPath);
    const QString file = runFileDialog(dialog);
    if (file.isEmpty())
        return;
    // The settings name the new file only once it has loaded, so they never point at
    // a graphic the page does not show.
    if (!loadWatermarkGraphic(file)) {
        showInformation(this, unreadablePictureText());
        return;
    }
    QString folder = QFileInfo(file).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    m_watermarkPicPath = folder;
    m_picFileName = file;
    followGraphicAlpha();
    SetTransparenceAndSize();
    PagesChanged();
}

void TForm1::followGraphicAlpha() {
    QCheckBox* useAlpha = m_pages->findChild<QCheckBox*>(QStringLiteral("PicUseAlpha"));
    if (!useAlpha)
        return;
    if (m_image1->picture().hasAlpha()) {
        // Its own transparency, not a colour keyed out of it (white lettering would go).
        if (!m_keyedBeforeAlpha)
            m_keyedBeforeAlpha = m_transparent->isChecked();
        useAlpha->setChecked(true);
        m_transparent->setChecked(false);
        m_alphaNoted = true;
        return;
    }
    useAlpha->setChecked(false);
    if (m_keyedBeforeAlpha) {
        m_transparent->setChecked(*m_keyedBeforeAlpha);
        m_keyedBeforeAlpha.reset();
    }
    m_alphaNoted = false;
}

void TForm1::SetTransparenceAndSize() {
    const bool keyed = m_transparent->isChecked();
    m_useTransparentColor->setEnabled(keyed);
    m_sonde->setEnabled(keyed);
    // A probe left down on a disabled button would go on taking colours.
    if (!keyed && m_sonde->isChecked())
        m_sonde->setChecked(false);
    m_image1->setTransparent(keyed);

    const QSize graphic = m_image1->picture().size();
    // The page's note that a graphic chosen brings its own transparency, in the title,
    // where the full page has room for it.
    m_groupBox3->setTitle(u("Eigenschaften (") + QString::number(graphic.width()) +
                          QLatin1Char('x') + QString::number(graphic.height()) + QLatin1Char(')') +
                          (m_alphaNoted ? u(" – Alphakanal genutzt") : QString()));
    double w = graphic.width();
    double h = graphic.height();
    FitSize(w, h, m_panel2->width() - 5, m_panel2->height() - 5);
    const int width = roundToInt(w);
    const int height = roundToInt(h);
    m_image1->setGeometry(m_panel2->width() / 2 - width / 2, m_panel2->height() / 2 - height / 2,
                          width, height);
}

void TForm1::sondeClick() {
    if (m_sonde->isChecked())
        m_image1->setCursor(Qt::CrossCursor);
    else
        m_image1->unsetCursor();
}

void TForm1::Image1MouseMove(const QPoint& position) {
    if (!m_sonde->isChecked())
        return;
    const tessarin::Picture& graphic = m_image1->picture();
    // Turns the mouse position on the scaled image into a pixel of the graphic. Where there is
    // none, the colour taken last stays.
    const std::optional<QPoint> pixel = ProbePixel(position, m_image1->size(), graphic.size());
    if (!pixel)
        return;
    // The converted copy is kept between mouse moves, so the graphic is not converted again for
    // each one. The cache key differs for another bitmap, which renews the copy.
    if (m_probeCopy.isNull() || m_probeSource != graphic.bitmap().cacheKey()) {
        m_probeCopy = TABitmap(graphic.bitmap()).image();
        m_probeSource = graphic.bitmap().cacheKey();
    }
    const TABitmap probe(m_probeCopy);
    // One pixel feeds two members: the raw key goes to m_transparentColorV, its converted colour
    // value to m_transparentColor and the field.
    const quint32 key = probe.GetPixelKey(pixel->x(), pixel->y());
    setTransparentColour(colourValueFromKey(key));
    m_transparentColorV = qint32(key);
}

// Ends the probing and hands the colour to the graphic. Until then mouse moves have changed only
// the members and the field.
void TForm1::SondeActiveClick() {
    m_sonde->setChecked(false);
    m_image1->picture().setTransparentColor(colourFromValue(m_transparentColor).rgb());
    PagesChanged();
}

// m_picRelativeSize is tested because this can run before that control exists. StyleSwitchClick
// calls this again, as the filter depends on both pages.
void TForm1::adjustWatermarkSizeClick() {
    const bool on = m_adjustWatermarkSize->isChecked();
    m_proportionalWatermark->setEnabled(on);
    m_notProportionalWatermark->setEnabled(on);
    // The filter also resizes a graphic whose width follows the picture.
    m_stretchfilter->setEnabled(on || (m_picRelativeSize && m_picRelativeSize->isChecked()));
}

void TForm1::StretchfilterChange() {
    if (m_stretchfilter->currentIndex() == 0)
        m_stretchfilter->setEditText(m_stretchfilter->itemText(0));
}

// --- The style page ---------------------------------------------------------------

void TForm1::StyleSwitchClick() {
    // This one test stands for the whole style page: the other style controls below are used
    // unchecked, so they must exist once this one does.
    if (!m_textRelativeSize)
        return;
    const bool relative = m_textRelativeSize->isChecked();
    // The controls are of different classes; the casts give the list one common type.
    for (QWidget* w : {static_cast<QWidget*>(m_textSizePercent),
                       static_cast<QWidget*>(m_textSizeMin), static_cast<QWidget*>(m_textSizeMax)})
        w->setEnabled(relative);
    m_picSizePercent->setEnabled(m_picRelativeSize->isChecked());
    if (m_stretchfilter)
        adjustWatermarkSizeClick();
    const bool outline = m_textOutline->isChecked();
    m_textOutlineWidth->setEnabled(outline);
    m_textOutlineColor->setEnabled(outline);
    const bool shadow = m_textShadow->isChecked();
    for (QWidget* w :
         {static_cast<QWidget*>(m_textShadowOffset), static_cast<QWidget*>(m_textShadowSoftness),
          static_cast<QWidget*>(m_textShadowColor), static_cast<QWidget*>(m_textShadowOpacity),
          static_cast<QWidget*>(m_textShadowOpacityLabel)})
        w->setEnabled(shadow);
    // Along the diagonal the text has its own angle.
    const bool diagonal = m_textDiagonal->isChecked();
    m_textDiagonalShare->setEnabled(diagonal);
    m_textAngle->setEnabled(!diagonal);
    // The gaps show their unit.
    for (auto [unit, gaps] :
         {std::pair{m_textTileGapUnit, std::pair{m_textTileGapX, m_textTileGapY}},
          std::pair{m_picTileGapUnit, std::pair{m_picTileGapX, m_picTileGapY}}}) {
        // Index 1 means per cent, any other index pixels. Only the suffix changes, not the number:
        // 10 px becomes 10 %.
        const QString suffix = unit->currentIndex() == 1 ? u(" %") : u(" px");
        gaps.first->setSuffix(suffix);
        gaps.second->setSuffix(suffix);
    }
}

void TForm1::TextShadowOpacityChange() {
    m_textShadowOpacityLabel->setText(
        u("Transparenz des Schattens ") +
        QString::number(transparencyPercent(m_textShadowOpacity->value())) + QLatin1Char('%'));
}

// The button itself stores its colour in a property, and buttonColour reads it back; the icon only
// displays it. Set one without the other and they disagree.
void TForm1::setButtonColour(QToolButton* button, int value) {
    button->setProperty("colourValue", value);
    button->setIcon(swatch(value));
}

int TForm1::buttonColour(const QToolButton* button) {
    // A button that was never given a colour yields 0.
    return button->property("colourValue").toInt();
}

void TForm1::StyleColourClick(QToolButton* button) {
    const QColor c = QColorDialog::getColor(colourFromValue(buttonColour(button)), this);
    if (!c.isValid())
        return;
    setButtonColour(button, valueFromColour(c));
    // Called by hand because a new property and icon send none of the signals that
    // watchPageChanges connects.
    PagesChanged();
}

// --- Live preview -------------------------------------------------------------------

namespace {

// The pause after the last change before the picture is composed again.
constexpr int LivePreviewPause = 400;

} // namespace

// Call this once, after the pages are complete: findChildren() sees only controls that already
// exist, and a second call would connect everything twice and create another timer.
void TForm1::watchPageChanges() {
    m_liveTimer = new QTimer(this);
    m_liveTimer->setObjectName(QStringLiteral("LivePreviewTimer"));
    m_liveTimer->setSingleShot(true);
    m_liveTimer->setInterval(LivePreviewPause);
    connect(m_liveTimer, &QTimer::timeout, this, &TForm1::LivePreviewTimer);
    // Every control of the pages, but the running number, which every insert writes.
    for (QCheckBox* w : m_pages->findChildren<QCheckBox*>())
        connect(w, &QCheckBox::toggled, this, &TForm1::PagesChanged);
    for (QRadioButton* w : m_pages->findChildren<QRadioButton*>())
        connect(w, &QRadioButton::toggled, this, &TForm1::PagesChanged);
    // Of the tool buttons only the anchors are watched here.
    for (QToolButton* w : std::as_const(m_anchors))
        connect(w, &QToolButton::toggled, this, &TForm1::PagesChanged);
    for (QComboBox* w : m_pages->findChildren<QComboBox*>())
        connect(w, &QComboBox::currentIndexChanged, this, &TForm1::PagesChanged);
    for (QSlider* w : m_pages->findChildren<QSlider*>())
        connect(w, &QSlider::valueChanged, this, &TForm1::PagesChanged);
    for (QSpinBox* w : m_pages->findChildren<QSpinBox*>())
        connect(w, &QSpinBox::valueChanged, this, &TForm1::PagesChanged);
    for (QDoubleSpinBox* w : m_pages->findChildren<QDoubleSpinBox*>())
        connect(w, &QDoubleSpinBox::valueChanged, this, &TForm1::PagesChanged);
    for (QPlainTextEdit* w : m_pages->findChildren<QPlainTextEdit*>())
        connect(w, &QPlainTextEdit::textChanged, this, &TForm1::PagesChanged);
    // This also finds the inner line edits of spin boxes and editable combo boxes, so typing there
    // counts at once. A change reported twice merely restarts the timer.
    for (QLineEdit* w : m_pages->findChildren<QLineEdit*>()) {
        // LivePreviewTimer itself writes this field at its end; if it were watched, each preview
        // would start the next one without end.
        if (w != m_lfdnrLabel)
            connect(w, &QLineEdit::textChanged, this, &TForm1::PagesChanged);
    }
}

void TForm1::LivePreviewClick() {
    // m_livePreview1 holds the state and the button copies it. Switching on starts the pause;
    // switching off drops a preview still waiting, which needs the timer from watchPageChanges.
    m_liveButton->setChecked(m_livePreview1->isChecked());
    if (m_livePreview1->isChecked())
        PagesChanged();
    else
        m_liveTimer->stop();
}

void TForm1::PagesChanged() {
    // Loading settings or a configuration sets many controls at once; those changes must not start
    // a preview.
    if (!m_liveTimer || !m_livePreview1->isChecked() || !m_settingsLoaded || m_loadingConfiguration)
        return;
    // Starting a running timer begins its pause anew: changes at 0, 200 and 300 ms give one
    // preview, at 700 ms.
    m_liveTimer->start();
}

void TForm1::LivePreviewTimer() {
    TForm2* preview = m_windows.preview;
    if (!m_livePreview1->isChecked() || !preview || m_workingPicture.path().isEmpty() ||
        m_batchRunning || !m_createWatermark1->isEnabled())
        return;
    // A composition under way (its tiling lets messages through) gets its turn first.
    if (isComposing()) {
        m_liveTimer->start();
        return;
    }
    // Composing on a picture whose file is gone would stack the watermarks.
    if (!QFileInfo(m_workingPicture.path()).isFile()) {
        m_livePreview1->setChecked(false);
        LivePreviewClick();
        showInformation(this,
                        u("Bilddatei kann nicht geladen werden, denn sie existiert nicht mehr!"));
        return;
    }
    if (!preview->isVisible())
        preview->show();
    composePreview();
}

void TForm1::composePreview() {
    if (!m_windows.preview || m_workingPicture.path().isEmpty() || m_batchRunning || isComposing())
        return;
    // The same insert as "Einfügen", but a preview: it shows no busy message, saves
    // nothing and leaves the running number where it was.
    const qint32 number = m_lfdnr;
    ComposeHooks hooks = composeHooks();
    hooks.autoSave = nullptr;
    // It shows what "Einfügen" would give: without the page's invitation graphic.
    tellGraphicLeftOut();
    try {
        composeWorkingPicture(hooks);
    } catch (const std::exception& e) {
        setRunningNumber(number);
        // One message, not one for every change that follows.
        m_livePreview1->setChecked(false);
        LivePreviewClick();
        showException(this, e);
        return;
    }
    setRunningNumber(number);
}
