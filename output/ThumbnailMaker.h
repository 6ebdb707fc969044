#pragma once

#include <QSize>
#include <QString>

namespace tessarin {

class BusyMessage;

// Who names a thumbnail: the fallback name of a pattern that expands to blanks is the
// source's name with "_TH" from the main window and with "_Thumbnail" from the batch run.
enum class ThumbnailCaller { MainWindow, BatchRun };

// The thumbnail's file name without folder and extension, from the expanded name
// pattern. The main window takes the expansion with its leading and trailing blanks
// removed; the batch run takes it unchanged unless it is made only of blanks and control
// characters. Nothing left: the source's file name without folder and last extension
// followed by the caller's suffix.
QString thumbnailName(const QString& expandedPattern, const QString& sourcePath,
                      ThumbnailCaller caller);

// The size of a w x h picture fitted into maxWidth x maxHeight, proportions kept: shrunk
// while a side exceeds its limit, grown while both sides are below theirs, in steps of
// w/h in width and 1 in height; each side rounded to the nearest integer (halves to the
// even one) and at least 1. A picture with a side of 0 keeps its size. Raises an Error
// for a limit below 1, which the stepping could never reach.
QSize thumbnailSize(int width, int height, int maxWidth, int maxHeight);

// Loads sourceFile (LoadPicture, showing its busy message in busy; upright, as a viewer
// shows it), stretches it to thumbnailSize() by dropping or repeating rows and columns
// (no averaging), converts its colours to sRGB when the source has a colour profile,
// encodes it as JPEG at quality 60 and writes target + ".jpg" through a temporary file and a
// rename. Gives the path written. Raises an Error when the source cannot be read, for a limit below
// 1 and when the file cannot be written; an existing thumbnail then stays as it was.
QString MakeThumbnail(const QString& sourceFile, const QString& target, int maxWidth, int maxHeight,
                      BusyMessage* busy = nullptr);

} // namespace tessarin
