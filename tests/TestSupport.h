#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/BusyMessage.h"
#include "settings/WatermarkSettings.h"
#include "watermark/Compositor.h"

namespace tessarin::test {

// Path of a file in tests/data.
QString pathForTestFile(const QString& name);

// The child of parent with that object name. Throws std::runtime_error naming the control
// when there is none, so that the test fails there and says which.
template <class T> T* find(const QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QLatin1String(name));
    if (!child)
        throw std::runtime_error(std::string("no control named ") + name);
    return child;
}

// Whole file as bytes (empty when missing).
QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// A JPEG whose EXIF block holds one tag, Make, with the given text: the pixels of
// tests/data/Foto.jpg behind an EXIF segment of a big-endian TIFF block.
QByteArray jpegWithMake(const QByteArray& make);

// Settings with every drawing switched off (text, graphic, frame and their default
// anchors); a test switches on what it looks at.
struct QuietSettings : MemorySettings {
    QuietSettings();
    void set(const char* key, const QVariant& v) { setValue(setting(key), v); }
};

// composeInto with the options and the running number of the settings (the number advanced
// in them), as the commands compose a picture.
ComposeResult composeWithSettings(Picture& picture, const QString& file,
                                  const ImageMetadata* metadata, WatermarkSettings& settings,
                                  const Picture& graphic, const ComposeObserver& observer = {});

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

// Records what is asked of a busy message, and whether any of it came from a thread
// other than the one that made it.
class RecordingBusyMessage : public BusyMessage {
public:
    void ShowBusyMessage(const QString& text) override {
        record((holdOpen() ? QStringLiteral("held show ") : QStringLiteral("show ")) + text);
    }
    void closeBusyMessage() override {
        record(holdOpen() ? QStringLiteral("held close") : QStringLiteral("close"));
    }
    bool holdOpen() const override {
        std::lock_guard lock(m_mutex);
        return m_hold;
    }
    void setHoldOpen(bool hold) override {
        {
            std::lock_guard lock(m_mutex);
            m_hold = hold;
        }
        record(hold ? QStringLiteral("hold") : QStringLiteral("release"));
    }
    QStringList events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    bool otherThreadCalled() const {
        std::lock_guard lock(m_mutex);
        return m_otherThread;
    }

private:
    void record(const QString& event) {
        std::lock_guard lock(m_mutex);
        m_events << event;
        if (std::this_thread::get_id() != m_owner)
            m_otherThread = true;
    }
    mutable std::mutex m_mutex;
    const std::thread::id m_owner = std::this_thread::get_id();
    QStringList m_events;
    bool m_hold = false;
    bool m_otherThread = false;
};

// Makes a folder unwritable for this process, for root too (the immutable flag), or
// writable again; false when the file system allows neither.
bool makeUnwritable(const QString& folder, bool unwritable);
// Makes the folder writable again when it goes.
struct UndoUnwritable {
    QString folder;
    ~UndoUnwritable() { makeUnwritable(folder, false); }
};

} // namespace tessarin::test
