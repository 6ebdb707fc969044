/*
 * Replaces a file by writing a temporary beside it and renaming that over the target, working
 * relative to an open folder handle rather than to the path. A write opens the target's folder,
 * clears stale temporaries from it once, refuses a link in the target's place, then writes, syncs
 * and renames. Approvals sit in a map shared by all threads under one mutex; writes and folder
 * creation look up their path there and compare the identity of the folder they opened with the
 * recorded one. An approval must therefore be registered before the writes it is to cover.
 */
#include "core/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <dirent.h>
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

QString linkTargetText(const QString& path) {
    return QStringLiteral("Die Datei \"%1\" wird nicht geschrieben: sie selbst oder eines "
                          "ihrer Verzeichnisse ist ein Verweis oder wurde ersetzt.")
        .arg(path);
}

namespace {

constexpr char kTemporaryPrefix[] = ".tessarin-";
constexpr char kTemporarySuffix[] = ".part";

// When this process started, as near as static initialisation tells.
const std::timespec kProcessStart = [] {
    // The wall clock, because the value is compared with file modification times. Should the call
    // fail, the time stays zero and no file dated after 1970 counts as stale.
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool isBase36(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 7)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

bool isTemporaryBytes(const QByteArray& name) {
    // Each sizeof counts a terminating zero, hence the 2: 11 + 6 - 2 = 15, so at least one
    // character must stand between prefix and suffix.
    if (name.startsWith(kTemporaryPrefix) && name.endsWith(kTemporarySuffix))
        return name.size() > qsizetype(sizeof kTemporaryPrefix + sizeof kTemporarySuffix - 2);
    // The earlier form: "." + the file's name (with its extension) + "." + base 36 + ".tmp".
    if (!name.startsWith('.') || !name.endsWith(".tmp"))
        return false;
    // Drops the leading dot and ".tmp": ".a.jpg.1x2.tmp" has 14 bytes, and the 9 from index 1 are
    // "a.jpg.1x2". The last dot then splits it into "a.jpg" and "1x2".
    const QByteArray inner = name.mid(1, name.size() - 5);
    const qsizetype dot = inner.lastIndexOf('.');
    if (dot <= 0 || !isBase36(QByteArrayView(inner).sliced(dot + 1)))
        return false;
    // The file's name must hold a dot of its own after its first character, so ".abc.12.tmp" is
    // not taken for a temporary and is never deleted as one.
    return inner.left(dot).indexOf('.') > 0;
}

// The folders registered by ApprovedFolder: path -> identity and how many hold it.
struct Approval {
    FileIdentity identity;
    int holders = 0;
    // The folders inside it cleared of stale temporaries during this approval.
    std::set<std::pair<quint64, quint64>> cleared;
};
// Guards both g_approved and g_cleared. It is held only for work on these containers, not during
// file system calls, so a slow disk does not block other threads.
std::mutex g_mutex;
std::map<QByteArray, Approval> g_approved;
// The folders outside any approved folder this process has cleared of stale temporaries.
std::set<std::pair<quint64, quint64>> g_cleared;

QByteArray cleanAbsolute(const QString& path) {
    // Cleaning works on the text alone and resolves no links. Approved folders and targets both
    // pass through here, which is what lets approvalOf compare them as plain byte prefixes.
    return encodeFileName(QDir::cleanPath(
        QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)));
}

// The approved folder the clean path lies in, and the path below it. Of nested approved
// folders the outermost counts: the folders below it are opened without following links.
std::optional<std::pair<FileIdentity, QByteArray>> approvalOf(const QByteArray& clean,
                                                              QByteArray& folder) {
    const std::lock_guard lock(g_mutex);
    std::optional<std::pair<FileIdentity, QByteArray>> found;
    for (const auto& [path, approval] : g_approved) {
        // The closing slash keeps "/a/b" from matching "/a/bc/x"; the root already ends in one.
        const QByteArray inside = path.endsWith('/') ? path : path + '/';
        // With "/a" and "/a/b" approved, "/a/b/c.jpg" yields folder "/a" and rest "b/c.jpg". The
        // approved folder itself does not match, as nothing is left below it. Without a match,
        // folder keeps the value it came with.
        if (clean.startsWith(inside) && clean.size() > inside.size() &&
            (!found || path.size() < folder.size())) {
            folder = path;
            found = std::pair{approval.identity, clean.mid(inside.size())};
        }
    }
    return found;
}

// Sole owner of a file descriptor, -1 meaning none. It cannot be copied, since two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

[[noreturn]] void refuseLink(const QString& path) {
    throw Error(ErrorKind::RefusedTarget, linkTargetText(QDir::toNativeSeparators(path)));
}

// Opens the folder the file goes into; base becomes the file's name in it, approvedPath
// the approved folder it lies in (empty for none).
int openTargetFolder(const QString& path, QByteArray& base, QByteArray& approvedPath) {
    const QByteArray clean = cleanAbsolute(path);
    if (const auto approval = approvalOf(clean, approvedPath)) {
        Descriptor folder(::open(approvedPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0)
            throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
        // The identity is read from the open handle, not from the path, so the folder checked is
        // the very one the following steps work in, even if the path is redirected meanwhile.
        if (FileIdentity{quint64(st.st_dev), quint64(st.st_ino)} != approval->first)
            refuseLink(path);
        const QList<QByteArray> parts = approval->second.split('/');
        // Stops before the last part, which is the file's name: "b/c/d.jpg" opens b, then c inside
        // b, and leaves "d.jpg" as base.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const int next = ::openat(folder.get(), parts[i].constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                struct stat part;
                // ENOTDIR also arises when a plain file stands where a folder should be. Only a
                // real link is reported as RefusedTarget; the rest ends as WriteFailed.
                if ((errno == ELOOP || errno == ENOTDIR) &&
                    ::fstatat(folder.get(), parts[i].constData(), &part, AT_SYMLINK_NOFOLLOW) ==
                        0 &&
                    S_ISLNK(part.st_mode))
                    refuseLink(path);
                throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
            }
            folder.reset(next);
        }
        base = parts.last();
        return folder.release();
    }
    // Outside an approved folder the folder's path is taken as given.
    approvedPath.clear();
    const QByteArray target = encodeFileName(path);
    const qsizetype slash = target.lastIndexOf('/');
    // "a/b.jpg" gives folder "a", "/b.jpg" gives "/", and "b.jpg" without a slash gives ".".
    const QByteArray folder = slash > 0 ? target.left(slash) : slash == 0 ? "/" : ".";
    base = target.mid(slash + 1);
    if (base.isEmpty() || base == "." || base == "..")
        throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    return fd;
}

// Strictly earlier: a temporary with exactly the start time of the process stays.
bool before(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes what a killed run left, once per folder and approval (or process, outside an
// approved folder): temporaries older than this process. Links and anything but plain
// files stay.
void clearStaleTemporaries(int folder, const QByteArray& approvedPath) {
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return;
    {
        const std::lock_guard lock(g_mutex);
        const auto approval = g_approved.find(approvedPath);
        // An empty approvedPath has no entry and falls back to the set for the whole process, as
        // does an approval that has ended meanwhile.
        auto& cleared = approval != g_approved.end() ? approval->second.cleared : g_cleared;
        // The folder is marked before it is scanned, so a second thread goes straight on to its
        // write. A scan that fails afterwards is not repeated.
        if (!cleared.insert({quint64(st.st_dev), quint64(st.st_ino)}).second)
            return;
    }
    // A separate open instead of the caller's descriptor: fdopendir takes over what it is given
    // and closedir closes it, while the caller still needs its folder handle for the write.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat file;
        if (isTemporaryBytes(name) &&
            ::fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(file.st_mode) && before(file.st_mtim, kProcessStart))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may accept only part of the bytes, so the loop goes on from what is done. An
        // interrupted call is repeated; a result of 0 counts as failure, which prevents an endless
        // loop.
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

std::optional<QString> whyNotWritable(const QString& path) {
    const QByteArray target = encodeFileName(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : slash == 0 ? "/" : ".";
    // Reads errno, so it must be called directly after the failed check, before another call can
    // change it.
    auto refused = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return refused();
    // A missing file is no obstacle; only one that exists and denies writing gives a reason.
    if (::faccessat(AT_FDCWD, target.constData(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return refused();
    return std::nullopt;
}

bool makeFolderInside(const QString& path) {
    QByteArray approvedPath;
    QByteArray clean = cleanAbsolute(path);
    while (clean.size() > 1 && clean.endsWith('/'))
        clean.chop(1);
    // The added "/." makes the folder look like a file's parent, so that the approved folder
    // itself matches too. For "/a" approved and "/a/b", the rest is "b/.", which becomes "b/" and
    // splits into "b" and an empty part that is skipped.
    const auto approval = approvalOf(clean + "/.", approvedPath);
    if (!approval)
        return makeFolderPath(path);
    Descriptor folder(::open(approvedPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0 ||
        FileIdentity{quint64(st.st_dev), quint64(st.st_ino)} != approval->first)
        return false;
    // The path below the approved folder, without the "." that made it a file's.
    const QList<QByteArray> parts = approval->second.chopped(1).split('/');
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        // EEXIST says nothing about what exists. The openat below decides that, and it fails on a
        // link or plain file before the next part is created inside it.
        if (::mkdirat(folder.get(), part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        const int next = ::openat(folder.get(), part.constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return false;
        folder.reset(next);
    }
    return true;
}

bool isWriteTemporaryName(const QString& name) {
    return isTemporaryBytes(encodeFileName(name));
}

ApprovedFolder::ApprovedFolder(const QString& folder) {
    const auto id = fileIdentity(folder);
    if (!id || !isFolderPath(folder))
        return;
    QByteArray clean = cleanAbsolute(folder);
    while (clean.size() > 1 && clean.endsWith('/'))
        clean.chop(1);
    const std::lock_guard lock(g_mutex);
    Approval& approval = g_approved[clean];
    // Only the first holder sets the identity. A later object for the same path must not replace
    // it, or a folder swapped in between would become the approved one.
    if (approval.holders++ == 0)
        approval.identity = *id;
    // Set last and only on success: a non-empty m_path tells the destructor that there is a holder
    // to give back.
    m_path = clean;
}

ApprovedFolder::~ApprovedFolder() {
    if (m_path.isEmpty())
        return;
    const std::lock_guard lock(g_mutex);
    const auto it = g_approved.find(m_path);
    // The last holder's entry goes together with its cleared set, so a later approval of the same
    // folder looks for stale temporaries again.
    if (it != g_approved.end() && --it->second.holders == 0)
        g_approved.erase(it);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void(int)>& beforeRename) {
    writeFileAtomically(path, QList<QByteArray>{bytes}, beforeRename);
}

void writeFileAtomically(const QString& path, const QList<QByteArray>& pieces,
                         const std::function<void(int)>& beforeRename) {
    QByteArray base;
    QByteArray approvedPath;
    const Descriptor folder(openTargetFolder(path, base, approvedPath));
    clearStaleTemporaries(folder.get(), approvedPath);

    struct stat old;
    bool existed = false;
    if (::fstatat(folder.get(), base.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old.st_mode))
            refuseLink(path);
        // For a folder in the target's place this stays false, and the rename at the end fails
        // with WriteFailed.
        existed = S_ISREG(old.st_mode);
    }

    // A new name beside the target; created with the usual mode (the umask applies).
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // 2176782336 is 36 to the power of 6, so the number has at most six base 36 digits.
        // Shorter ones are padded: 35 gives "z" and then "00000z".
        QByteArray random =
            QByteArray::number(QRandomGenerator::global()->generate64() % 2176782336ULL, 36);
        random = QByteArray(6 - qMin<qsizetype>(6, random.size()), '0') + random;
        temporary = kTemporaryPrefix + random + kTemporarySuffix;
        fd = ::openat(folder.get(), temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other error would come back with
        // each new name.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    // Failures are collected in ok instead of thrown, because fd is a plain number: every way out
    // from here must close it and remove the temporary.
    bool ok = true;
    for (const QByteArray& piece : pieces)
        ok = ok && writeAll(fd, piece);
    if (ok && existed) {
        // The replacement keeps the old file's mode, and its owner and group where the
        // system lets this process give them.
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
        // Failing to pass on the owner does not fail the write. The second try leaves the owner
        // alone (-1) and sets just the group, and its result is ignored on purpose.
        if (ok && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(fd, uid_t(-1), old.st_gid);
    }
    // Synced before the rename, since otherwise a system crash could leave the new name on a file
    // whose content never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    if (ok && beforeRename) {
        try {
            beforeRename(fd);
        } catch (...) {
            ::close(fd);
            ::unlinkat(folder.get(), temporary.constData(), 0);
            throw;
        }
    }
    // close stands first so that it runs even when ok is already false; it can also report a late
    // write error, which then stops the rename.
    ok = ::close(fd) == 0 && ok;
    if (!ok ||
        ::renameat(folder.get(), temporary.constData(), folder.get(), base.constData()) != 0) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        throw Error(ErrorKind::WriteFailed, unableToWriteText(path));
    }
}

} // namespace tessarin
