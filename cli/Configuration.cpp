/*
 * Ties one command's run to its configuration file. Construction resolves the path, takes the
 * lock, then reads the settings; the commands advance "lfdnr" in those settings and have it
 * written back here. The lock follows the file through each replacement.
 */
#include "cli/Configuration.h"

#include <QFileInfo>

#include "cli/Options.h"
#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "picturefiles/DecodeLimits.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

namespace tessarin::cli {

const QString ConfigOption = QStringLiteral("--config");
const QString KeepNumberOption = QStringLiteral("--keep-number");
const QString NoWaitOption = QStringLiteral("--no-wait");
const QString AnswerNoOption = QStringLiteral("--no");

QString numberNotStorableText(const QString& path, const QString& reason) {
    return runningNumberNotStorableText(path, reason) +
           QStringLiteral(" Mit --keep-number läuft er, ohne die Nummer zu speichern.");
}

Configuration::Configuration(const Options& options, QTextStream& err, bool readWizard,
                             bool keepNumber)
    : m_path(configPath(options)), m_err(err),
      m_keepNumber(keepNumber || options.has(KeepNumberOption)) {
    // A configuration asked for by name must exist: its absence would run on the default
    // settings without a word.
    if (options.has(ConfigOption) && !QFileInfo(m_path).isFile()) {
        QString text = QStringLiteral("Die Konfigurationsdatei \"%1\" gibt es nicht.").arg(m_path);
        // With "--config my.ini" and a my.ini in the current directory only, the message goes on
        // to suggest ./my.ini.
        const QString given = options.value(ConfigOption);
        if (!given.contains(QLatin1Char('/')) && QFileInfo(given).isFile())
            text += QStringLiteral(" Ein Name ohne Verzeichnis steht für eine Datei im "
                                   "Programmverzeichnis; eine Datei im aktuellen Verzeichnis "
                                   "heißt ./%1.")
                        .arg(given);
        throw Error(ErrorKind::NotReadable, text);
    }
    if (!m_keepNumber) {
        const bool wait = !options.has(NoWaitOption);
        // The notice is flushed because the wait that follows may be long. Busy is no Error, so
        // handlers for Error let it pass.
        m_lock = std::make_unique<ConfigurationLock>(m_path, wait, [this] {
            m_err << escapedForLine(configurationBusyText(m_path)) << " Der Lauf wartet.\n";
            m_err.flush();
        });
    }
    // Read only once the lock is held: after a wait the file carries the number the run before
    // stored last.
    ReadSettings(m_path, m_settings);
    if (readWizard)
        ReadWizardSettings(m_path, m_settings);
    m_storedNumber = m_settings.integer("lfdnr");
    decoding::setMaxMegapixels(m_settings.integer("maxmegapixels"));
    // Checked before any picture is written, so that no output uses a number that cannot be kept.
    if (!m_keepNumber)
        if (const auto reason = whyNotWritable(m_path))
            throw Error(ErrorKind::WriteFailed, numberNotStorableText(m_path, *reason));
}

// Raises an Error on failure. With 41 stored and 42 in the settings it writes 42; a second call
// then finds them equal and returns.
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
        // Moves on only after a successful write, so a failed number is tried again at the next
        // call.
        m_storedNumber = number;
    } catch (const Error& e) {
        if (m_lock)
            m_lock->replaced(false);
        // Not reset by a later success: the command still ends with SomeFileFailed.
        m_failed = true;
        throw Error(ErrorKind::WriteFailed, runningNumberNotStoredText(m_path, e.text()));
    }
}

// Turns the Error into false, on which protect stops before its next file.
bool Configuration::storeNumberOrReport() {
    try {
        storeNumber();
        return true;
    } catch (const Error& e) {
        if (!m_reported)
            m_err << escapedForLine(e.text()) << '\n';
        m_reported = true;
        return false;
    }
}

} // namespace tessarin::cli
