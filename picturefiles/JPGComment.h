#pragma once

#include <QByteArray>
#include <QString>

namespace tessarin {

// The longest comment a JPEG comment segment can hold: its 16-bit length counts itself.
constexpr qsizetype MaxJpegCommentBytes = 65533;

// The bytes of a comment as they stand in the file: Windows-1252, a character that
// code page lacks written as "?", cut after MaxJpegCommentBytes bytes.
QByteArray jpegCommentBytes(const QString& comment);

// A JPEG file's bytes with every comment segment removed and, when comment is not empty,
// one comment segment holding it put right before the first frame header or table of
// the 0xC0 to 0xCF markers (before the start of scan, should none come first). The
// compressed data after the start-of-scan header is copied unchanged. A file cut short
// is copied as far as it goes. Raises an Error when the bytes do not start with the
// start-of-image marker.
QByteArray insertJpegComment(const QByteArray& jpeg, const QByteArray& comment);

// Puts an invisible text comment into a JPEG file, replacing the comments it holds.
class TJPGComment {
public:
    const QString& FileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    const QString& Comment() const { return m_comment; }
    void setComment(const QString& comment) { m_comment = comment; }

    // Writes FileName with the comment put in into tempFile; FileName is only read.
    // Raises an Error when FileName cannot be read or is no JPEG file, or when tempFile
    // cannot be written.
    void WriteCommentTo(const QString& tempFile) const;
    // Replaces FileName by its copy with the comment, through a temporary file beside
    // it and an atomic rename; on any failure FileName stays as it was.
    void WriteComment() const;

private:
    QString m_fileName;
    QString m_comment;
};

} // namespace tessarin
