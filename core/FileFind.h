#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tessarin {

// The folder walker shared by the batch wizard and the preview window.
//
// Everything runs synchronously on the caller's thread, inside Search(). Search never
// raises for the file system: a folder that is missing or cannot be read yields no
// entries (one whose path is too long is told to OnPathTooLong). Exceptions thrown by the
// callbacks pass through Search unchanged. Names are those of core/FileNames.h: a name
// that is not UTF-8 keeps its bytes.

// One directory entry as the callbacks see it.
struct TFileInfo {
    QString name;
    qint64 size = 0;
    QDateTime modified;
    bool exists = false;   // false for the entry of a folder that could not be looked up
    bool isFolder = false; // also for a link to a folder
    bool isSymLink = false;
    bool isHidden = false; // name starts with "."
    bool isReadOnly = false;
    bool isSystem = false; // neither a plain file nor a folder (device, pipe, socket)
};

// Matches a name against a mask of "*" (any run of characters) and "?" (one
// character), case ignored. A mask ending in ".*" also matches the name without a
// dot, so "*.*" matches every name.
bool matchesFileMask(const QString& mask, const QString& name);

class TFileSearch {
public:
    // fullpath is the entry's folder, ending in "/".
    using TFindFileEvent =
        std::function<void(TFileSearch& sender, const QString& fullpath, const TFileInfo& info)>;
    using TChangeFolderEvent = TFindFileEvent;
    using TNotifyEvent = std::function<void(TFileSearch& sender)>;
    // Lets pending window messages run; the core itself knows no windows.
    using TProcessMessages = std::function<void()>;

    // One or more masks separated by ";"; the first carries the folder
    // ("/home/a/Bilder/*.jpg;*.gif"), the others share it.
    QString SearchFile;
    bool RecurseSubFolders = true;
    // Set by a callback (or anything that runs while messages are processed) to end
    // the search; cleared when a search starts.
    bool Stop = false;

    TFindFileEvent OnFileFind;
    TChangeFolderEvent OnChangeFolder;
    TNotifyEvent OnFinish;
    TProcessMessages OnProcessMessages;
    // Called for a folder that cannot be searched because its path is longer than the
    // system takes (4,096 bytes), with that folder; a folder that is missing or cannot be
    // read for another reason still yields nothing silently.
    std::function<void(TFileSearch& sender, const QString& folder)> OnPathTooLong;

    // Runs one complete search with the current settings.
    void Search();

    // Folder + name of every matching entry of the last search, in the order found; empty
    // when KeepFilesFound is off (a search of a million files that hands each to
    // OnFileFind and needs no list).
    const QStringList& FilesFound() const { return m_filesFound; }
    bool KeepFilesFound = true;

private:
    using FolderId = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    void searchMask(const QString& mask);
    void walkFolder(const QString& folder, const TFileInfo& folderInfo, const QString& nameMask);
    void processMessages();

    QStringList m_filesFound;
    // The folders on the path from the mask's folder to the one being walked, so
    // that a link back to one of them is not followed again.
    std::set<FolderId> m_walking;
};

} // namespace tessarin
