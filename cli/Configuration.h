#pragma once

#include <memory>

#include <QString>
#include <QTextStream>

#include "cli/ConfigurationLock.h"
#include "settings/WatermarkSettings.h"

namespace tessarin::cli {

class Options;

// The configuration of a command that may advance the running number (compose, protect,
// batch): its settings, read under the configuration's lock, and the number written
// back as soon as a picture has used it. The lock is held from before the settings are
// read until the command ends; --keep-number takes none, since it writes nothing back.
class Configuration {
public:
    // Raises ConfigurationLock::Busy with --no-wait when another run holds the lock;
    // waits for it otherwise, saying so on err. readWizard also reads "Wizard Section".
    // keepNumber: as --keep-number, for a run whose numbers were given out before.
    Configuration(const Options& options, QTextStream& err, bool readWizard = false,
                  bool keepNumber = false);

    MemorySettings& settings() { return m_settings; }
    const QString& path() const { return m_path; }

    // Writes "lfdnr" of the settings into the configuration file when it differs from the
    // number written last (nothing with --keep-number). A failure is printed on err once
    // and makes failed() true; the run goes on.
    void storeNumber();
    bool failed() const { return m_failed; }

private:
    QString m_path;
    QTextStream& m_err;
    bool m_keepNumber;
    MemorySettings m_settings;
    std::unique_ptr<ConfigurationLock> m_lock;
    qint32 m_storedNumber = 0;
    bool m_failed = false;
};

// Options every command with a configuration takes.
extern const QString ConfigOption;
extern const QString KeepNumberOption;
extern const QString NoWaitOption;
extern const QString AnswerNoOption;

} // namespace tessarin::cli
