#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace tessarin {

// Writes bytes to a file through a temporary file in the same folder and an atomic
// rename, so a reader sees the old file or the new one, never half of one.
//
// The write never follows a link: the folder is opened once, the temporary file is
// created in it (O_EXCL, O_NOFOLLOW) and renamed relative to that handle, and a symbolic
// link in place of the file is refused (Error RefusedTarget, linkTargetText), so nothing
// outside the folder is touched. Inside a folder approved with ApprovedFolder the folder
// opened must be the one approved (device and inode), and every folder between it and
// the file is opened without following a link: a folder swapped for a link after the
// approval, or a link in a parent below it, is refused with the same kind.
//
// A file that existed keeps its mode, and its owner and group where the system lets this
// process keep them; a new one gets the usual mode. The path may hold any bytes
// (core/FileNames.h). beforeRename runs on the new file's descriptor, written and synced,
// just before the rename. Raises Error(unableToWriteText(path)) when the system refuses;
// the old file then stays. Safe to call from any thread.
//
// The temporary file is named ".tessarin-XXXXXX.part" (isWriteTemporaryName): no picture
// extension, so no search takes it for a picture. The first write into a folder during an
// approval (a run, see ApprovedFolder; outside one, of this process) removes the
// temporaries there that a killed process left, those last changed before this process
// started; a temporary of a run still writing is younger and stays.
void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void(int fd)>& beforeRename = {});
// The same for a file made of pieces, written one after the other: a large file put together
// from a few parts need not be copied into one first.
void writeFileAtomically(const QString& path, const QList<QByteArray>& pieces,
                         const std::function<void(int fd)>& beforeRename = {});

// Why writeFileAtomically(path) would be refused for want of permission, from this
// process's rights on the folder (write and search) and on the file where it exists
// (write); nothing when it has them. The system's text, without the path.
std::optional<QString> whyNotWritable(const QString& path);

// "Unable to write to <path>", the text of a refused write.
QString unableToWriteText(const QString& path);

// The German text of a write refused because the file or one of its folders is a link, or
// the folder is no longer the one approved.
QString linkTargetText(const QString& path);

// True for the name (no folder) of a temporary file of writeFileAtomically, also of the
// form earlier versions used (".<name>.<random>.tmp").
bool isWriteTemporaryName(const QString& name);

// Registers a folder for the writes below it while the object lives: its device and inode
// are taken now (after the links of its path are followed) and every later write inside
// it checks that the folder it opens is still this one (see writeFileAtomically); of
// nested approved folders the outermost counts. A folder that does not exist yet registers
// nothing. Objects for one folder may overlap (the
// identity of the first counts); registering and writing may happen on any threads.
// Creates the folder with its missing parents, as makeFolderPath (core/FileNames.h) does;
// inside an approved folder only below the folder approved and never through a link (a
// link there makes it fail, and nothing is created where it leads). True when the folder
// exists afterwards.
bool makeFolderInside(const QString& path);

class ApprovedFolder {
public:
    explicit ApprovedFolder(const QString& folder);
    ~ApprovedFolder();
    ApprovedFolder(const ApprovedFolder&) = delete;
    ApprovedFolder& operator=(const ApprovedFolder&) = delete;

    bool registered() const { return !m_path.isEmpty(); }

private:
    QByteArray m_path; // clean, absolute, encoded; empty when nothing was registered
};

} // namespace tessarin
