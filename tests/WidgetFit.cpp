/*
 * Measures, for the visible widgets of a shown Qt window, how wide each text is in its own font
 * and how much width the widget or its style leaves for it, and reports the texts that do not fit.
 * clippedTexts walks the window and its descendants, visit picks one measuring routine by widget
 * class, and findings gather in one list in the order met. Most routines rebuild the style option
 * the widget would paint with, ask the style for the text rectangle and pass both widths to add.
 * Icons, margins and arrows are charged either to the needed width or to the room. The window must
 * be on screen and laid out first, since real geometry is read. describe turns the list into
 * readable lines.
 */
#include "WidgetFit.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace tessarin::test {

namespace {

// Walks up the parents and prepends each name, so the path reads from the window down, for example
// "settings/QGroupBox/nameLabel" where the middle widget has no object name. If the window is not
// among the ancestors, the walk ends at the topmost parent.
QString pathOf(const QWidget* widget, const QWidget* window) {
    QStringList names;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName());
        if (w == window)
            break;
    }
    return names.join(QLatin1Char('/'));
}

// The width of a caption as a widget draws it: the widest line, with "&" shown as the
// underline of the following letter where the widget treats it as an access key.
int captionWidth(const QFont& font, const QString& text, bool mnemonic) {
    const QFontMetrics metrics(font);
    // With the flag set, "&Open" is measured as "Open". Without it the ampersand counts as a drawn
    // character, as in a table cell holding "R&D".
    const int flags = mnemonic ? Qt::TextShowMnemonic : 0;
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.size(flags, line).width());
    return widest;
}

// State of one run over one window. The window pointer is borrowed and must outlive the run; it is
// also where paths and parent walks stop.
struct Checker {
    const QWidget* window;
    QList<ClippedText> found;

    // Equal widths count as fitting: 80 needed in 80 is accepted, 81 is recorded.
    void add(const QWidget* w, const QString& text, int needed, int available) {
        if (needed > available)
            found.append({pathOf(w, window), text, needed, available});
    }

    void label(const QLabel* l) {
        // A wrapping label breaks its lines to suit its width, so one wide line says nothing about
        // it.
        if (l->text().isEmpty() || l->wordWrap())
            return;
        int needed = 0;
        // AutoText lets QLabel decide by content, so the same Qt test is used here; otherwise the
        // markup tags would be measured as visible text.
        const bool rich = l->textFormat() == Qt::RichText ||
                          (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        if (rich) {
            QTextDocument document;
            document.setDefaultFont(l->font());
            // QTextDocument has a margin of its own by default, which would be added to the needed
            // width.
            document.setDocumentMargin(0);
            document.setHtml(l->text());
            // idealWidth is fractional; rounding up keeps a partly used last pixel in the count.
            needed = int(std::ceil(document.idealWidth()));
        } else {
            // QLabel treats "&" as an access key only when it has a buddy.
            needed = captionWidth(l->font(), l->text(), l->buddy() != nullptr);
        }
        QRect room =
            l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        // A negative indent means automatic: QLabel then uses half the width of an "x", but only
        // if it has a frame. The indent applies at the aligned edge, so centred text loses
        // nothing. With 100 px of room, left alignment and an indent of 6, 94 px remain.
        int indent = l->indent();
        if (indent < 0 && l->frameWidth() > 0)
            indent = QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('x')) / 2;
        if (indent > 0 && (l->alignment() & (Qt::AlignLeft | Qt::AlignRight)))
            room.setWidth(room.width() - indent);
        add(l, l->text(), needed, room.width());
    }

    // Width an icon takes beside the text, including a 4 px gap: a 16 px icon costs 20, a null
    // icon nothing. The set icon size counts, not the size of the actual picture.
    static int iconRoom(const QAbstractButton* b) {
        return b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    }

    void pushButton(const QPushButton* b) {
        if (b->text().isEmpty())
            return;
        // The widget's own initStyleOption is protected, so the option is filled by hand. Its
        // features must mirror the button, because a style may inset the contents differently for
        // flat, default or menu buttons.
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        option.icon = b->icon();
        option.iconSize = b->iconSize();
        if (b->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (b->menu())
            option.features |= QStyleOptionButton::HasMenu;
        if (b->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (b->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        // The menu arrow shares the contents rectangle with the text, so its width is taken off
        // the room.
        if (b->menu())
            room.setWidth(room.width() -
                          b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, b));
        add(b, b->text(), captionWidth(b->font(), b->text(), true) + iconRoom(b), room.width());
    }

    // Shared by check boxes and radio buttons. The caller names the matching contents element,
    // which is the area left beside the indicator.
    void indicatorButton(const QAbstractButton* b, QStyle::SubElement contents) {
        if (b->text().isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        option.icon = b->icon();
        option.iconSize = b->iconSize();
        const QRect room = b->style()->subElementRect(contents, &option, b);
        add(b, b->text(), captionWidth(b->font(), b->text(), true) + iconRoom(b), room.width());
    }

    void toolButton(const QToolButton* b) {
        if (b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        QStyleOptionToolButton option;
        option.initFrom(b);
        option.text = b->text();
        option.icon = b->icon();
        option.iconSize = b->iconSize();
        option.toolButtonStyle = b->toolButtonStyle();
        option.subControls = QStyle::SC_ToolButton;
        // With a separate menu part, the style can leave the arrow's area out of the SC_ToolButton
        // rectangle asked for below, so these flags must be set before that call.
        if (b->popupMode() == QToolButton::MenuButtonPopup) {
            option.subControls |= QStyle::SC_ToolButtonMenu;
            option.features |= QStyleOptionToolButton::MenuButtonPopup;
        }
        if (b->menu())
            option.features |= QStyleOptionToolButton::HasMenu;
        QStyle* style = b->style();
        const QRect button =
            style->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, b);
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, b);
        int room = button.width() - 2 * frame;
        // Only an icon beside the text costs width; one above it leaves the full line. An 80 px
        // button with a 2 px frame and a 16 px icon beside the text has 80 - 4 - 20 = 56 px.
        if (b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !b->icon().isNull())
            room -= b->iconSize().width() + 4;
        add(b, b->text(), captionWidth(b->font(), b->text(), true), room);
    }

    // Each visible tab is measured separately, yet findings carry the bar's path, so the tab text
    // tells them apart.
    void tabBar(const QTabBar* bar) {
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i) || bar->tabText(i).isEmpty())
                continue;
            QStyleOptionTab option;
            option.initFrom(bar);
            option.rect = bar->tabRect(i);
            option.text = bar->tabText(i);
            option.icon = bar->tabIcon(i);
            option.iconSize = bar->iconSize();
            option.shape = bar->shape();
            option.documentMode = bar->documentMode();
            const QRect text = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
            // A tab that runs past the end of its bar is cut where the bar ends.
            const QRect shown = text.intersected(bar->rect());
            // A text rectangle starting at 180 and 80 px wide in a 220 px bar has 40 px showing. A
            // tab wholly outside gives an empty rectangle of width 0 and is reported.
            add(bar, bar->tabText(i), captionWidth(bar->font(), bar->tabText(i), true),
                shown.width());
        }
    }

    void groupBox(const QGroupBox* box) {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.textAlignment = box->alignment();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (box->isFlat())
            option.features |= QStyleOptionFrame::Flat;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, box);
        const int needed = captionWidth(box->font(), box->title(), true);
        // The label rectangle may reach past the box, so the room is also capped by the distance
        // from the label's left edge to the box's right edge. In a 100 px box, a 120 px label
        // starting at 10 has 90.
        const int room = std::min(label.width(), box->width() - std::max(0, label.left()));
        add(box, box->title(), needed, room);
    }

    void header(const QHeaderView* header) {
        if (!header->model())
            return;
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // The index is logical throughout: hidden state, model data, sort section and size all use
        // it, so sections moved by the user still match their texts.
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString text =
                header->model()->headerData(i, header->orientation(), Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            int needed = captionWidth(header->font(), text, false) + 2 * margin;
            // The sort arrow takes its own width plus one more margin. A 60 px text with margins
            // of 4 needs 68, and 88 with a 16 px arrow.
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
                needed += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) +
                          margin;
            add(header, text, needed, header->sectionSize(i));
        }
    }

    void table(const QTableView* view) {
        const QAbstractItemModel* model = view->model();
        // QTableView wraps words by default, so cells are measured only in tables where wrapping
        // was switched off.
        if (!model || view->wordWrap())
            return;
        // The same side margin Qt's item delegate keeps around text: the focus frame margin plus
        // one pixel. It is counted on both sides of the cell.
        const int margin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // Goes over the model's top-level rows whether or not they are scrolled into view, unlike
        // itemView, which keeps to the viewport.
        for (int row = 0; row < model->rowCount(); ++row) {
            if (view->isRowHidden(row))
                continue;
            for (int column = 0; column < model->columnCount(); ++column) {
                if (view->isColumnHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                QFont font = view->font();
                // A font supplied by the model, such as bold for a total, replaces the view's font
                // and changes the width.
                if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                    font = f.value<QFont>();
                int room = 0;
                // A spanning cell may draw across its neighbours, so their widths are added up: a
                // span of 2 over columns of 80 and 50 px has 130. An ordinary cell has a span of
                // 1.
                for (int c = column; c < column + view->columnSpan(row, column); ++c)
                    room += view->columnWidth(c);
                add(view, text, captionWidth(font, text, false) + 2 * margin, room);
            }
        }
    }

    // The text a closed combo box shows, in its edit field.
    void comboBox(const QComboBox* box) {
        const QString text = box->currentText();
        if (text.isEmpty())
            return;
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.currentText = text;
        // An editable box can hold typed text with no current item. The index is then -1 and the
        // icon null, so no icon width is added.
        option.currentIcon = box->itemIcon(box->currentIndex());
        option.iconSize = box->iconSize();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        int needed = captionWidth(box->font(), text, false);
        if (!option.currentIcon.isNull())
            needed += box->iconSize().width() + 4;
        add(box, text, needed, field.width());
    }

    // The rows of a list or tree on screen: each cell's text against the cell.
    void itemView(const QAbstractItemView* view) {
        const QAbstractItemModel* model = view->model();
        if (!model)
            return;
        const QRect shown = view->viewport()->rect();
        const int margin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const auto* tree = qobject_cast<const QTreeView*>(view);
        // Only a tree shows several columns here; other views are measured in column 0.
        const int columns = tree ? model->columnCount(view->rootIndex()) : 1;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            for (int column = 0; column < columns; ++column) {
                if (tree && tree->isColumnHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QRect cell = view->visualRect(index);
                // Skips rows scrolled out of view and items with an empty rectangle. A cell partly
                // in view is still judged by its full width.
                if (!cell.intersects(shown))
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                int needed = captionWidth(view->font(), text, false) + 2 * margin;
                // Any decoration value reserves icon space. If the view has no valid icon size
                // set, a fixed 20 px is used.
                if (!index.data(Qt::DecorationRole).isNull())
                    needed += view->iconSize().isValid() ? view->iconSize().width() + 4 : 20;
                add(view, text, needed, cell.width());
            }
        }
    }

    void toolBar(const QToolBar* bar) {
        // The arrow that opens the widgets the bar has no room for.
        for (const QToolButton* b : bar->findChildren<QToolButton*>(
                 QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly)) {
            // Recorded directly rather than through add, because the visible arrow alone decides
            // the matter, whatever the two widths say. The arrow is found by the object name Qt
            // gives it.
            if (b->isVisible())
                found.append({pathOf(bar, window), QStringLiteral("(overflow)"),
                              bar->sizeHint().width(), bar->width()});
        }
    }

    // A widget placed by hand beyond the edge of its parent is cut there, whatever
    // its own size.
    void insideParent(const QWidget* w, const QString& text) {
        const QWidget* parent = w->parentWidget();
        if (!parent || w->isWindow())
            return;
        // Inside a scroll area, content past the edge can be scrolled to, so it is not treated as
        // cut. The walk stops before the window itself.
        for (const QWidget* p = parent; p && p != window; p = p->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(p))
                return;
        // Both rectangles are in the parent's coordinates. A 100 px widget at x 150 in a 200 px
        // parent keeps 50 px. Only lost width counts, though a widget wholly above or below its
        // parent has an empty intersection and is reported with 0.
        const QRect outside = w->geometry().intersected(parent->rect());
        if (outside.width() < w->width())
            found.append({pathOf(w, window), text, w->width(), outside.width()});
    }

    // Headers and tables are also QAbstractItemView, so they must be tested before that general
    // case or itemView would take them. A widget can yield two findings, one for its text and one
    // for its place in the parent.
    void visit(const QWidget* w) {
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            label(l);
            if (!l->text().isEmpty())
                insideParent(l, l->text());
        } else if (const auto* b = qobject_cast<const QPushButton*>(w)) {
            pushButton(b);
            // Called even when the text is empty, so an icon-only button that sticks out is still
            // listed, with an empty text.
            insideParent(b, b->text());
        } else if (const auto* c = qobject_cast<const QCheckBox*>(w)) {
            indicatorButton(c, QStyle::SE_CheckBoxContents);
            insideParent(c, c->text());
        } else if (const auto* r = qobject_cast<const QRadioButton*>(w)) {
            indicatorButton(r, QStyle::SE_RadioButtonContents);
            insideParent(r, r->text());
        } else if (const auto* t = qobject_cast<const QToolButton*>(w)) {
            toolButton(t);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            tabBar(tabs);
        } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
            groupBox(g);
        } else if (const auto* h = qobject_cast<const QHeaderView*>(w)) {
            header(h);
        } else if (const auto* v = qobject_cast<const QTableView*>(w)) {
            table(v);
        } else if (const auto* box = qobject_cast<const QComboBox*>(w)) {
            comboBox(box);
        } else if (const auto* items = qobject_cast<const QAbstractItemView*>(w)) {
            itemView(items);
        } else if (const auto* bar = qobject_cast<const QToolBar*>(w)) {
            toolBar(bar);
        }
    }
};

} // namespace

// Expects a non-null top-level widget: for an embedded one, the window comparison below would skip
// its children. An empty result also comes back for a hidden window, so show it before relying on
// the answer. Pages of a tab or stack that are not current are hidden and therefore skipped;
// switch to each and call again to cover them.
QList<ClippedText> clippedTexts(const QWidget* window) {
    Checker checker{window, {}};
    if (!window->isVisible())
        return {};
    // findChildren returns descendants but not the window itself, which may be a measurable widget
    // too.
    checker.visit(window);
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // Widgets of other windows (dialogs parented to this one) have their own turn.
        if (w->window() != window || !w->isVisible())
            continue;
        checker.visit(w);
    }
    return checker.found;
}

// One line per finding, in the order found, such as: dialog/okButton: "Continue" needs 62 px, has
// 50. An empty list gives an empty string.
QString describe(const QList<ClippedText>& found) {
    QStringList lines;
    for (const ClippedText& c : found)
        lines << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                     .arg(c.widget, c.text)
                     .arg(c.needed)
                     .arg(c.available);
    return lines.join(QLatin1Char('\n'));
}

} // namespace tessarin::test
