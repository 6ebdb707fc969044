/*
 * Shortens a path step by step, measuring the whole text again after each cut, until it fits or
 * only the file name is left.
 */
#include "batch/ShortenPath.h"

#include <algorithm>

namespace tessarin {

QString ShortenPath(const QString& path, int limit,
                    const std::function<int(const QString&)>& width) {
    const QString sep = QStringLiteral("/");
    const QString ellipsisFolder = QStringLiteral(".../");
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':')));
    QString folder = path.left(cut + 1);
    const QString name = path.mid(cut + 1);
    QString drive;
    // The drive is held apart, so the folder cuts below see the same form with or without it.
    if (folder.size() > 1 && folder.at(1) == QLatin1Char(':')) {
        drive = folder.left(2);
        folder.remove(0, 2);
    }
    QString result = path;
    // "/home/anna/x.jpg" becomes "/.../anna/x.jpg", "/.../x.jpg", ".../x.jpg" and at last "x.jpg",
    // which is returned even if it is still too wide.
    while (width(result) > limit && (!folder.isEmpty() || !drive.isEmpty())) {
        if (folder == sep + ellipsisFolder) {
            drive.clear();
            folder = ellipsisFolder;
        } else if (!folder.isEmpty()) {
            if (folder == sep) {
                folder.clear();
            } else {
                QString root;
                if (folder.startsWith(sep)) {
                    root = sep;
                    folder.remove(0, 1);
                }
                // The "..." of an earlier cut goes before the next folder is cut.
                if (folder.startsWith(QLatin1Char('.')))
                    folder.remove(0, 4);
                const qsizetype next = folder.indexOf(sep);
                folder = next < 0 ? QString() : ellipsisFolder + folder.mid(next + 1);
                folder = root + folder;
            }
        } else {
            // Reached when no folder is left but a drive is, as for "C:/x.jpg" once its "/" has
            // gone.
            drive.clear();
        }
        result = drive + folder + name;
    }
    return result;
}

} // namespace tessarin
