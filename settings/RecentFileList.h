#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <Qt>

namespace tessarin {

// A list of recently used files (pictures or configurations): oldest first,
// newest last, without duplicates, at most maximum() entries. Stored in a section
// of "Standard.ini" as "F0", "F1", ... in list order.
//
// Whether two texts that differ only in letter case are the same entry is the
// list's sensitivity: ignored by default; a list of files on a file system that
// tells the two apart keeps both, since they are two different files.
class RecentFileList {
public:
    static constexpr int LargestMaximum = 10;

    explicit RecentFileList(QString section, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive);

    const QString& section() const { return m_section; }
    const QStringList& entries() const { return m_entries; }
    int maximum() const { return m_maximum; }
    Qt::CaseSensitivity sensitivity() const { return m_sensitivity; }

    // Puts a text at the newest place: an entry that is there already (case
    // ignored) moves; otherwise it is appended and the oldest entries beyond the
    // maximum are dropped.
    void add(const QString& text);
    // 0 to LargestMaximum (values outside are brought into range); drops the
    // oldest entries beyond the new maximum.
    void setMaximum(int maximum);
    void clear();
    // Takes an entry out of the list; nothing when it is not there.
    void remove(const QString& text);
    bool contains(const QString& text) const;

    // Called after every call that may have changed the entries (add, remove,
    // clear, load, setMaximum), so a menu of the list can follow it.
    void setOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }

    // Reads the section's values in the order of its lines (keys are ignored).
    void load(const QString& iniPath);
    // Removes the section and writes the entries anew; raises
    // Error("Unable to write to <path>") when the file cannot be written.
    void store(const QString& iniPath) const;

private:
    void trim();
    qsizetype indexOf(const QString& text) const;
    void changed() const;

    QString m_section;
    Qt::CaseSensitivity m_sensitivity;
    QStringList m_entries;
    int m_maximum = LargestMaximum;
    std::function<void()> m_onChange;
};

} // namespace tessarin
