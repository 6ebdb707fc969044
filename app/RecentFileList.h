#pragma once

#include <QString>
#include <QStringList>

namespace tessarin {

// A list of recently used files (pictures or configurations): oldest first,
// newest last, without duplicates (letter case ignored), at most maximum()
// entries. Stored in a section of "Standard.ini" as "F0", "F1", ... in list order.
class RecentFileList {
public:
    static constexpr int LargestMaximum = 10;

    explicit RecentFileList(QString section);

    const QString& section() const { return m_section; }
    const QStringList& entries() const { return m_entries; }
    int maximum() const { return m_maximum; }

    // Puts a text at the newest place: an entry that is there already (case
    // ignored) moves; otherwise it is appended and the oldest entries beyond the
    // maximum are dropped.
    void add(const QString& text);
    // 0 to LargestMaximum (values outside are brought into range); drops the
    // oldest entries beyond the new maximum.
    void setMaximum(int maximum);
    void clear();

    // Reads the section's values in the order of its lines (keys are ignored).
    void load(const QString& iniPath);
    // Removes the section and writes the entries anew; raises
    // Error("Unable to write to <path>") when the file cannot be written.
    void store(const QString& iniPath) const;

private:
    void trim();

    QString m_section;
    QStringList m_entries;
    int m_maximum = LargestMaximum;
};

} // namespace tessarin
