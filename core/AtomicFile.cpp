#include "core/AtomicFile.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QRandomGenerator>

#include "core/Error.h"
#include "core/FileNames.h"

namespace tessarin {

QString unableToWriteText(const QString& path) {
    return QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path));
}

namespace {

// The file a path names once a symbolic link is followed: replacing the file must not
// replace the link by a file of its own.
QByteArray linkTarget(const QByteArray& path) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return path;
    const QByteArray resolved(real);
    std::free(real);
    return resolved;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void(int)>& beforeRename) {
    const QByteArray target = linkTarget(encodeFileName(path));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray base = target.mid(slash + 1);
    struct stat old;
    const bool existed = ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);

    // A new name beside the target; created with the usual mode (the umask applies).
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + '.' + base.left(200) + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    bool ok = writeAll(fd, bytes);
    if (ok && existed) {
        // The replacement keeps the old file's mode, and its owner and group where the
        // system lets this process give them.
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
        if (ok && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, uid_t(-1), old.st_gid);
    }
    ok = ok && ::fsync(fd) == 0;
    if (ok && beforeRename)
        beforeRename(fd);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    }
}

} // namespace tessarin
