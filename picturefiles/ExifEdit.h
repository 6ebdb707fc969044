#pragma once

#include <vector>

#include <QByteArray>

namespace tessarin {

// Edits of a carried EXIF segment that never move a byte of what stays.
//
// The EXIF data is a small TIFF structure whose directories point at their values by
// offsets from its start, and camera maker notes (an opaque block inside it) often do the
// same with offsets of their own that no reader can know. So nothing that stays is moved:
// the edits change values in place, unlink what goes and overwrite its bytes with zeros,
// and cut the segment short only where everything from some point to its end belonged to
// what went.
class ExifEdit {
public:
    struct Changes {
        // The orientation in IFD0 becomes 1 (the picture was turned upright).
        bool upright = false;
        // IFD1, the embedded thumbnail's directory, and the thumbnail itself go: a small
        // copy of the picture without its watermark must not travel inside the file.
        bool removeThumbnail = false;
        // The GPS directory goes, and its entry in IFD0 with it.
        bool removeGps = false;
        // Every other picture the EXIF data holds goes too: the preview directories of
        // IFD0 (SubIFDs) with their pictures, a picture IFD0 itself points at, and every
        // entry of IFD0, the EXIF, GPS and interoperability directories whose values hold
        // a JPEG stream. For a maker note that is the whole maker note, whatever camera
        // wrote it: its own offsets cannot be edited safely. A JPEG stream in bytes that no
        // directory names (a maker note's preview stored behind its values) becomes zeros,
        // and the maker note, the only thing that can point at such bytes, goes with it.
        bool removePreviews = false;
        // Entries of IFD0 and the EXIF directory that go (serial numbers, owner names, the
        // maker note), their values overwritten with zeros where nothing kept shares them.
        std::vector<quint16> removeTags;
    };

    // segment is a whole APP1 segment (marker, length, "Exif\0\0", TIFF structure). The
    // result is the segment with the changes made, its length field fitted; the segment
    // unchanged when it is not EXIF data this can read (the edits are left undone rather
    // than guessed). A directory that cannot be read whole is not edited, and bytes that
    // anything kept still points at are never overwritten.
    static QByteArray edited(const QByteArray& segment, const Changes& changes);
};

} // namespace tessarin
