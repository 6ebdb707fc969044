#include "cli/BatchCommand.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "batch/BatchRun.h"
#include "cli/Commands.h"
#include "cli/ComposeCommands.h"
#include "cli/Options.h"
#include "core/Error.h"
#include "picturefiles/PictureLoader.h"
#include "settings/IniFile.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "watermark/GraphicWatermark.h"

namespace tessarin::cli {

namespace {

const QString Config = QStringLiteral("--config");
const QString Search = QStringLiteral("--search");
const QString Output = QStringLiteral("--output");
const QString Jobs = QStringLiteral("--jobs");
const QString KeepNumber = QStringLiteral("--keep-number");
const QString AnswerNo = QStringLiteral("--no");

int jobCount(const Options& options) {
    if (!options.has(Jobs))
        return 1;
    const QString text = options.value(Jobs);
    bool ok = false;
    const int jobs = text.toInt(&ok, 10);
    if (!ok || jobs < 1 || jobs > 64)
        throw UsageError{
            QStringLiteral("option --jobs needs a number from 1 to 64, not %1").arg(text)};
    return jobs;
}

// The progress line on a terminal.
class TerminalProgress : public BatchProgress {
public:
    explicit TerminalProgress(QTextStream& err) : m_err(err), m_terminal(isatty(2) == 1) {}
    void showFile(const QString& fileName, const QString& status) override {
        if (!m_terminal)
            return;
        m_err << '\r' << status << ": " << fileName << "\x1b[K";
        m_err.flush();
    }
    void showLog(const QStringList&) override {
        if (!m_terminal)
            return;
        m_err << "\r\x1b[K";
        m_err.flush();
    }

private:
    QTextStream& m_err;
    bool m_terminal;
};

} // namespace

int batchCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const Options options(arguments, {Config, Search, Output, Jobs}, {KeepNumber, AnswerNo});
    if (!options.rest().isEmpty())
        throw UsageError{QStringLiteral("batch takes no argument: %1").arg(options.rest().first())};
    const int jobs = jobCount(options);
    const QString config = configPath(options);
    const bool answerNo = options.has(AnswerNo);
    MemorySettings settings;
    ReadSettings(config, settings);
    ReadWizardSettings(config, settings);
    const SettingKey& searchKey = setting(WizardSection, "searchpath");
    const SettingKey& outputKey = setting(WizardSection, "savefolder");
    if (options.has(Search))
        settings.setValue(searchKey, options.value(Search));
    if (options.has(Output))
        settings.setValue(outputKey, options.value(Output));

    if (settings.value(setting(WizardSection, "saveinnewfolder")).toBool()) {
        // The check the wizard's second page makes, answered without a window.
        QString folder = settings.value(outputKey).toString();
        const bool exists = CheckOutputFolder(
            folder, [&](const QString&) { return !answerNo; },
            [&](const QString& notice) { err << notice << '\n'; });
        settings.setValue(outputKey, folder);
        if (!exists)
            settings.setValue(setting(WizardSection, "saveinorgfolder"), true);
    }

    const QStringList files = SearchBatchFiles(settings.value(searchKey).toString(), settings);
    BatchEntryList entries(files);
    Picture graphic;
    try {
        graphic = configuredGraphic(settings);
    } catch (const Error& e) {
        err << e.text() << '\n';
        return SomeFileFailed;
    }
    const qint32 numberBefore = settings.integer("lfdnr");
    QString current;
    BatchHost host{settings, graphic, [&] { return current; },
                   [&](const QString& path) { current = path; }};
    TerminalProgress progress(err);
    const BatchResult result = RunBatch(entries, host, progress, jobs);
    for (const QString& line : result.log)
        out << line << '\n';
    out.flush();
    for (const QString& error : result.errors)
        err << error << '\n';

    const qint32 numberAfter = settings.integer("lfdnr");
    if (!options.has(KeepNumber) && numberAfter != numberBefore) {
        try {
            writeRunningNumber(config, numberAfter);
        } catch (const Error& e) {
            err << e.text() << '\n';
            return SomeFileFailed;
        }
    }
    return result.failures > 0 ? SomeFileFailed : Done;
}

} // namespace tessarin::cli
