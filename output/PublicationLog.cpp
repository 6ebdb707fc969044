/*
 * Builds and appends the CSV lines that record each written output. publicationLogFile settles
 * which file a setting means, publicationLogLine turns one PublicationEntry into one line with
 * csvField guarding its free texts, and appendPublicationLog puts that line at the end of the file
 * under an exclusive lock. No state is kept between calls: the file is opened, locked, synced and
 * closed for each entry.
 */
#include "output/PublicationLog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "core/Error.h"
#include "core/FileNames.h"
#include "settings/ProgramFolder.h"

namespace tessarin {

namespace {

// The order of the steps matters: the apostrophe goes in before the quoting, so it ends up inside
// the quotes, and inner quotes are doubled before the outer ones are added, which must stay
// single. A name -a,b.jpg becomes "'-a,b.jpg", and a"b becomes "a""b".
QByteArray csvField(const QString& value) {
    QString text;
    text.reserve(value.size() + 2);
    for (QChar c : value)
        text += (c.unicode() < 0x20 || c.unicode() == 0x7F) ? QChar(u'?') : c;
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\''))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text.toUtf8();
}

// One write of all bytes, going on after a signal.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take fewer bytes than asked for; the next round goes on behind those already
        // written.
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QByteArray publicationLogHeader() {
    return QByteArrayLiteral("Zeitpunkt,Quelle,Ausgabe,SHA-256,Kennung,Laufende Nummer\n");
}

QByteArray publicationLogLine(const PublicationEntry& e) {
    // Qt::ISODate prints an offset only for a time that carries one, so the local time is first
    // converted to its own fixed offset.
    QByteArray line = e.time.toOffsetFromUtc(e.time.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
    line += ',' + csvField(e.source) + ',' + csvField(e.output) + ',' + e.sha256.toHex() + ',' +
            csvField(e.identifier) + ',' + QByteArray::number(e.runningNumber) + '\n';
    return line;
}

QString publicationLogFile(const QString& setting) {
    // An empty setting stays empty instead of turning into the program folder's path.
    if (setting.isEmpty() || QDir::isAbsolutePath(setting))
        return setting;
    return programFile(setting);
}

QString publicationLogText(const QString& file) {
    return QStringLiteral("Das Veröffentlichungsprotokoll %1 kann nicht geschrieben werden")
        .arg(file);
}

void appendPublicationLog(const QString& file, const PublicationEntry& entry) {
    const QByteArray path = encodeFileName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Error(ErrorKind::WriteFailed, publicationLogText(file));
    bool ok = false;
    struct stat st {};
    // Only a regular file is written to: anything else that could be opened, such as a device, is
    // closed again and reported as a failure.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The size is known only under the lock: two writers that start a new file
        // together write one header.
        const bool fresh = ::fstat(fd, &st) == 0 && st.st_size == 0;
        QByteArray bytes = fresh ? publicationLogHeader() : QByteArray();
        bytes += publicationLogLine(entry);
        ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    // Raised only after the lock is released and the file closed, so a failed write leaves no
    // descriptor open.
    if (!ok)
        throw Error(ErrorKind::WriteFailed, publicationLogText(file));
}

} // namespace tessarin
