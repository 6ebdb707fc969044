#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tessarin::test {

// Path of a file in tests/data.
QString pathForTestFile(const QString& name);

// Whole file as bytes (empty when missing).
QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// A JPEG whose EXIF block holds one tag, Make, with the given text: the pixels of
// tests/data/Foto.jpg behind an EXIF segment of a big-endian TIFF block.
QByteArray jpegWithMake(const QByteArray& make);

// A temporary program folder: TESSARIN_PROGRAM_DIR points at it while the
// object lives, so the code under test reads and writes its INI files there.
class ProgramFolderFixture {
public:
    ProgramFolderFixture();
    ~ProgramFolderFixture();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace tessarin::test
