/*
 * Shows the paths found by a search as rows with tick boxes and hands the ticked choice on to a
 * start action. The rows are the only store: a row's text is the path and its check state the
 * tick, and count(), path() and isTicked() read them straight from the list widget. The list is
 * filled with addEntry(), then showList() takes the action and opens the window. Starting closes
 * the window, runs the action while the rows still exist and empties the list afterwards. Each
 * change of ticks ends in CountTicked(), which puts the new number in the caption.
 */
#include "batch/ui/VerifyFiles.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "core/Error.h"
#include "core/ui/Help.h"
#include "core/ui/MessageBoxes.h"
#include "core/ui/ProgramBusyMessage.h"
#include "picturefiles/PictureLoader.h"
#include "picturefiles/WorkingPicture.h"
#include "settings/ui/WindowGeometry.h"

TVerifyFilesForm::TVerifyFilesForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("VerifyFilesForm"));
    // No caption until a search fills the list: the caption shows its count.
    setProperty("helpContext", 17);
    resize(452, 399);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("CheckListBox1"));
    // Whole paths, however long: each row as wide as its path, and the list scrolls
    // sideways rather than cutting them (rows of one size would all take the first
    // path's width). Long lists are laid out in batches, so they show at once.
    m_list->setTextElideMode(Qt::ElideNone);
    // Marking rows is separate from ticking them: several rows can be marked with Ctrl or Shift,
    // and the context menu then changes their ticks together.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click recounts even when no tick changed, so the first click on a row already turns the
    // caption from the files found to the files ticked.
    connect(m_list, &QListWidget::itemChanged, this, [this] { CountTicked(); });
    connect(m_list, &QListWidget::itemClicked, this, [this] { CountTicked(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { ListDblClick(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is built once and reused, so its entries are enabled or disabled for the
        // present marking just before it opens. The position arrives in the viewport's coordinates
        // and has to be mapped from there, not from the list's frame.
        PopupMenuPopup();
        m_menu->popup(m_list->viewport()->mapToGlobal(at));
    });

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu1"));
    m_selectAll = m_menu->addAction(QStringLiteral("alle Dateien auswählen"), this,
                                    &TVerifyFilesForm::SelectAllClick);
    m_selectNone = m_menu->addAction(QStringLiteral("keine Datei auswählen"), this,
                                     &TVerifyFilesForm::SelectNoneClick);
    m_menu->addSeparator();
    m_selectMarked = m_menu->addAction(QStringLiteral("markierte Dateien auswählen"), this,
                                       &TVerifyFilesForm::SelectMarkedClick);
    m_unselectMarked = m_menu->addAction(QStringLiteral("markierte Dateien Auswahl entfernen"),
                                         this, &TVerifyFilesForm::UnselectMarkedClick);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(33);
    m_start = new QPushButton(QStringLiteral("&Konvertierung starten"), panel);
    m_start->setObjectName(QStringLiteral("StartButton"));
    m_cancel = new QPushButton(QStringLiteral("&Abbrechen"), panel);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_help = new QPushButton(QStringLiteral("&Hilfe"), panel);
    m_help->setObjectName(QStringLiteral("HelpButton"));
    connect(m_start, &QPushButton::clicked, this, &TVerifyFilesForm::StartClick);
    connect(m_cancel, &QPushButton::clicked, this, &TVerifyFilesForm::CancelClick);
    connect(m_help, &QPushButton::clicked, this, &TVerifyFilesForm::HelpClick);
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_help);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(panel);
}

QVariant TVerifyFilesForm::value(const tessarin::SettingKey& key) const {
    if (key.owner == tessarin::SettingOwner::VerifyWindow) {
        // An invalid QVariant means the key is no geometry key of this window; it then falls
        // through to the same exception as a key of another owner.
        QVariant geometry = tessarin::windowGeometryValue(this, key);
        if (geometry.isValid())
            return geometry;
    }
    throw std::logic_error(std::string("file selection list does not hold the setting ") + key.key);
}

void TVerifyFilesForm::setValue(const tessarin::SettingKey& key, const QVariant& value) {
    if (key.owner == tessarin::SettingOwner::VerifyWindow &&
        tessarin::applyWindowGeometryValue(this, key, value))
        return;
    throw std::logic_error(std::string("file selection list does not hold the setting ") + key.key);
}

int TVerifyFilesForm::count() const {
    return m_list->count();
}

// The run reads entries while it runs; an entry gone from the list meanwhile reads as
// unticked instead of taking the run down.
QString TVerifyFilesForm::path(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->text() : QString();
}

bool TVerifyFilesForm::isTicked(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TVerifyFilesForm::clearEntries() {
    m_list->clear();
}

// Appends without looking for duplicates: a path added twice gives two rows, and both are counted
// and read by the run.
void TVerifyFilesForm::addEntry(const QString& path) {
    auto* item = new QListWidgetItem(path);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    // Rows 16 pixels high, as wide as the tick box and the whole path.
    const QStyle* style = m_list->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1;
    const int tick = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_list);
    // For example, a path 200 pixels wide with a tick box of 13 and a margin of 3 gives a row of
    // 200 + 13 + 4 * 3 = 225 pixels.
    item->setSizeHint(QSize(m_list->fontMetrics().horizontalAdvance(path) + tick + 4 * margin, 16));
    // Only the list widget's own signals are muted, so filling cannot start a recount; its model
    // still tells the view about the new row.
    const QSignalBlocker quiet(m_list);
    m_list->addItem(item);
}

// index must be an existing row, 0 to count() - 1. A changed tick raises itemChanged and so
// updates the caption.
void TVerifyFilesForm::setTicked(int index, bool ticked) {
    m_list->item(index)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void TVerifyFilesForm::showList(std::function<void()> startAction) {
    setWindowTitle(QString::number(m_list->count()) + QStringLiteral(" Dateien gefunden"));
    m_startAction = std::move(startAction);
    show();
    raise();
    activateWindow();
}

void TVerifyFilesForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; placing the window then would move it from where the user left it.
    if (!event->spontaneous())
        tessarin::placeForShowing(this);
}

void TVerifyFilesForm::StartClick() {
    // Closing only hides the window, so the rows stay readable for the action that follows.
    close();
    // The run reads the entries while it runs; they go only after it has returned.
    if (m_startAction && m_list->count() > 0) {
        // An exception must not travel on into Qt's event handling, so it is shown here, and the
        // list is still emptied after a failed run.
        try {
            m_startAction();
        } catch (const std::exception& e) {
            tessarin::showException(this, e);
        }
    }
    clearEntries();
}

// Keeps the rows, unlike StartClick(); as addEntry() only appends, clearEntries() has to come
// before the next filling.
void TVerifyFilesForm::CancelClick() {
    close();
}

void TVerifyFilesForm::HelpClick() {
    tessarin::showHelpFor(this);
}

// A plain QWidget does not close on Esc as a QDialog does, so the key is handled here.
void TVerifyFilesForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        CancelClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVerifyFilesForm::CountTicked() {
    int ticked = 0;
    for (int i = 0; i < m_list->count(); ++i)
        if (isTicked(i))
            ++ticked;
    setWindowTitle(QString::number(ticked) + QStringLiteral(" Dateien ausgewählt"));
}

void TVerifyFilesForm::tickMarked(bool ticked) {
    {
        const QSignalBlocker quiet(m_list);
        for (QListWidgetItem* item : m_list->selectedItems())
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    CountTicked();
}

void TVerifyFilesForm::tickAll(bool ticked) {
    {
        // Each itemChanged would walk the whole list again: 1000 rows changing would cost 1000
        // counts of 1000 rows. With the signals muted, the single count after the loop replaces
        // them.
        const QSignalBlocker quiet(m_list);
        for (int i = 0; i < m_list->count(); ++i)
            m_list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    CountTicked();
}

void TVerifyFilesForm::SelectAllClick() {
    tickAll(true);
}

void TVerifyFilesForm::SelectNoneClick() {
    tickAll(false);
}

void TVerifyFilesForm::SelectMarkedClick() {
    tickMarked(true);
}

void TVerifyFilesForm::UnselectMarkedClick() {
    tickMarked(false);
}

void TVerifyFilesForm::PopupMenuPopup() {
    // A single marked row leaves both entries disabled, since its own tick box does the same; from
    // two rows on they are enabled.
    const bool several = m_list->selectedItems().size() >= 2;
    m_selectMarked->setEnabled(several);
    m_unselectMarked->setEnabled(several);
}

void TVerifyFilesForm::ListDblClick() {
    QListWidgetItem* item = m_list->currentItem();
    if (!item || !m_workingPicture)
        return;
    // The path is copied out of the row first, so the signal and the messages below do not depend
    // on the item.
    const QString file = item->text();
    try {
        // A false return means the picture could not be read and brings only an information box;
        // pictureOpened is emitted only after a successful open.
        if (m_workingPicture->open(file, &programBusyMessage()))
            emit pictureOpened(file);
        else
            tessarin::showInformation(this, tessarin::unreadablePictureText());
    } catch (const tessarin::Error& e) {
        tessarin::showError(this, tessarin::pictureLoadFailedText(file, e.text()));
    } catch (const std::exception& e) {
        tessarin::showException(this, e);
    }
    m_list->setFocus();
}
