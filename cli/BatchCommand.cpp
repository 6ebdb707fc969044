/*
 * Turns the batch arguments into one run: options are laid over the configuration's settings, the
 * output folder is settled, pictures are searched, and the entries go to RunBatch with a host that
 * links it to the graphic and the number. Merging logs and running a shard branch off before a
 * Configuration is built here; planning branches off only after the folder is settled, so a plan
 * sees the settings a run would. The steps share one settings object, so their order matters. Log
 * and errors are printed once the run has ended, and the exit status is chosen last.
 */
#include "cli/BatchCommand.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "batch/BatchRun.h"
#include "cli/BatchPlanCommands.h"
#include "cli/Commands.h"
#include "cli/ComposeCommands.h"
#include "cli/Configuration.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "picturefiles/PictureLoader.h"

#include "settings/ProgramFolder.h"
#include "settings/SettingsFile.h"
#include "watermark/GraphicWatermark.h"

namespace tessarin::cli {

namespace {

const QString Search = QStringLiteral("--search");
const QString Output = QStringLiteral("--output");
const QString Jobs = QStringLiteral("--jobs");

} // namespace

int jobCount(const Options& options) {
    if (!options.has(Jobs))
        return 1;
    const QString text = options.value(Jobs);
    // toInt clears ok for text such as "4x", for an empty value and for a number too large for
    // int. "0" and "65" parse but fall outside the range, so they end in the same usage error.
    bool ok = false;
    const int jobs = text.toInt(&ok, 10);
    if (!ok || jobs < 1 || jobs > 64)
        throw UsageError{
            QStringLiteral("option --jobs needs a number from 1 to 64, not %1").arg(text)};
    return jobs;
}

// isatty looks at descriptor 2, not at the stream passed in, so err has to be the one writing to
// standard error. The stream is kept by reference and must outlive this object.
TerminalProgress::TerminalProgress(QTextStream& err) : m_err(err), m_terminal(isatty(2) == 1) {}

bool TerminalProgress::cancelRequested() {
    return stopSignal() != 0;
}

void TerminalProgress::showFile(const QString& fileName, const QString& status) {
    if (!m_terminal)
        return;
    // The carriage return starts the line again and the escape sequence erases what a longer
    // earlier name left behind. No newline is written, so the flush is what brings the text to the
    // screen.
    m_err << '\r' << status << ": " << escapedForLine(fileName) << "\x1b[K";
    m_err.flush();
}

void TerminalProgress::showLog(const QStringList&) {
    if (!m_terminal)
        return;
    // Wipes the progress line only; batchCommand prints the log itself from result.log after the
    // run.
    m_err << "\r\x1b[K";
    m_err.flush();
}

int batchCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const Options options(arguments,
                          {ConfigOption, Search, Output, Jobs, PlanOption, FromPlanOption,
                           ShardOption, MergeLogsOption},
                          {KeepNumberOption, AnswerNoOption, NoWaitOption});
    // Tested before --from-plan, so a call with both options reaches mergeLogsCommand, which
    // refuses the pair.
    if (options.has(MergeLogsOption))
        return mergeLogsCommand(options, out, err);
    if (options.has(FromPlanOption))
        return shardCommand(options, out, err);
    if (options.has(ShardOption))
        throw UsageError{QStringLiteral("option --shard needs --from-plan")};
    if (!options.rest().isEmpty())
        throw UsageError{QStringLiteral("batch takes no argument: %1")
                             .arg(escapedForLine(options.rest().first()))};
    if (options.has(PlanOption) && options.has(Jobs))
        throw UsageError{QStringLiteral("option --plan takes no --jobs: the tasks take them")};
    const int jobs = jobCount(options);
    if (options.has(Search) && !isFolderPath(options.value(Search)))
        throw UsageError{QStringLiteral("option --search needs an existing folder, not %1")
                             .arg(escapedForLine(options.value(Search)))};
    const bool answerNo = options.has(AnswerNoOption);
    Configuration configuration(options, err, true);
    MemorySettings& settings = configuration.settings();
    const SettingKey& searchKey = setting(WizardSection, "searchpath");
    const SettingKey& outputKey = setting(WizardSection, "savefolder");
    // The options replace the configured folders in memory, and must do so before the folder check
    // and the search, which read these two keys.
    if (options.has(Search))
        settings.setValue(searchKey, options.value(Search));
    if (options.has(Output))
        settings.setValue(outputKey, options.value(Output));

    if (settings.value(setting(WizardSection, "saveinnewfolder")).toBool()) {
        // The check the wizard's second page makes, answered without a window.
        QString folder = settings.value(outputKey).toString();
        bool creationFailed = false;
        // The first callback answers the question with yes unless --no was given; the second only
        // notes the failure. Whatever folder holds afterwards is written back to the settings
        // below, while the error text takes the path from before the check.
        const bool exists = CheckOutputFolder(
            folder, [&](const QString&) { return !answerNo; },
            [&](const QString&) { creationFailed = true; });
        if (creationFailed) {
            // Ja was answered and the folder could not be made: the results go nowhere
            // else, the run stops before its first file.
            err << escapedForLine(outputFolderFailedText(settings.value(outputKey).toString()))
                << '\n';
            return SomeFileFailed;
        }
        settings.setValue(outputKey, folder);
        if (!exists)
            settings.setValue(setting(WizardSection, "saveinorgfolder"), true);
    }

    if (options.has(PlanOption))
        return planCommand(options, configuration, out, err);

    // A folder skipped for its long path does not stop the run, but it turns the final status into
    // SomeFileFailed.
    QStringList tooLong;
    const QStringList files =
        SearchBatchFiles(settings.value(searchKey).toString(), settings, {}, &tooLong);
    for (const QString& folder : tooLong)
        err << escapedForLine(
                   QStringLiteral("Verzeichnis nicht durchsucht, der Pfad ist zu lang: ") + folder)
            << '\n';
    BatchEntryList entries(files);
    Picture graphic;
    try {
        graphic = configuredGraphic(settings, &err);
    } catch (const Error& e) {
        err << escapedForLine(e.text()) << '\n';
        return SomeFileFailed;
    }
    // The callbacks of the host capture this local by reference, so it has to live until RunBatch
    // returns. The last callback stores the number while the run is still going; shardCommand
    // leaves that one out.
    QString current;
    BatchHost host{settings, graphic, [&] { return current; },
                   [&](const QString& path) { current = path; },
                   [&](qint32) { configuration.storeNumber(); }};
    TerminalProgress progress(err);
    BatchResult result;
    try {
        result = RunBatch(entries, host, progress, jobs);
    } catch (const Error& e) {
        err << escapedForLine(e.text()) << '\n';
        return SomeFileFailed;
    }
    // A run ended because its number could not be stored has nothing more to store.
    if (result.stopped.isEmpty())
        configuration.storeNumberOrReport();
    for (const QString& line : result.log)
        out << escapedForLine(line) << '\n';
    // Flushed before the errors are written, so the log comes first when both streams end on the
    // same terminal.
    out.flush();
    for (const QString& error : result.errors)
        err << escapedForLine(error) << '\n';
    for (const BatchFileResult& file : result.files)
        if (!file.damage.isEmpty())
            err << escapedForLine(damagedPictureText(file.path, file.damage)) << '\n';
    if (!result.stopped.isEmpty()) {
        err << escapedForLine(result.stopped) << '\n';
        return SomeFileFailed;
    }
    // The shell's convention for a signal: 2 gives 130. A run stopped by its number has already
    // returned above, and failures of single files count only below.
    if (stopSignal())
        return 128 + stopSignal();
    if (configuration.failed() || !tooLong.isEmpty())
        return SomeFileFailed;
    // A damaged picture is enough for the failing status, even when failures is 0.
    return result.failures > 0 || result.damaged > 0 ? SomeFileFailed : Done;
}

} // namespace tessarin::cli
