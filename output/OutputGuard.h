#pragma once

#include <array>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/FileNames.h"

namespace tessarin {

// The checks every file the program writes by its naming rules passes before it is
// written (the protected picture, its thumbnail, a batch result): it lies inside the
// folder it was meant for, it is none of the originals, and within one run it does not
// replace what the run wrote before. The checks raise tessarin::Error with a German
// text naming the file; nothing is written then. One guard lives for one save command or
// one batch run, on one thread.
class OutputGuard {
public:
    // originals: the source files of the save or the run; a target that is one of them
    // (the same file once links are followed, a hard link included) is refused.
    explicit OutputGuard(const QStringList& originals = {});

    void addOriginal(const QString& path);

    // Raises when target, made absolute and clean (links are not followed: the name is
    // what is checked), does not lie inside folder, or when it is an original.
    void checkTarget(const QString& target, const QString& folder) const;

    // target, or, when this guard has written a file of that name already, the first of
    // "<name> (2)<extension>", "<name> (3)<extension>" ... that it has not: two sources of
    // one base name (Haus.jpg, Haus.png) give two results instead of one result that
    // silently replaced the other. A file left by an earlier run is replaced as before.
    QString freeTarget(const QString& target) const;

    // Notes a file written, so freeTarget() steers around it.
    void written(const QString& target);
    bool hasWritten(const QString& target) const;

    // The clean absolute form under which targets are compared.
    static QString cleanTarget(const QString& path);

private:
    // The originals by device and inode, sorted when first looked up; the names written
    // by a 128-bit digest of their clean form in a table of open addressing. So a run over
    // a million files keeps a few dozen bytes a file.
    using Digest = std::array<quint64, 2>;
    mutable std::vector<std::pair<quint64, quint64>> m_originals;
    mutable bool m_originalsSorted = true;
    std::vector<Digest> m_written; // all zero: a free slot
    size_t m_writtenCount = 0;
    bool isOriginal(const FileIdentity& id) const;
    bool hasDigest(const Digest& digest) const;
};

// The German texts of the refusals, with the file's path.
QString outsideFolderText(const QString& target, const QString& folder);
QString originalText(const QString& target);
QString thumbnailOverPictureText(const QString& target);

} // namespace tessarin
