/*
 * Keeps recent entries in a string list where position is age: additions go to the end and surplus
 * is cut from the front. Loading feeds the stored values through add, so order, duplicates and
 * maximum are handled in one place.
 */
#include "app/RecentFileList.h"

#include "settings/IniFile.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

RecentFileList::RecentFileList(QString section) : m_section(std::move(section)) {}

void RecentFileList::add(const QString& text) {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].compare(text, Qt::CaseInsensitive) == 0) {
            // The spelling already stored stays: with A, B, C, adding "a" gives B, C, A.
            m_entries.move(i, m_entries.size() - 1);
            return;
        }
    }
    m_entries.append(text);
    trim();
}

void RecentFileList::setMaximum(int maximum) {
    m_maximum = clampToRange(maximum, 0, LargestMaximum);
    trim();
}

void RecentFileList::clear() {
    m_entries.clear();
}

void RecentFileList::trim() {
    while (m_entries.size() > m_maximum)
        m_entries.removeFirst();
}

void RecentFileList::load(const QString& iniPath) {
    m_entries.clear();
    for (const auto& entry : IniFile(iniPath).sectionEntries(m_section)) {
        if (!entry.second.isEmpty())
            add(entry.second);
    }
}

void RecentFileList::store(const QString& iniPath) const {
    IniFile ini(iniPath);
    // Without this, keys from a longer earlier list, such as F7, would survive.
    ini.eraseSection(m_section);
    ini.addSection(m_section);
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        ini.writeString(m_section, QStringLiteral("F%1").arg(i), m_entries[i]);
    ini.save();
}

} // namespace tessarin
