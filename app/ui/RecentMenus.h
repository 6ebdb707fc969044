#pragma once

#include <functional>

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include "settings/RecentFileList.h"

class QAction;
class QFontMetrics;

namespace tessarin {

// The widest a recent-file entry may be shown, in pixels.
inline constexpr int RecentEntryWidth = 200;

// A path shortened to width pixels in metrics: the root stays, and from the left the
// folder names are replaced by "..." until the text fits ("/.../Urlaub/2004/a.jpg").
// A text without folders, or one whose file name alone is too wide, is cut at its end
// with "...".
QString shortenPath(const QString& path, const QFontMetrics& metrics, int width);

// The caption of the index-th entry (from 0) of a recent-file submenu: "&", the access
// key "1"..."9", "0", "A"..., a blank and the shortened text (its own "&" doubled, so
// they show as they are).
QString recentEntryCaption(int index, const QString& text, const QFontMetrics& metrics);

// The submenu of a recent-file list in a menu, just before its anchor entry: one entry
// per list entry, oldest first, then a separator and "&Liste löschen". It follows every
// change of the list; while the list is empty there is no submenu. Choosing an entry
// leaves the list as it is and hands the entry's text to the handler.
class RecentFileMenu : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QString& text)>;

    RecentFileMenu(RecentFileList& list, QMenu* menu, QAction* anchor, QString caption,
                   Handler handler, QObject* parent = nullptr);
    ~RecentFileMenu() override;

    // The submenu, nullptr while the list is empty.
    QMenu* submenu() const { return m_submenu; }
    void rebuild();

private:
    RecentFileList& m_list;
    QMenu* m_menu;
    QAction* m_anchor;
    QString m_caption;
    Handler m_handler;
    QPointer<QMenu> m_submenu;
};

} // namespace tessarin
