#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "picturefiles/ImageMetadata.h"
#include "picturefiles/Picture.h"

namespace tessarin {

class BusyMessage;

// The picture the desktop program works on: the file it was opened from, the loader's
// format text, the file's metadata and the bitmap that the preview shows and the commands
// draw into and save. One object holds all four, so that they change together, and tells
// its watchers (the windows) when they do.
//
// For every function: window thread only, as its watchers are windows. The object owns
// the bitmap and the metadata; what a watcher reads of them is valid until the next
// change. A function that raises (the loader's tessarin::Error) changes nothing, but for
// edit(), whose changes stay as far as they got.
class WorkingPicture : public QObject {
    Q_OBJECT

public:
    explicit WorkingPicture(QObject* parent = nullptr);
    ~WorkingPicture() override;

    // The file the picture was opened from, as it was given; empty before the first one.
    const QString& path() const { return m_path; }
    // The loader's format text of that file ("JPG", "PNG", ...; see LoadPicture).
    const QString& format() const { return m_format; }
    // The file's metadata; null when it has none.
    const ImageMetadata* metadata() const { return m_metadata.get(); }
    const Picture& picture() const { return m_picture; }
    // For the display control that shows the bitmap (TMyImage::showPicture). A change made
    // through it is told by bitmapChanged() alone: the commands change the picture
    // through edit().
    Picture& picture() { return m_picture; }

    // Loads the file and makes it the working picture: path, format, metadata and bitmap
    // change at once, and changed() follows. False when the loader takes no such file (no
    // known type, a TIFF without a picture it can decode); then, as when the loader
    // raises, everything stays as it was. busy shows the loader's message.
    // A picture that loaded with lost or corrupt data is opened as well, and damaged()
    // follows changed() with damagedPictureText() (PictureLoader.h).
    bool open(const QString& path, BusyMessage* busy = nullptr);
    // The working picture's own file again, as open(path()): the file on disk is the undo
    // copy, whose damage was told when it was opened (no damaged() again). False, changing
    // nothing, while there is no path.
    bool reload(BusyMessage* busy = nullptr);
    // Names the file a batch run works on, and gives the path back after the run (the
    // run's BatchHost); bitmap, format and metadata stay those of the picture opened.
    // changed() follows when the path is another.
    void setPath(const QString& path);

    using Edit = std::function<void(Picture& bitmap, std::unique_ptr<ImageMetadata>& metadata)>;
    // A change made in place: the compositor drawing (which may first load the file again
    // into both) or a writer reducing the bitmap's colours. changed() follows once when
    // the bitmap or the metadata changed, also when edit raises; an edit inside an edit
    // (the automatic save at the end of an insert) is told with the outer one.
    void edit(const Edit& edit);

signals:
    // After every change made through the functions above, once for each call.
    void changed();
    // After every change of the bitmap, also in the middle of an edit (tiled text is
    // shown row by row): the display control repaints on it.
    void bitmapChanged();
    // Once for each file opened whose picture is damaged: what to tell the user.
    void damaged(const QString& text);

private:
    QString m_path;
    QString m_format;
    std::unique_ptr<ImageMetadata> m_metadata;
    Picture m_picture;
    int m_editDepth = 0;
    bool m_bitmapTouched = false;

    bool load(const QString& path, BusyMessage* busy, bool tellDamage);
};

} // namespace tessarin
