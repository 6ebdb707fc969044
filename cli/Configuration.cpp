#include "cli/Configuration.h"

#include "cli/Options.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

namespace tessarin::cli {

const QString ConfigOption = QStringLiteral("--config");
const QString KeepNumberOption = QStringLiteral("--keep-number");
const QString NoWaitOption = QStringLiteral("--no-wait");
const QString AnswerNoOption = QStringLiteral("--no");

Configuration::Configuration(const Options& options, QTextStream& err, bool readWizard,
                             bool keepNumber)
    : m_path(configPath(options)), m_err(err),
      m_keepNumber(keepNumber || options.has(KeepNumberOption)) {
    if (!m_keepNumber) {
        const bool wait = !options.has(NoWaitOption);
        m_lock = std::make_unique<ConfigurationLock>(m_path, wait, [this] {
            m_err << escapedForLine(configurationBusyText(m_path)) << " Der Lauf wartet.\n";
            m_err.flush();
        });
    }
    ReadSettings(m_path, m_settings);
    if (readWizard)
        ReadWizardSettings(m_path, m_settings);
    m_storedNumber = m_settings.integer("lfdnr");
}

void Configuration::storeNumber() {
    const qint32 number = m_settings.integer("lfdnr");
    if (m_keepNumber || number == m_storedNumber)
        return;
    try {
        IniFile::writeSingleValue(m_path, QStringLiteral("Settings"), QStringLiteral("lfdnr"),
                                  QString::number(number), [this](int fd) {
                                      if (m_lock)
                                          m_lock->lockReplacement(fd);
                                  });
        if (m_lock)
            m_lock->replaced(true);
        m_storedNumber = number;
    } catch (const Error& e) {
        if (m_lock)
            m_lock->replaced(false);
        if (!m_failed)
            m_err << escapedForLine(e.text()) << '\n';
        m_failed = true;
    }
}

} // namespace tessarin::cli
