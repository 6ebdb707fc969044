/*
 * Holds two sets in memory for one run: the originals as pairs of device and inode, and the names
 * written so far as digests. Names go through cleanTarget() before they are compared, so a
 * relative and an absolute spelling of one path meet in one entry. freeTarget() only looks names
 * up and reserves nothing; a name counts as taken once written() has been called for it, so that
 * call has to come before the next name is chosen.
 */
#include "output/OutputGuard.h"

#include <algorithm>
#include <cstring>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "core/Error.h"

namespace tessarin {

namespace {

std::array<quint64, 2> nameDigest(const QString& clean) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(clean.utf16()), clean.size() * 2),
        QCryptographicHash::Blake2b_160);
    std::array<quint64, 2> key{};
    // The key is the first 16 of the 20 digest bytes. The names themselves are not kept, so two
    // names with equal keys would count as one.
    std::memcpy(key.data(), digest.constData(), sizeof key);
    // Never all zero, which marks a free slot.
    key[1] |= 1;
    return key;
}

// The slot of a digest in a table of a power-of-two size: the first that holds it or is free.
size_t slotOf(const std::vector<std::array<quint64, 2>>& table, const std::array<quint64, 2>& key) {
    // The mask works only for a power of two: 16 slots give mask 15. The probe ends only at a
    // match or a free slot, so it relies on written() leaving a quarter of the table free.
    const size_t mask = table.size() - 1;
    for (size_t i = size_t(key[0]) & mask;; i = (i + 1) & mask)
        if (table[i] == key || table[i][1] == 0)
            return i;
}

} // namespace

QString outsideFolderText(const QString& target, const QString& folder) {
    return QStringLiteral("Die Datei \"%1\" läge außerhalb des Verzeichnisses \"%2\" und wird "
                          "nicht geschrieben.")
        .arg(target, folder);
}

QString originalText(const QString& target) {
    return QStringLiteral("Die Datei \"%1\" ist ein Originalbild und wird nicht ersetzt.")
        .arg(target);
}

QString thumbnailOverPictureText(const QString& target) {
    return QStringLiteral("Das Thumbnail \"%1\" würde das eben gespeicherte geschützte Bild "
                          "ersetzen und wird nicht geschrieben.")
        .arg(target);
}

OutputGuard::OutputGuard(const QStringList& originals) {
    for (const QString& path : originals)
        addOriginal(path);
}

void OutputGuard::addOriginal(const QString& path) {
    if (const auto id = fileIdentity(path)) {
        m_originals.emplace_back(id->device, id->inode);
        m_originalsSorted = false;
    }
}

QString OutputGuard::cleanTarget(const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : QDir::current().absoluteFilePath(path));
}

void OutputGuard::checkTarget(const QString& target, const QString& folder) const {
    const QString clean = cleanTarget(target);
    QString inside = cleanTarget(folder);
    // Without the slash the folder "/out" would also accept "/outside/a.jpg".
    if (!inside.endsWith(QLatin1Char('/')))
        inside += QLatin1Char('/');
    if (!clean.startsWith(inside) || clean.size() == inside.size())
        throw Error(ErrorKind::RefusedTarget, outsideFolderText(clean, inside));
    if (const auto id = fileIdentity(clean)) {
        if (isOriginal(*id))
            throw Error(ErrorKind::RefusedTarget, originalText(clean));
    }
}

QString OutputGuard::freeTarget(const QString& target) const {
    if (!hasWritten(target))
        return target;
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = target.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "/a.b/Haus" becomes "/a.b/Haus (2)", while
    // "/a/Haus.jpg" becomes "/a/Haus (2).jpg".
    const qsizetype cut = dot > slash ? dot : target.size();
    for (int n = 2;; ++n) {
        const QString candidate =
            target.left(cut) + QStringLiteral(" (%1)").arg(n) + target.mid(cut);
        if (!hasWritten(candidate))
            return candidate;
    }
}

bool OutputGuard::isOriginal(const FileIdentity& id) const {
    if (!m_originalsSorted) {
        std::sort(m_originals.begin(), m_originals.end());
        m_originals.erase(std::unique(m_originals.begin(), m_originals.end()), m_originals.end());
        m_originalsSorted = true;
    }
    return std::binary_search(m_originals.begin(), m_originals.end(),
                              std::pair<quint64, quint64>(id.device, id.inode));
}

bool OutputGuard::hasDigest(const Digest& digest) const {
    // An empty table must not reach slotOf(), where its size minus one would wrap to a huge mask.
    return !m_written.empty() && m_written[slotOf(m_written, digest)] == digest;
}

void OutputGuard::written(const QString& target) {
    const Digest digest = nameDigest(cleanTarget(target));
    if (hasDigest(digest))
        return;
    // At most three quarters full.
    if (4 * (m_writtenCount + 1) > 3 * m_written.size()) {
        // The 12th name still fits into 16 slots (48 is not above 48), the 13th (52) doubles them.
        // A slot depends on the mask, so the old digests are placed anew, not copied across.
        std::vector<Digest> larger(std::max<size_t>(16, 2 * m_written.size()), Digest{});
        for (const Digest& d : m_written)
            if (d[1] != 0)
                larger[slotOf(larger, d)] = d;
        m_written = std::move(larger);
    }
    m_written[slotOf(m_written, digest)] = digest;
    ++m_writtenCount;
}

bool OutputGuard::hasWritten(const QString& target) const {
    return hasDigest(nameDigest(cleanTarget(target)));
}

} // namespace tessarin
