#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

namespace tessarin {

// Writes bytes to a file through a temporary file in the same folder and an atomic
// rename, so a reader sees the old file or the new one, never half of one. A symbolic
// link is followed and the file it names is replaced. A file that existed keeps its mode,
// and its owner and group where the system lets this process keep them; a new one gets
// the usual mode. The path may hold any bytes (core/FileNames.h). beforeRename runs on
// the new file's descriptor, written and synced, just before the rename. Raises
// Error(unableToWriteText(path)) when the system refuses; the old file then stays.
void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const std::function<void(int fd)>& beforeRename = {});

// "Unable to write to <path>", the text of a refused write.
QString unableToWriteText(const QString& path);

} // namespace tessarin
