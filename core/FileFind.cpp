#include "core/FileFind.h"

#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/FileNames.h"

namespace tessarin {

namespace {

const QLatin1Char Separator('/');

bool matchFrom(const QString& mask, qsizetype m, const QString& name, qsizetype n) {
    // Iterative matcher with one backtrack point: the last "*" seen. Linear enough for
    // file names and free of the exponential blow-up of the naive recursion.
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == QLatin1Char('?') ||
                                       mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

struct Entry {
    TFileInfo info;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

void fillFromStat(TFileInfo& info, const struct stat& st) {
    info.exists = true;
    info.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    info.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                                   st.st_mtim.tv_nsec / 1000000);
    info.isFolder = S_ISDIR(st.st_mode);
    info.isSystem = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
    info.isReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Looks an entry up, following a link to see what it points at. A dangling link
// is reported as the link itself. typeHint is the folder listing's d_type, which tells a
// folder whose path is too long to be looked up.
Entry lookUp(const QByteArray& path, const QString& name, unsigned char typeHint = DT_UNKNOWN) {
    Entry e;
    e.info.name = name;
    e.info.isHidden = name.startsWith(QLatin1Char('.'));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        e.info.isFolder = typeHint == DT_DIR;
        return e;
    }
    e.info.isSymLink = S_ISLNK(st.st_mode);
    if (e.info.isSymLink) {
        struct stat target;
        if (::stat(path.constData(), &target) == 0)
            st = target;
    }
    fillFromStat(e.info, st);
    e.device = std::uint64_t(st.st_dev);
    e.inode = std::uint64_t(st.st_ino);
    return e;
}

// The entries of a folder in the order the file system lists them. The folder is
// read whole and closed before any callback runs, so a deep tree never holds more
// than one directory handle open. Names keep their bytes (decodeFileName). tooLong is
// set when the folder's path is longer than the system takes.
std::vector<Entry> listFolder(const QString& folder, bool& tooLong) {
    std::vector<Entry> entries;
    const QByteArray encoded = encodeFileName(folder);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) {
        tooLong = errno == ENAMETOOLONG || encoded.size() >= longestPathBytes();
        return entries;
    }
    tooLong = false;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray raw(d->d_name);
        Entry e = lookUp(encoded + raw, decodeFileName(raw), d->d_type);
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    return entries;
}

bool isDotEntry(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace

bool matchesFileMask(const QString& mask, const QString& name) {
    if (matchFrom(mask, 0, name, 0))
        return true;
    return mask.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
           matchFrom(mask.chopped(2), 0, name, 0);
}

void TFileSearch::Search() {
    Stop = false;
    m_filesFound.clear();
    m_walking.clear();

    const QStringList pieces = SearchFile.split(QLatin1Char(';'));
    QString previous;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString mask = pieces[i];
        if (i > 0)
            mask = previous.left(previous.lastIndexOf(Separator) + 1) + mask;
        searchMask(mask);
        previous = mask;
    }
    if (OnFinish)
        OnFinish(*this);
}

void TFileSearch::searchMask(const QString& mask) {
    const qsizetype cut = mask.lastIndexOf(Separator) + 1;
    // A mask without a folder part searches the current folder.
    QString folder = cut > 0 ? mask.left(cut) : QStringLiteral("./");
    const QString nameMask = mask.mid(cut);

    QString own = folder.chopped(1);
    if (own.isEmpty())
        own = QString(Separator);
    const qsizetype slash = own.lastIndexOf(Separator, own.size() - 2);
    Entry entry = lookUp(encodeFileName(own), own.mid(slash + 1));
    if (entry.info.isFolder)
        m_walking.insert({entry.device, entry.inode});
    walkFolder(folder, entry.info, nameMask);
    m_walking.clear();
}

void TFileSearch::walkFolder(const QString& folder, const TFileInfo& folderInfo,
                             const QString& nameMask) {
    if (OnChangeFolder)
        OnChangeFolder(*this, folder, folderInfo);

    bool tooLong = false;
    const std::vector<Entry> entries = listFolder(folder, tooLong);
    if (tooLong && OnPathTooLong)
        OnPathTooLong(*this, folder);
    for (const Entry& e : entries) {
        if (Stop)
            break;
        if (!isDotEntry(e.info.name) && matchesFileMask(nameMask, e.info.name)) {
            if (OnFileFind)
                OnFileFind(*this, folder, e.info);
            if (KeepFilesFound)
                m_filesFound.append(folder + e.info.name);
        }
        processMessages();
    }

    for (const Entry& e : entries) {
        if (Stop)
            break;
        processMessages();
        if (!isDotEntry(e.info.name) && e.info.isFolder && RecurseSubFolders) {
            const FolderId id{e.device, e.inode};
            // A link back to a folder on the current path would be walked without end.
            if (m_walking.insert(id).second) {
                walkFolder(folder + e.info.name + Separator, e.info, nameMask);
                m_walking.erase(id);
            }
        }
        processMessages();
    }
}

void TFileSearch::processMessages() {
    if (OnProcessMessages)
        OnProcessMessages();
}

} // namespace tessarin
