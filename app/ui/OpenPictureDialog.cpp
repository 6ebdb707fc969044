/*
 * Lets the user pick one existing picture file and look at it before opening it. Each change of
 * the highlighted entry sends its path through readPreviewPicture, and the result decides the
 * caption, what the pane paints and whether the magnifier button is enabled. The decoded image is
 * kept apart from what the pane shows, so the button can open it in the larger window without
 * reading the file again. While the dialog is hidden the file system model does not watch folders,
 * and that same option tells showEvent that the folder has to be listed anew.
 */
#include "app/ui/OpenPictureDialog.h"

#include <algorithm>
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/FileDialogs.h"
#include "core/BusyMessage.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"
#include "picturefiles/PictureLoader.h"
#include "settings/ui/WindowGeometry.h"

namespace tessarin {

namespace {

constexpr int PaneWidth = 160;
constexpr int PaneBorder = 2;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

QImage readPreviewPicture(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QImage();
    QImageReader reader(path);
    // An orientation stored in the file is not applied, so the caption gives the width and height
    // of the pixels as stored.
    reader.setAutoTransform(false);
    QImage picture = reader.read();
    if (!picture.isNull())
        return picture;
    try {
        // The loader would show and close its own busy message; the dialog is no
        // long operation.
        BusyMessage& busy = programBusyMessage();
        // The hold lives until the try block is left, by return or by exception, so it covers the
        // whole load.
        const BusyMessageHold hold(busy);
        Picture loaded;
        QString format;
        std::unique_ptr<ImageMetadata> thrownAway;
        // A refusal by the loader and a std::exception end alike in the null image below.
        if (LoadPicture(path, loaded, format, thrownAway, &busy))
            return loaded.bitmap();
    } catch (const std::exception&) {
        // A damaged file is simply not previewed.
    }
    return QImage();
}

QImage previewPlaceholder() {
    // A grey card with a red cross: "this file has no picture to show".
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    // A 1-pixel outline reaches one pixel beyond the given width and height, so 31 covers columns
    // and rows 0 to 31 of the 32 x 32 image.
    painter.drawRect(0, 0, 31, 31);
    painter.setPen(QPen(QColor(200, 0, 0), 3));
    painter.drawLine(8, 8, 23, 23);
    painter.drawLine(23, 8, 8, 23);
    return image;
}

namespace {

// A magnifying glass, drawn rather than shipped.
QIcon magnifierIcon() {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents; without the fill the corners around the glass could
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    painter.setBrush(QColor(200, 225, 255));
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    painter.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(14, 14));
    return QIcon(pixmap);
}

} // namespace

// --- PicturePane ---------------------------------------------------------------

PicturePane::PicturePane(QWidget* parent) : QWidget(parent) {
    setMinimumSize(PaneWidth, PaneWidth);
}

void PicturePane::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

// Small pictures are enlarged as well as large ones reduced. Example: 400x200 in a 160x160 area
// with border 2 leaves 156x156 at (2, 2); the picture becomes 156x78 and starts at x = 2, y = 2 +
// (156 - 78) / 2 = 41. An empty picture, or an area used up by the border, gives a null rectangle.
QRect PicturePane::fittedArea(QSize picture, QRect area, int border) {
    const QRect inner = area.adjusted(border, border, -border, -border);
    if (picture.isEmpty() || inner.isEmpty())
        return QRect();
    const QSize size = picture.scaled(inner.size(), Qt::KeepAspectRatio);
    return QRect(inner.x() + (inner.width() - size.width()) / 2,
                 inner.y() + (inner.height() - size.height()) / 2, size.width(), size.height());
}

void PicturePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("(keines)"));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedArea(m_picture.size(), rect(), PaneBorder), m_picture);
}

// --- PicturePreviewWindow ---------------------------------------------------------

PicturePreviewWindow::PicturePreviewWindow(QWidget* parent)
    : QDialog(parent, Qt::Tool), m_pane(new PicturePane(this)) {
    setObjectName(QStringLiteral("PicturePreviewWindow"));
    setWindowTitle(u("Bildvorschau"));
    setSizeGripEnabled(true);
    // Lifts the pane's own minimum of 160 pixels, which would keep the window from shrinking to a
    // small picture: 32x32 asks for only 42x42.
    m_pane->setMinimumSize(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Border, Border, Border, Border);
    layout->addWidget(m_pane);
}

// Each side is capped on its own, so the window need not have the picture's proportions; the pane
// centres the picture in what is left. Example: 3000x2000 on 1920x1080 gives min(3010, 1440) by
// min(2010, 810), that is 1440x810.
QSize PicturePreviewWindow::windowSize(QSize picture, QSize screen) {
    return QSize(std::min(picture.width() + 2 * Border, screen.width() * 3 / 4),
                 std::min(picture.height() + 2 * Border, screen.height() * 3 / 4));
}

void PicturePreviewWindow::showPicture(const QImage& picture) {
    m_pane->setPicture(picture);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize(1024, 768);
    // Every call sizes the window anew, also when it is already open and the user has resized it.
    resize(windowSize(picture.size(), available));
    show();
    // show() does nothing for a window already visible; these two calls bring it forward when the
    // button is pressed again.
    raise();
    activateWindow();
}

// --- TOpenPictureDialog ----------------------------------------------------------

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent)
    : QFileDialog(parent, u("Bilddatei auswählen")), m_placeholder(previewPlaceholder()) {
    setObjectName(QStringLiteral("OpenPictureDialog"));
    // The preview pane needs the program's own dialog; it is also the same on every
    // desktop.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    // Renaming, deleting and creating folders stay possible inside the dialog.
    setOption(QFileDialog::ReadOnly, false);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setSizeGripEnabled(true);
    // Each description names its patterns itself; the last parentheses are the patterns
    // the dialog filters by.
    setNameFilters(pictureDialogFilters(false));

    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("PreviewPanel"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(4, 0, 0, 0);
    auto* top = new QHBoxLayout;
    m_caption = new QLabel(pane);
    m_caption->setObjectName(QStringLiteral("PreviewCaption"));
    top->addWidget(m_caption, 1);
    m_previewButton = new QToolButton(pane);
    m_previewButton->setObjectName(QStringLiteral("PreviewButton"));
    m_previewButton->setToolTip(u("Bildvorschau"));
    m_previewButton->setAutoRaise(true);
    m_previewButton->setIcon(magnifierIcon());
    connect(m_previewButton, &QToolButton::clicked, this, &TOpenPictureDialog::PreviewClick);
    top->addWidget(m_previewButton);
    column->addLayout(top);
    m_pane = new PicturePane(pane);
    m_pane->setObjectName(QStringLiteral("PreviewPicture"));
    column->addWidget(m_pane, 1);
    // The 168 pixels less the left margin of 4 leave the picture pane 164, enough for its minimum
    // of 160. Being fixed, the column leaves any extra width of the dialog to the file list.
    pane->setFixedWidth(PaneWidth + 8);

    // The program's own dialog lays itself out in a grid; the pane takes a column of
    // its own to the right of it.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);

    m_previewWindow = new PicturePreviewWindow(this);
    connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::showPreviewOf);
    // Sets the empty state: caption, blank pane, disabled button. It needs all three widgets, so
    // it must come after they are created.
    showPreviewOf(QString());
    // Not on screen yet: nothing to watch (see showEvent).
    if (QFileSystemModel* model = findChild<QFileSystemModel*>())
        model->setOption(QFileSystemModel::DontWatchForChanges, true);
    fitFileDialogColumns(*this);
}

// Three outcomes: a readable file shows itself, an unreadable file shows the placeholder, and a
// folder or empty path shows nothing. Only the first leaves m_filePicture non-null, so the
// placeholder never reaches the preview window.
void TOpenPictureDialog::showPreviewOf(const QString& path) {
    m_filePicture = readPreviewPicture(path);
    const bool isFile = !path.isEmpty() && QFileInfo(path).isFile();
    if (!m_filePicture.isNull()) {
        m_caption->setText(
            QStringLiteral(" (%1x%2)").arg(m_filePicture.width()).arg(m_filePicture.height()));
        m_pane->setPicture(m_filePicture);
    } else {
        m_caption->setText(QStringLiteral("Bild:"));
        m_pane->setPicture(isFile ? m_placeholder : QImage());
    }
    m_previewButton->setEnabled(!m_filePicture.isNull());
}

QString TOpenPictureDialog::previewCaption() const {
    return m_caption->text();
}

// The reference is to the pane's own image, so its content changes with the next selection; copy
// it to keep it.
const QImage& TOpenPictureDialog::previewPicture() const {
    return m_pane->picture();
}

namespace {

QFileSystemModel* folderModel(QFileDialog& dialog) {
    return dialog.findChild<QFileSystemModel*>();
}

} // namespace

void TOpenPictureDialog::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as restoring a minimised window; the
    // folder is not listed again for those.
    if (QFileSystemModel* model = folderModel(*this);
        model && !event->spontaneous() &&
        model->testOption(QFileSystemModel::DontWatchForChanges)) {
        model->setOption(QFileSystemModel::DontWatchForChanges, false);
        // The model lists a folder again only when it becomes the root anew; what
        // changed in it while nobody watched shows up then.
        const QString folder = directory().absolutePath();
        // Setting the folder that is already current would change nothing, hence the detour
        // through the root. Watching is switched on beforehand, so the folder is watched from its
        // new listing on.
        setDirectory(QDir::rootPath());
        setDirectory(folder);
    }
    QFileDialog::showEvent(event);
    if (!event->spontaneous())
        tessarin::placeForShowing(this);
}

void TOpenPictureDialog::hideEvent(QHideEvent* event) {
    QFileDialog::hideEvent(event);
    // Minimising is spontaneous and leaves the watching on. Setting the option here is what makes
    // the next showEvent list the folder again.
    if (QFileSystemModel* model = folderModel(*this); model && !event->spontaneous())
        model->setOption(QFileSystemModel::DontWatchForChanges, true);
}

void TOpenPictureDialog::PreviewClick() {
    // The slot is public and can be called while the button is disabled, so it checks for a
    // picture itself.
    if (!m_filePicture.isNull())
        m_previewWindow->showPicture(m_filePicture);
}

} // namespace tessarin
