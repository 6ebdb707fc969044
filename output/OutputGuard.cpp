#include "output/OutputGuard.h"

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
    std::memcpy(key.data(), digest.constData(), sizeof key);
    return key;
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
    if (const auto id = fileIdentity(path))
        m_originals.insert({id->device, id->inode});
}

QString OutputGuard::cleanTarget(const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : QDir::current().absoluteFilePath(path));
}

void OutputGuard::checkTarget(const QString& target, const QString& folder) const {
    const QString clean = cleanTarget(target);
    QString inside = cleanTarget(folder);
    if (!inside.endsWith(QLatin1Char('/')))
        inside += QLatin1Char('/');
    if (!clean.startsWith(inside) || clean.size() == inside.size())
        throw Error(ErrorKind::RefusedTarget, outsideFolderText(clean, inside));
    if (const auto id = fileIdentity(clean)) {
        if (m_originals.count({id->device, id->inode}) > 0)
            throw Error(ErrorKind::RefusedTarget, originalText(clean));
    }
}

QString OutputGuard::freeTarget(const QString& target) const {
    if (!hasWritten(target))
        return target;
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = target.lastIndexOf(QLatin1Char('.'));
    const qsizetype cut = dot > slash ? dot : target.size();
    for (int n = 2;; ++n) {
        const QString candidate =
            target.left(cut) + QStringLiteral(" (%1)").arg(n) + target.mid(cut);
        if (!hasWritten(candidate))
            return candidate;
    }
}

void OutputGuard::written(const QString& target) {
    m_written.insert(nameDigest(cleanTarget(target)));
}

bool OutputGuard::hasWritten(const QString& target) const {
    return m_written.count(nameDigest(cleanTarget(target))) > 0;
}

} // namespace tessarin
