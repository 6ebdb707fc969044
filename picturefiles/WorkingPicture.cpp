/*
 * Holds the working picture and decides when its watchers are told of a change. open() and
 * reload() share load(), which fills local variables and moves them into the members only after
 * the loader has succeeded. edit() works on the members directly, and the callback set in the
 * constructor notes in m_bitmapTouched whether the bitmap changed meanwhile.
 */
#include "picturefiles/WorkingPicture.h"

#include "picturefiles/PictureLoader.h"

namespace tessarin {

WorkingPicture::WorkingPicture(QObject* parent) : QObject(parent) {
    m_picture.setOnChange([this] {
        m_bitmapTouched = true;
        emit bitmapChanged();
    });
}

WorkingPicture::~WorkingPicture() = default;

bool WorkingPicture::open(const QString& path, BusyMessage* busy) {
    return load(path, busy, true);
}

bool WorkingPicture::load(const QString& path, BusyMessage* busy, bool tellDamage) {
    // Loaded beside the working picture, because the loader empties the metadata slot
    // first and may empty the bitmap before it gives false.
    Picture picture;
    QString format;
    std::unique_ptr<ImageMetadata> metadata;
    QString damage;
    if (!LoadPicture(path, picture, format, metadata, busy, &damage))
        return false;
    m_path = path;
    m_format = format;
    m_metadata = std::move(metadata);
    m_picture = std::move(picture);
    emit changed();
    if (tellDamage && !damage.isEmpty())
        emit damaged(damagedPictureText(path, damage));
    return true;
}

bool WorkingPicture::reload(BusyMessage* busy) {
    if (m_path.isEmpty())
        return false;
    // A copy: open() assigns the path it is given.
    const QString path = m_path;
    return load(path, busy, false);
}

void WorkingPicture::setPath(const QString& path) {
    if (path == m_path)
        return;
    m_path = path;
    emit changed();
}

void WorkingPicture::edit(const Edit& edit) {
    // Only the outermost edit clears the flag; a nested one would otherwise wipe out a change the
    // outer edit had already made.
    if (m_editDepth++ == 0)
        m_bitmapTouched = false;
    const ImageMetadata* metadataBefore = m_metadata.get();
    auto finish = [&] {
        // The decrement stands first so that it runs on every exit, a raised error included;
        // otherwise later edits would count as nested and changed() would stay silent.
        if (--m_editDepth == 0 && (m_bitmapTouched || m_metadata.get() != metadataBefore))
            emit changed();
    };
    try {
        edit(m_picture, m_metadata);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace tessarin
