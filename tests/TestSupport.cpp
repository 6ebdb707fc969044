/*
 * Gives the tests their files, settings and surroundings. The byte helpers report no failure, so a
 * file that cannot be read looks like an empty one. The program folder fixture and makeUnwritable
 * change state that outlives the call, the environment of the process and the mode or flags of a
 * folder, so each change has to be undone: by the fixture's destructor, or by a second call with
 * false.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "settings/ProgramFolder.h"
#include "settings/WatermarkSettings.h"

namespace tessarin::test {

QString pathForTestFile(const QString& name) {
    return QStringLiteral(TESSARIN_TEST_DATA) + QLatin1Char('/') + name;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QuietSettings::QuietSettings() {
    for (const char* key : {"showtext", "showpic", "createframe", "textleft.top", "picleft.bottom"})
        set(key, false);
}

ComposeResult composeWithSettings(Picture& picture, const QString& file,
                                  const ImageMetadata* metadata, WatermarkSettings& settings,
                                  const Picture& graphic, const ComposeObserver& observer) {
    RunningNumber number(settings);
    return composeInto(picture, readComposeOptions(settings), {file, metadata, &graphic},
                       number.value(), observer);
}

ProgramFolderFixture::ProgramFolderFixture() {
    // Kept apart from the value, because qgetenv returns an empty array both for an unset variable
    // and for an empty one, and the destructor has to restore the right one.
    m_hadPrevious = qEnvironmentVariableIsSet("TESSARIN_PROGRAM_DIR");
    m_previous = qgetenv("TESSARIN_PROGRAM_DIR");
    qputenv("TESSARIN_PROGRAM_DIR", m_dir.path().toLocal8Bit());
    setProgramFolder(QString());
}

ProgramFolderFixture::~ProgramFolderFixture() {
    if (m_hadPrevious)
        qputenv("TESSARIN_PROGRAM_DIR", m_previous);
    else
        qunsetenv("TESSARIN_PROGRAM_DIR");
}

QByteArray jpegWithMake(const QByteArray& make) {
    const QByteArray value = make + '\0';
    // Big-endian mark, the number 42 and the offset 8 of the first directory.
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);         // one entry
    tiff += QByteArray("\x01\x0F\0\x02", 4); // Make, ASCII
    // Only the low byte of the four-byte count is filled, and TIFF keeps values of up to four
    // bytes inside the entry; with the closing zero counted, make has to be 4 to 254 characters
    // long.
    tiff += QByteArray("\0\0\0", 3) + char(value.size());
    // 26 is 8 bytes of header, 2 of entry count, 12 of entry and 4 for the next directory.
    tiff += QByteArray("\0\0\0\x1A", 4); // the value at offset 26
    tiff += QByteArray(4, '\0');         // no next directory
    tiff += value;
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    // The length counts its own two bytes but not the marker. A make of 5 letters gives 6 + 26 + 6
    // = 38 bytes of payload, so 40 is written as 00 28.
    jpeg += char((payload.size() + 2) >> 8);
    jpeg += char((payload.size() + 2) & 0xFF);
    jpeg += payload;
    // Foto.jpg brings its own two-byte start marker, which is cut off because one is already
    // written.
    return jpeg + readBytes(pathForTestFile(QStringLiteral("Foto.jpg"))).mid(2);
}

bool makeUnwritable(const QString& folder, bool unwritable) {
    // Mode bits do not stop root from writing, so they serve for other users only.
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(folder).constData(), unwritable ? 0555 : 0755) == 0;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit of the flags just read, so that the folder keeps its other attributes; if
    // reading them failed, nothing is written back.
    flags = unwritable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

} // namespace tessarin::test
