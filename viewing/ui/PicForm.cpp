/*
 * Runs the preview window: shows the working picture fitted or zoomed, steps through the pictures
 * of its folder, lets a watermark be dragged and feeds the metadata and histogram windows. The fit
 * button, window size and picture changes meet in ApplyFitOrZoom, while the slider goes straight
 * to zoomStep. A step opens the file through the working picture, then BuildFolderList finds its
 * place and RefreshPreviewState updates panels and companion windows. The main window is reached
 * through m_host, which may be null and is tested before use.
 */
#include "viewing/ui/PicForm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/Error.h"
#include "core/FileFind.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/ImageMetadata.h"
#include "picturefiles/PictureFormats.h"
#include "picturefiles/PictureLoader.h"
#include "settings/ui/WindowGeometry.h"
#include "viewing/Histogram.h"
#include "viewing/ui/HistogrammMain.h"
#include "viewing/ui/MetaInfoMain.h"
#include "viewing/ui/MyImage.h"

namespace {

const char* const CoversMainWindowQuestion =
    "Das Vorschaufenster verdeckt das Hauptfenster, soll die Einstellung \"immer im "
    "Vordergrund\" aktiviert werden?";

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The order of the folder list. Sorting in listFolder and the binary search in BuildFolderList
// must both use it, or the search would look in the wrong half.
bool lessWithoutCase(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The folder's modification time in nanoseconds, -1 when it cannot be read. Adding,
// removing or renaming an entry changes it.
qint64 folderStamp(const QString& folder) {
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    // Whole seconds alone would make two changes within the same second look like one. 5 seconds
    // and 20 nanoseconds give 5000000020.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Tessarin - Vorschaufenster"));
    // Pictures and configuration files dropped here open as in the main window.
    setAcceptDrops(true);
    resize(440, 570);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    // Both bars stay where they are; without handles their controls have the room.
    toolBar->setMovable(false);

    m_fit = new QToolButton(toolBar);
    m_fit->setObjectName(QStringLiteral("ToolButton1"));
    m_fit->setText(QStringLiteral("Anpassen"));
    m_fit->setToolTip(u("Bild an Fenstergröße anpassen"));
    m_fit->setCheckable(true);
    toolBar->addWidget(m_fit);

    m_zoom = new QSlider(Qt::Horizontal, toolBar);
    m_zoom->setObjectName(QStringLiteral("zoom"));
    m_zoom->setToolTip(QStringLiteral("Einstellung des Zoomfaktors"));
    m_zoom->setRange(3, 250);
    m_zoom->setSingleStep(1);
    m_zoom->setTickPosition(QSlider::TicksBelow);
    m_zoom->setValue(20);
    // Long enough to set a factor from 3 to 250 % by hand.
    m_zoom->setMinimumWidth(ZoomSliderWidth);
    toolBar->addWidget(m_zoom);

    // The panels keep room for their widest texts, so the bars do not jump.
    const QFontMetrics metrics(font());
    m_percent = new QLabel(toolBar);
    m_percent->setObjectName(QStringLiteral("Percent"));
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("250%")) + 12);
    toolBar->addWidget(m_percent);

    auto* toolBar2 = new QToolBar(this);
    toolBar2->setObjectName(QStringLiteral("ToolBar2"));
    toolBar2->setMovable(false);
    auto* meta = new QToolButton(toolBar2);
    meta->setObjectName(QStringLiteral("MetaInfoButton"));
    meta->setText(QStringLiteral("Metadaten"));
    meta->setToolTip(u("Fenster mit Bild-Metadaten öffnen"));
    meta->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(248, 7, 73);"));
    toolBar2->addWidget(meta);
    auto* histogram = new QToolButton(toolBar2);
    histogram->setObjectName(QStringLiteral("HistogramButton"));
    histogram->setText(QStringLiteral("Histogramm"));
    histogram->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(0, 128, 0);"));
    toolBar2->addWidget(histogram);
    m_previous = new QToolButton(toolBar2);
    m_previous->setObjectName(QStringLiteral("PreviousButton"));
    m_previous->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    m_previous->setToolTip(QStringLiteral("zeige vorhergehendes Bild im Verzeichnis"));
    // Off until there is something to step through; BuildFolderList and UseGivenList switch both
    // arrows on.
    m_previous->setEnabled(false);
    toolBar2->addWidget(m_previous);
    m_fileCount = new QLabel(QStringLiteral("0/0"), toolBar2);
    m_fileCount->setObjectName(QStringLiteral("FileCount"));
    m_fileCount->setAlignment(Qt::AlignCenter);
    m_fileCount->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("888/888")) + 12);
    toolBar2->addWidget(m_fileCount);
    m_next = new QToolButton(toolBar2);
    m_next->setObjectName(QStringLiteral("NextButton"));
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    m_next->setToolTip(u("zeige nächstes Bild im Verzeichnis"));
    m_next->setEnabled(false);
    toolBar2->addWidget(m_next);

    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName(QStringLiteral("ScrollBox1"));
    // Without a frame the box's size is the area the zoom step centres in.
    m_scrollBox->setFrameShape(QFrame::NoFrame);
    m_scrollBox->setAlignment(Qt::AlignCenter);
    m_image1 = new TMyImage;
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setCenter(true);
    m_image1->setStretch(true);
    m_image1->setIncrementalDisplay(true);
    // The scroll area now owns the control. Its widgetResizable flag decides later whether the box
    // or zoomStep sets the control's size.
    m_scrollBox->setWidget(m_image1);
    // Mouse events on the picture pass through eventFilter first, which turns them into watermark
    // drags.
    m_image1->installEventFilter(this);
    // A child of the control, so its geometry is in the control's coordinates, the ones widgetRect
    // returns.
    m_dragBand = new QRubberBand(QRubberBand::Rectangle, m_image1);
    m_dragBand->setObjectName(QStringLiteral("WatermarkDragBand"));

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(false);
    m_sizePanel = new QLabel(statusBar);
    m_sizePanel->setObjectName(QStringLiteral("SizePanel"));
    m_sizePanel->setFixedWidth(80);
    m_sizePanel->setAlignment(Qt::AlignCenter);
    statusBar->addWidget(m_sizePanel);
    m_pathPanel = new QLabel(statusBar);
    m_pathPanel->setObjectName(QStringLiteral("PathPanel"));
    statusBar->addWidget(m_pathPanel, 1);
    m_savedPanel = new QLabel(statusBar);
    m_savedPanel->setObjectName(QStringLiteral("SavedPanel"));
    // showSavedFile puts a folder link into this panel; it takes rich text and the link flags to
    // make it work.
    m_savedPanel->setTextFormat(Qt::RichText);
    m_savedPanel->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
    // A long folder must not widen the window: the full path is in the hint.
    m_savedPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(m_savedPanel, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    statusBar->addWidget(m_savedPanel, 2);

    auto* bars = new QHBoxLayout;
    // Kept for showEvent, which asks this row how wide the window has to be.
    m_bars = bars;
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    bars->addWidget(toolBar);
    bars->addWidget(toolBar2);
    bars->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bars);
    layout->addWidget(m_scrollBox, 1);
    layout->addWidget(statusBar);

    // Connected once the widgets exist. The slider's first value was set before the percent label
    // was created, and zoomStep writes into that label.
    connect(m_fit, &QToolButton::toggled, this, &TForm2::ApplyFitOrZoom);
    connect(m_zoom, &QSlider::valueChanged, this, &TForm2::zoomStep);
    connect(meta, &QToolButton::clicked, this, &TForm2::MetaInfoClick);
    connect(histogram, &QToolButton::clicked, this, &TForm2::HistogramClick);
    connect(m_previous, &QToolButton::clicked, this, &TForm2::PreviousClick);
    connect(m_next, &QToolButton::clicked, this, &TForm2::NextClick);

    // Top right corner of the screen; the configuration moves it later.
    if (const QScreen* s = screen()) {
        const QRect area = s->geometry();
        // On a screen 1920 pixels wide that starts at 0, the 440-pixel window lands at x = 1475,
        // leaving 5 pixels at the right edge.
        move(area.x() + area.width() - width() - 5, area.y() + 5);
    }
    // Writes the first percent text, as no signal has done so yet.
    zoomStep();
    // Null stands for the window's own working picture, so from here on m_picture points to a
    // picture.
    setWorkingPicture(nullptr);
}

TForm2::~TForm2() {
    // The control goes after the window's own working picture.
    m_image1->showPicture(nullptr);
}

void TForm2::setWorkingPicture(tessarin::WorkingPicture* picture) {
    if (!picture)
        picture = &m_ownPicture;
    if (picture == m_picture)
        return;
    // The former picture's signals are cut first; otherwise its changes would go on repainting and
    // refitting a control that no longer shows it.
    disconnect(m_bitmapWatch);
    disconnect(m_changeWatch);
    m_picture = picture;
    m_image1->showPicture(&picture->picture());
    // The control hears only from its own picture, so this signal takes over the call to
    // PictureChanged for the working picture.
    m_bitmapWatch = connect(picture, &tessarin::WorkingPicture::bitmapChanged, m_image1,
                            &TMyImage::PictureChanged);
    // The control follows the size of whatever bitmap the working picture holds now.
    m_changeWatch =
        connect(picture, &tessarin::WorkingPicture::changed, this, &TForm2::ApplyFitOrZoom);
}

void TForm2::setCompanionWindows(TMetaInfoForm* metaInfo, THistogrammForm* histogram) {
    m_metaInfo = metaInfo;
    m_histogram = histogram;
    // UniqueConnection keeps a second call with the same window from connecting twice, which would
    // draw the histogram twice for one choice.
    if (m_histogram)
        connect(m_histogram, &THistogrammForm::channelChanged, this,
                &TForm2::refreshCompanionWindows, Qt::UniqueConnection);
    if (m_metaInfo) {
        // The metadata window may outlive this one at the end of the program.
        const QPointer<TForm2> self(this);
        // m_picture is read when the source is asked, not copied now, so a later setWorkingPicture
        // needs no new source. Once this window is gone, self is null and the viewer shows no
        // data.
        m_metaInfo->setMetadataSource([self]() -> const tessarin::ImageMetadata* {
            return self ? self->m_picture->metadata() : nullptr;
        });
        m_metaInfo->setPathSource(
            [self]() { return self && self->m_picture ? self->m_picture->path() : QString(); });
    }
}

QVariant TForm2::value(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::PreviewWindow) {
        // key.key is a C string, so == would compare addresses instead of text. A key that is
        // neither of these two may still be a position or size key, which the geometry helper
        // decides.
        if (!std::strcmp(key.key, "strech"))
            return m_fit->isChecked();
        if (!std::strcmp(key.key, "zoomfaktor"))
            return m_zoom->value();
        QVariant geometry = tessarin::windowGeometryValue(this, key);
        if (geometry.isValid())
            return geometry;
    }
    throw std::logic_error(std::string("preview window does not hold the setting ") + key.key);
}

void TForm2::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    if (key.owner == tessarin::SettingOwner::PreviewWindow) {
        // Both controls re-apply fit or zoom when their value changes.
        if (!std::strcmp(key.key, "strech")) {
            m_fit->setChecked(value.toBool());
            return;
        }
        if (!std::strcmp(key.key, "zoomfaktor")) {
            // The slider keeps the value inside its range, as the settings rules ask.
            m_zoom->setValue(value.toInt());
            return;
        }
        if (tessarin::applyWindowGeometryValue(this, key, value))
            return;
    }
    throw std::logic_error(std::string("preview window does not hold the setting ") + key.key);
}

// --- Fit and zoom -------------------------------------------------------------

void TForm2::ApplyFitOrZoom() {
    if (m_fit->isChecked()) {
        // Without scroll bars the whole box is there for the picture to be fitted into.
        m_scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The box now sizes the control, and Proportional keeps the picture's shape inside it: a
        // 400 x 200 picture in a 300 x 300 box is drawn 300 x 150.
        m_scrollBox->setWidgetResizable(true);
        m_image1->setProportional(true);
        m_zoom->setEnabled(false);
        m_percent->setEnabled(false);
    } else {
        // Must be off before zoomStep runs, since a resizable box would overrule the size set
        // there.
        m_scrollBox->setWidgetResizable(false);
        // zoomStep scales both sides by the same factor, so stretching to the control already
        // keeps the shape.
        m_image1->setProportional(false);
        m_zoom->setEnabled(true);
        zoomStep();
        m_percent->setEnabled(true);
    }
}

void TForm2::zoomStep() {
    const int p = m_zoom->value();
    m_percent->setText(QString::number(p) + QLatin1Char('%'));
    // While fitted the control fills the box; the factor waits for the switch to go up.
    if (m_fit->isChecked())
        return;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const int h = int(std::nearbyint(p * (m_image1->picture().height() / 100.0)));
    // At 20 % a 1000 x 750 picture becomes 200 x 150. At 5 % a side of 50 pixels gives 2.5, which
    // becomes 2.
    const int w = int(std::nearbyint(p * (m_image1->picture().width() / 100.0)));
    m_image1->resize(w, h);
    m_image1->setCenter(true);
    // The free margin above the picture. In a box 500 high, a height of 498 leaves 1 and the bar
    // stays off; 499 leaves 0 after the integer division and the bar comes on.
    const int dy = (m_scrollBox->height() - h) / 2;
    m_scrollBox->setVerticalScrollBarPolicy(dy < 1 ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
    const int dx = (m_scrollBox->width() - w) / 2;
    m_scrollBox->setHorizontalScrollBarPolicy(dx < 1 ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAlwaysOff);
}

// --- Folder list and stepping -----------------------------------------------

bool TForm2::isListedPicture(const QString& name) {
    // Every format the program reads; a name that begins with the type text is no picture.
    const QString upper = tessarin::asciiUpper(name);
    for (const tessarin::PictureFormat& format : tessarin::pictureFormats())
        for (const char* text : format.pathTexts)
            if (text && upper.indexOf(QLatin1String(text)) >= 1)
                return true;
    return false;
}

void TForm2::listFolder(const QString& folder) {
    // Gathered apart and moved over at the end, so a search that throws leaves the former list
    // whole and events handled meanwhile do not see half a list.
    QStringList found;
    tessarin::TFileSearch search;
    search.RecurseSubFolders = false;
    search.SearchFile = folder.endsWith(QLatin1Char('/')) ? folder + QStringLiteral("*.*")
                                                          : folder + QStringLiteral("/*.*");
    // A folder is never a picture, whatever its name says.
    search.OnFileFind = [&found](tessarin::TFileSearch&, const QString& path,
                                 const tessarin::TFileInfo& info) {
        if (!info.isFolder && isListedPicture(info.name))
            found << path + info.name;
    };
    // Keeps the program responsive in a large folder, but also lets clicks arrive in the middle of
    // the listing; m_listing is what makes stepTo ignore them.
    search.OnProcessMessages = [] { QCoreApplication::processEvents(); };
    m_listing = true;
    try {
        search.Search();
    } catch (...) {
        // The flag has to fall on this path too, or stepTo would refuse every later click.
        m_listing = false;
        throw;
    }
    m_listing = false;
    std::stable_sort(found.begin(), found.end(), lessWithoutCase);
    m_folderList = std::move(found);
}

void TForm2::BuildFolderList(const QString& path) {
    if (path.isEmpty()) {
        // No picture yet: nothing to list and nothing to step to.
        m_folderList.clear();
        m_listedFolder.clear();
        m_index = 0;
        m_fileCount->setText(QStringLiteral("0/0"));
        m_previous->setEnabled(false);
        m_next->setEnabled(false);
        return;
    }
    // The arrows stay enabled at both ends of the list; PreviousClick and NextClick test the
    // bounds themselves.
    m_previous->setEnabled(true);
    m_next->setEnabled(true);

    const QFileInfo info(path);
    if (m_givenList) {
        // A given list keeps the order it came in, so the place is found by comparing whole paths
        // and not by binary search. Its entries must be clean absolute paths to match.
        const qsizetype at = m_folderList.indexOf(QDir::cleanPath(info.absoluteFilePath()));
        if (at >= 0) {
            m_index = int(at);
            showPlace();
            return;
        }
        // Another picture: its folder is listed again.
        m_givenList = false;
        m_listedFolder.clear();
    }
    const QString folder = info.absolutePath();
    const qint64 stamp = folderStamp(folder);
    // The disk is read again for another folder, a changed stamp or a folder whose stamp cannot be
    // read. Stepping inside an unchanged folder costs one stat and a search in memory.
    if (stamp < 0 || folder != m_listedFolder || stamp != m_listedStamp) {
        listFolder(folder);
        // Stored after the listing, so one that throws does not count as done. The stamp was taken
        // before it, so an entry added while listing shows up as a change the next time.
        m_listedFolder = folder;
        m_listedStamp = stamp;
    }
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    // Finds the first entry not ordered before the path. For b.jpg in a folder with a.jpg, b.jpg
    // and c.jpg the index is 1, which showPlace writes as 2/3.
    const auto at =
        std::lower_bound(m_folderList.cbegin(), m_folderList.cend(), absolute, lessWithoutCase);
    m_index = int(at - m_folderList.cbegin());
    showPlace();
}

void TForm2::showPlace() {
    m_fileCount->setText(QString::number(m_index + 1) + QLatin1Char('/') +
                         QString::number(m_folderList.size()));
}

void TForm2::UseGivenList(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    m_folderList = paths;
    m_givenList = true;
    // The list no longer mirrors a folder; with no folder name kept, a later return to folder
    // listing reads the disk.
    m_listedFolder.clear();
    m_listedStamp = -1;
    m_index = 0;
    m_previous->setEnabled(true);
    m_next->setEnabled(true);
    showPlace();
}

void TForm2::dragEnterEvent(QDragEnterEvent* event) {
    // One local file is enough to accept the drag, as dropEvent leaves the other links out.
    // Without a host nobody could open the files, so the drag is not accepted.
    if (m_host && event->mimeData() && event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
}

void TForm2::dropEvent(QDropEvent* event) {
    if (!m_host || !event->mimeData())
        return;
    QStringList files;
    // The paths get the clean absolute form that BuildFolderList looks for in a given list.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has ended, so the drag's source does not wait for message boxes.
    QTimer::singleShot(0, this, [host = m_host, files] { host->openDroppedFiles(files); });
}

void TForm2::PreviousClick() {
    // closeEvent empties the list but leaves m_index, so the upper bound is tested too before
    // stepTo reads the entry.
    if (m_index > 0 && m_index - 1 < m_folderList.size())
        stepTo(m_index - 1);
}

void TForm2::NextClick() {
    // The size is signed: for an empty list the right side is -1 and nothing happens.
    if (m_index < m_folderList.size() - 1)
        stepTo(m_index + 1);
}

void TForm2::stepTo(int index) {
    // A click that arrives while the folder is being read waits for the next one.
    if (m_listing)
        return;
    // A copy, not a reference: BuildFolderList may replace the list while the path is still in
    // use.
    const QString path = m_folderList.at(index);
    // A failed step leaves the working picture as it was (WorkingPicture::open); a step
    // that loads fits or zooms the new bitmap as every change does.
    try {
        // A picture that cannot be read comes back as false, other failures as exceptions. Each of
        // these paths returns before m_index moves, so the counter still names the picture on
        // display.
        if (!m_picture->open(path, &programBusyMessage())) {
            tessarin::showInformation(this, tessarin::unreadablePictureText());
            return;
        }
    } catch (const tessarin::Error& e) {
        tessarin::showError(this, tessarin::pictureLoadFailedText(path, e.text()));
        return;
    } catch (const std::exception& e) {
        tessarin::showException(this, e);
        return;
    }
    // The place is looked up from the path again instead of taking over index, because a changed
    // folder is listed anew and its numbers may have shifted.
    BuildFolderList(path);
    RefreshPreviewState();
}

QPoint TForm2::picturePoint(const QPoint& widgetPoint) const {
    const QRect dest = m_image1->destRect();
    const QSize picture = m_image1->picture().size();
    // Nothing is drawn, and the divisions below would have a zero divisor.
    if (dest.isEmpty() || picture.isEmpty())
        return QPoint();
    // With the picture drawn from x = 10 at a width of 200 and really 1000 wide, the control's x =
    // 60 is picture column 250. floor keeps a point just outside the left edge outside: -0.5
    // becomes -1, where a plain cast would give 0.
    return QPoint(
        int(std::floor(double(widgetPoint.x() - dest.x()) * picture.width() / dest.width())),
        int(std::floor(double(widgetPoint.y() - dest.y()) * picture.height() / dest.height())));
}

QRect TForm2::widgetRect(const QRect& pictureRect) const {
    const QRect dest = m_image1->destRect();
    const QSize picture = m_image1->picture().size();
    if (dest.isEmpty() || picture.isEmpty())
        return QRect();
    const double sx = double(dest.width()) / picture.width();
    const double sy = double(dest.height()) / picture.height();
    // At least one pixel each way, so the band of a small area stays visible: 3 pixels shown at 10
    // % would round to 0.
    return QRect(dest.x() + int(std::lround(pictureRect.x() * sx)),
                 dest.y() + int(std::lround(pictureRect.y() * sy)),
                 std::max(1, int(std::lround(pictureRect.width() * sx))),
                 std::max(1, int(std::lround(pictureRect.height() * sy))));
}

// Turns mouse events on the picture into a watermark drag: a left press inside an area starts it,
// moves shift it and the release ends it. True keeps the event from the control, false lets it go
// on.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_image1 || !m_host)
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The drag is worked out in picture pixels, so it gives the same kind of result at any zoom;
    // only the band is converted back to the control's coordinates.
    const QPoint at = picturePoint(mouse->position().toPoint());
    const QSize picture = m_image1->picture().size();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The text lies over the graphic where both were drawn.
        for (bool graphic : {false, true}) {
            const QRect area = m_host->watermarkArea(graphic);
            if (area.contains(at)) {
                // Later positions are computed from this starting point and area, not from the
                // previous move, so rounding errors do not add up along the way.
                m_drag = {true, graphic, at, area};
                m_dragBand->setGeometry(widgetRect(area));
                m_dragBand->show();
                m_image1->setCursor(Qt::ClosedHandCursor);
                return true;
            }
        }
        return false;
    }
    if (!m_drag.active)
        return false;
    // Kept on the picture: an area dragged off it would give margins it cannot have.
    QRect moved = m_drag.area.translated(at - m_drag.start);
    // In a picture 1000 wide, an area 200 wide dragged to 900 stops at 800. For an area wider than
    // the picture the limit would be negative; it is raised to 0, since clamp needs an upper bound
    // not below the lower one.
    moved.moveLeft(std::clamp(moved.left(), 0, std::max(0, picture.width() - moved.width())));
    moved.moveTop(std::clamp(moved.top(), 0, std::max(0, picture.height() - moved.height())));
    m_dragBand->setGeometry(widgetRect(moved));
    const bool finished = type == QEvent::MouseButtonRelease;
    if (finished) {
        // Ended before the host hears of the release, so whatever the host does then meets a
        // window that is no longer dragging.
        m_drag.active = false;
        m_dragBand->hide();
        m_image1->unsetCursor();
    }
    // Reported on each move as well as on the release; finished tells the host which of the two it
    // is.
    m_host->watermarkDragged(m_drag.graphic, moved, picture, finished);
    return true;
}

// The three texts go into a single arg call, which fills the places in one pass, so a file name
// that contains %2 is shown as it is.
void TForm2::showSavedFile(const QString& path) {
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    // Names come from the file system: shown as text, never as markup.
    m_savedPanel->setText(
        u("Gespeichert: <b>%1</b> in %2 – <a href=\"%3\">Ordner öffnen</a>")
            .arg(file.fileName().toHtmlEscaped(), QDir::toNativeSeparators(folder).toHtmlEscaped(),
                 QString::fromUtf8(QUrl::fromLocalFile(folder).toEncoded()).toHtmlEscaped()));
    m_savedPanel->setToolTip(QDir::toNativeSeparators(file.absoluteFilePath()));
    // Remembers which picture the note belongs to; RefreshPreviewState removes it once another one
    // is open.
    m_savedSource = m_picture->path();
}

// --- Window events ------------------------------------------------------------

void TForm2::RefreshPreviewState() {
    const QString& path = m_picture->path();
    // The commands need both a bitmap and a file behind it.
    if (m_host && !m_image1->picture().isEmpty() && !path.isEmpty())
        m_host->enablePictureCommands();
    if (m_host)
        m_host->setPreviewCloseEnabled(true);
    const QSize size = m_image1->picture().size();
    if (size.width() > 0)
        m_sizePanel->setText(QLatin1Char('(') + QString::number(size.width()) + QLatin1Char('x') +
                             QString::number(size.height()) + QLatin1Char(')'));
    m_pathPanel->setText(path.isEmpty() ? QStringLiteral("Keine Bilddatei geladen") : path);
    // This also runs whenever the window becomes active, so the note about the saved file has to
    // stay while the path is the same.
    if (path != m_savedSource) {
        m_savedPanel->clear();
        m_savedPanel->setToolTip(QString());
        m_savedSource.clear();
    }
    refreshCompanionWindows();
}

// Serves a refreshed picture as well as a new channel choice in the histogram window.
void TForm2::refreshCompanionWindows() {
    // The grid follows the picture even while its window is hidden, so it is right the
    // moment it is shown; the histogram costs a pass over every pixel and is drawn only
    // while someone can see it.
    if (m_metaInfo)
        m_metaInfo->FillMetadataGrid(m_picture->metadata());
    if (m_histogram && m_histogram->isVisible())
        tessarin::DrawHistogram(m_image1->picture(), m_histogram->image()->picture(),
                                m_histogram->channel());
}

void TForm2::MetaInfoClick() {
    if (!m_metaInfo)
        return;
    // Showing it runs the viewer's showEvent, which asks the source given in setCompanionWindows
    // for the metadata.
    m_metaInfo->show();
    // Already open behind other windows: bring it forward, as the click asks to see it.
    m_metaInfo->raise();
}

void TForm2::HistogramClick() {
    if (!m_histogram)
        return;
    tessarin::DrawHistogram(m_image1->picture(), m_histogram->image()->picture());
    m_histogram->show();
    m_histogram->raise();
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored by the window system keeps its place and its folder list.
    if (event->spontaneous())
        return;
    // Every control of the tool bars on screen: a width too small for them (the
    // configuration's, or the default on a large font) grows to fit.
    const int needed = m_bars->sizeHint().width();
    if (width() < needed)
        resize(needed, height());
    // Placed once the width is settled, so the position is worked out for the size that will be on
    // screen.
    tessarin::placeForShowing(this);
    if (m_host)
        m_host->setPreviewMarked(true);
    ApplyFitOrZoom();
    // With no folder name kept, BuildFolderList reads the folder on each opening even if its stamp
    // has not changed.
    m_folderList.clear();
    m_listedFolder.clear();
    BuildFolderList(m_picture->path());
}

void TForm2::closeEvent(QCloseEvent* event) {
    if (m_host) {
        m_host->setPreviewCloseEnabled(false);
        m_host->setPreviewMarked(false);
    }
    m_folderList.clear();
    m_listedFolder.clear();
    QWidget::closeEvent(event);
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While zoomed, the control keeps its size and the new margins decide again which scroll bars
    // are needed.
    ApplyFitOrZoom();
    askForAlwaysOnTop();
}

void TForm2::askForAlwaysOnTop() {
    // Further resizes can arrive while the question is open; m_asking keeps them from opening a
    // second one.
    if (!m_host || !isVisible() || m_asking || m_host->alwaysOnTop())
        return;
    const QScreen* s = screen();
    if (!s)
        return;
    const QSize area = s->geometry().size();
    const QSize host = m_host->hostWindowSize();
    // Only sizes count here, not where the windows stand. On a 1920 x 1080 screen with an 800 x
    // 600 main window, the question comes once the preview is at least 1120 wide and 480 high.
    if (width() < area.width() - host.width() || height() < area.height() - host.height())
        return;
    m_asking = true;
    const bool yes = tessarin::askQuestion(this, u(CoversMainWindowQuestion));
    m_asking = false;
    if (yes)
        m_host->setAlwaysOnTop(true);
}

void TForm2::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event also arrives when the window loses activation; the second test limits the refresh
    // to gaining it, when the picture may have been changed from another window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RefreshPreviewState();
}
