/*
 * Keeps the recent files as a string list in which position is age, index 0 being the oldest.
 * Lookups go through indexOf(), so the sensitivity given at construction decides what counts as a
 * duplicate, and trim() enforces the maximum from the front. Edits report through changed(), which
 * load() silences while it rebuilds the list via add().
 */
#include "settings/RecentFileList.h"

#include <utility>

#include "settings/IniFile.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

RecentFileList::RecentFileList(QString section, Qt::CaseSensitivity sensitivity)
    : m_section(std::move(section)), m_sensitivity(sensitivity) {}

qsizetype RecentFileList::indexOf(const QString& text) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].compare(text, m_sensitivity) == 0)
            return i;
    }
    return -1;
}

void RecentFileList::changed() const {
    if (m_onChange)
        m_onChange();
}

void RecentFileList::add(const QString& text) {
    const qsizetype known = indexOf(text);
    if (known >= 0) {
        // The entry keeps its stored spelling and the count stays the same, so no trim is needed.
        m_entries.move(known, m_entries.size() - 1);
    } else {
        m_entries.append(text);
        trim();
    }
    changed();
}

void RecentFileList::setMaximum(int maximum) {
    m_maximum = clampToRange(maximum, 0, LargestMaximum);
    trim();
    changed();
}

void RecentFileList::clear() {
    m_entries.clear();
    changed();
}

void RecentFileList::remove(const QString& text) {
    const qsizetype known = indexOf(text);
    if (known < 0)
        return;
    m_entries.removeAt(known);
    changed();
}

bool RecentFileList::contains(const QString& text) const {
    return indexOf(text) >= 0;
}

void RecentFileList::trim() {
    while (m_entries.size() > m_maximum)
        m_entries.removeFirst();
}

void RecentFileList::load(const QString& iniPath) {
    QStringList read;
    for (const auto& entry : IniFile(iniPath).sectionEntries(m_section)) {
        if (!entry.second.isEmpty())
            read << entry.second;
    }
    // Through add(), so duplicates and the maximum hold for a hand-edited section too,
    // with one notification at the end.
    const auto handler = std::exchange(m_onChange, {});
    m_entries.clear();
    // With a maximum of 2, the values A, B, A, C end as A, C: the second A moves behind B, then C
    // pushes B out.
    for (const QString& text : std::as_const(read))
        add(text);
    m_onChange = handler;
    changed();
}

void RecentFileList::store(const QString& iniPath) const {
    IniFile ini(iniPath);
    // Erasing first drops old keys numbered beyond the present list; addSection() leaves an empty
    // section for an empty list.
    ini.eraseSection(m_section);
    ini.addSection(m_section);
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        ini.writeString(m_section, QStringLiteral("F%1").arg(i), m_entries[i]);
    ini.save();
}

} // namespace tessarin
