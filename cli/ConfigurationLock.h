#pragma once

#include <functional>

#include <QString>

namespace tessarin::cli {

// The configuration file's advisory lock (flock), held by a command that writes the
// running number back, for its whole run: two runs on one configuration would hand out
// the same numbers and write each other's files. A second run waits until the first
// ends, or with --no-wait gives up at once.
//
// The lock sits on the configuration file itself, so no lock file is left beside it.
// Each write-back replaces the file by a new one (IniFile::writeSingleValue), so the
// new file is locked before it takes the old one's place (lockReplacement), and a run
// that got the lock checks that its file is still the one at the path, else it locks
// again. A missing configuration file is stood for by its folder until the file exists.
class ConfigurationLock {
public:
    // The configuration is in use and the caller would not wait.
    struct Busy {
        QString path;
    };

    // Takes the lock, waiting for it with wait; raises Busy without. waiting() is called
    // once when the lock is held by another run and this one is going to wait. A file
    // (and folder) that cannot be opened gives no lock: the write-back then reports its
    // own error.
    ConfigurationLock(const QString& path, bool wait, const std::function<void()>& waiting = {});
    ~ConfigurationLock();
    ConfigurationLock(const ConfigurationLock&) = delete;
    ConfigurationLock& operator=(const ConfigurationLock&) = delete;

    bool held() const { return m_fd >= 0; }
    // For IniFile::writeSingleValue: locks the new file before it replaces the old one.
    void lockReplacement(int fd);
    // After the write: lets go of the old file once the new one has replaced it (done),
    // else keeps the lock on the old one.
    void replaced(bool done);

private:
    int m_fd = -1;
    int m_previous = -1;
};

// "Die Konfiguration ... wird gerade von einem anderen Lauf benutzt."
QString configurationBusyText(const QString& path);

} // namespace tessarin::cli
