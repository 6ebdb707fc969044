/*
 * Keeps a submenu in step with a list of recent files and makes captions that fit a pixel width.
 * The menu object registers a callback on the list, and each call drops the old submenu and builds
 * a new one from the current entries. A caption is shortened for display only: the full text stays
 * in the tooltip and goes to the handler. The list must outlive the menu object, whose destructor
 * still calls it.
 */
#include "app/ui/RecentMenus.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>

namespace tessarin {

namespace {

constexpr char AccessKeys[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const QString Ellipsis = QStringLiteral("...");

bool fits(const QString& text, const QFontMetrics& metrics, int width) {
    return metrics.horizontalAdvance(text) <= width;
}

} // namespace

QString shortenPath(const QString& path, const QFontMetrics& metrics, int width) {
    if (fits(path, metrics, width))
        return path;
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (lastSlash < 0)
        return metrics.elidedText(path, Qt::ElideRight, width);

    // The root ("/", or nothing for a relative path) stays; the folders between it and
    // the file name go one by one from the left.
    const QString root = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    const QString fileName = path.mid(lastSlash + 1);
    // For "/a/b/c.jpg" the root is "/", the file name "c.jpg" and the folders "a" and "b". The
    // loop then tries "/.../b/c.jpg" and last "/.../c.jpg".
    const QStringList folders =
        path.mid(root.size(), lastSlash - root.size()).split(QLatin1Char('/'));
    QString candidate;
    for (qsizetype dropped = 1; dropped <= folders.size(); ++dropped) {
        QStringList kept = folders.mid(dropped);
        kept.prepend(Ellipsis);
        kept.append(fileName);
        candidate = root + kept.join(QLatin1Char('/'));
        if (fits(candidate, metrics, width))
            return candidate;
    }
    // Here the candidate has lost its folders and is still too wide, so the file name itself is
    // cut.
    return metrics.elidedText(candidate, Qt::ElideRight, width);
}

QString recentEntryCaption(int index, const QString& text, const QFontMetrics& metrics) {
    // sizeof counts the closing zero, hence the minus one: 36 keys. Index 0 gives "1", 9 gives
    // "0", 10 gives "A"; from 35 on, and for a negative index, it is "Z".
    const int keys = int(sizeof(AccessKeys)) - 1;
    QString caption = QStringLiteral("&");
    caption += QLatin1Char(AccessKeys[index >= 0 && index < keys ? index : keys - 1]);
    caption += QLatin1Char(' ');
    QString shown = shortenPath(text, metrics, RecentEntryWidth);
    // Doubled only after shortening, so the width is measured on the text as the user sees it.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption + shown;
}

RecentFileMenu::RecentFileMenu(RecentFileList& list, QMenu* menu, QAction* anchor, QString caption,
                               Handler handler, QObject* parent)
    : QObject(parent), m_list(list), m_menu(menu), m_anchor(anchor), m_caption(std::move(caption)),
      m_handler(std::move(handler)) {
    m_list.setOnChange([this] { rebuild(); });
    rebuild();
}

RecentFileMenu::~RecentFileMenu() {
    // The callback captures this object, so it must be taken off the list before the object is
    // gone.
    m_list.setOnChange({});
}

void RecentFileMenu::rebuild() {
    if (m_submenu) {
        // The entry leaves the menu at once, although the submenu object lives on until the event
        // loop deletes it.
        m_menu->removeAction(m_submenu->menuAction());
        // The list may change from inside one of the submenu's own entries (opening a
        // picture moves it to the newest place), so the old submenu goes only once
        // that entry's signal has returned.
        m_submenu->deleteLater();
        m_submenu = nullptr;
    }
    const QStringList& entries = m_list.entries();
    if (entries.isEmpty())
        return;

    auto* submenu = new QMenu(m_caption, m_menu);
    submenu->setObjectName(QString(m_list.section()).remove(QLatin1Char(' ')) +
                           QStringLiteral("Menu"));
    const QFontMetrics metrics(submenu->font());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString text = entries.at(i);
        QAction* entry = submenu->addAction(recentEntryCaption(int(i), text, metrics));
        entry->setToolTip(text);
        // The text is captured by value, because the handler may change the list and so rebuild
        // this menu while it runs.
        connect(entry, &QAction::triggered, this, [this, text] {
            if (m_handler)
                m_handler(text);
        });
    }
    submenu->addSeparator();
    QAction* clear = submenu->addAction(QString::fromUtf8("&Liste löschen"));
    clear->setObjectName(QStringLiteral("ListeLoeschen"));
    connect(clear, &QAction::triggered, this, [this] { m_list.clear(); });
    m_menu->insertMenu(m_anchor, submenu);
    m_submenu = submenu;
}

} // namespace tessarin
