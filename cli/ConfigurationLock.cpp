#include "cli/ConfigurationLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "core/FileNames.h"

namespace tessarin::cli {

namespace {

bool lockFd(int fd, bool wait) {
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

QString configurationBusyText(const QString& path) {
    return QStringLiteral("Die Konfiguration \"%1\" wird gerade von einem anderen Lauf benutzt.")
        .arg(path);
}

ConfigurationLock::ConfigurationLock(const QString& path, bool wait,
                                     const std::function<void()>& waiting) {
    const QByteArray file = encodeFileName(path);
    const QByteArray folder = encodeFileName(QFileInfo(path).absolutePath());
    bool toldWaiting = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bool onFolder = false;
        int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(folder.constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
            onFolder = true;
        }
        if (fd < 0)
            return;
        if (!lockFd(fd, false)) {
            if (!wait) {
                ::close(fd);
                throw Busy{path};
            }
            if (!toldWaiting && waiting)
                waiting();
            toldWaiting = true;
            if (!lockFd(fd, true)) {
                ::close(fd);
                return;
            }
        }
        // The run before may have replaced or created the file while this one waited:
        // then the lock is on something that no longer stands for the configuration.
        struct stat locked;
        struct stat now;
        const bool exists = ::stat(file.constData(), &now) == 0;
        const bool current = onFolder
                                 ? !exists
                                 : exists && ::fstat(fd, &locked) == 0 &&
                                       locked.st_dev == now.st_dev && locked.st_ino == now.st_ino;
        if (current) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
}

ConfigurationLock::~ConfigurationLock() {
    if (m_previous >= 0)
        ::close(m_previous);
    if (m_fd >= 0)
        ::close(m_fd);
}

void ConfigurationLock::lockReplacement(int fd) {
    if (m_fd < 0)
        return;
    // Nobody else knows the new file yet, so this never waits. The duplicate keeps the
    // lock when the writer closes its descriptor.
    if (!lockFd(fd, false))
        return;
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0)
        return;
    // The old file stays locked until the new one has taken its place (replaced()): a
    // run waiting on the old file must not get it while the path still names it.
    if (m_previous >= 0)
        ::close(m_previous);
    m_previous = m_fd;
    m_fd = kept;
}

void ConfigurationLock::replaced(bool done) {
    if (m_previous < 0)
        return;
    if (done) {
        ::close(m_previous);
    } else {
        // The new file never took the old one's place: the lock stays on the old one.
        ::close(m_fd);
        m_fd = m_previous;
    }
    m_previous = -1;
}

} // namespace tessarin::cli
