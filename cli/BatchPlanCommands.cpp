/*
 * Splits a batch run over several processes: planCommand writes the found pictures to a plan,
 * shardCommand runs one share of it, and mergeLogsCommand joins what the shards printed. The
 * standard output of a shard is the input of the merge, so the shape and order of its lines are an
 * interface, not just display. The plan's header ties a shard to the planning by its working
 * folder, its folders and a fingerprint of settings and graphic. Errors end here as exit statuses:
 * WrongUsage where the call, the plan and the configuration do not fit together, SomeFileFailed
 * mostly where the work itself went wrong.
 */
#include "cli/BatchPlanCommands.h"

#include <QByteArray>
#include <QDir>

#include "batch/BatchPlan.h"
#include "batch/BatchRun.h"
#include "cli/BatchCommand.h"
#include "cli/Commands.h"
#include "cli/ComposeCommands.h"
#include "cli/Configuration.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "picturefiles/PictureLoader.h"

namespace tessarin::cli {

// Shared with cli/BatchCommand.cpp, which reads them inside a function. An initialiser at
// namespace scope in another file must not use them, as it could run before these are set.
const QString PlanOption = QStringLiteral("--plan");
const QString FromPlanOption = QStringLiteral("--from-plan");
const QString ShardOption = QStringLiteral("--shard");
const QString MergeLogsOption = QStringLiteral("--merge-logs");

namespace {

// Takes the raw text and escapes it here, so callers pass it unescaped.
void printErrorLine(QTextStream& err, const QString& text) {
    err << escapedForLine(text) << '\n';
}

} // namespace

int planCommand(const Options& options, Configuration& configuration, QTextStream& out,
                QTextStream& err) {
    const QString planPath = options.value(PlanOption);
    if (planPath.isEmpty())
        throw UsageError{QStringLiteral("option --plan needs a file name")};
    MemorySettings& settings = configuration.settings();
    Picture graphic;
    PlanSummary summary;
    try {
        // Nothing is drawn while planning, but the graphic is part of the fingerprint that
        // shardCommand compares, so it is loaded here and a graphic that cannot be loaded ends the
        // command before a plan is written.
        graphic = configuredGraphic(settings, &err);
    } catch (const Error& e) {
        printErrorLine(err, e.text());
        return SomeFileFailed;
    }
    try {
        summary = writeBatchPlan(planPath, settings, graphic);
    } catch (const Error& e) {
        printErrorLine(err, e.text());
        return e.kind() == ErrorKind::Unsupported ? WrongUsage : SomeFileFailed;
    }
    // Reached only once the plan is written: the error paths above return first and leave the
    // number unstored.
    configuration.storeNumberOrReport();
    for (const QString& folder : summary.tooLong)
        printErrorLine(err, QStringLiteral("Verzeichnis nicht durchsucht, der Pfad ist zu lang: ") +
                                folder);
    out << summary.entries << " Dateien geplant: " << escapedForLine(planPath) << '\n';
    out.flush();
    // The plan stays in place even when this returns SomeFileFailed for a skipped folder; the
    // status only says that it may not cover the whole tree.
    return configuration.failed() || !summary.tooLong.isEmpty() ? SomeFileFailed : Done;
}

int shardCommand(const Options& options, QTextStream& out, QTextStream& err) {
    if (!options.rest().isEmpty())
        throw UsageError{QStringLiteral("batch --from-plan takes no argument: %1")
                             .arg(escapedForLine(options.rest().first()))};
    // --merge-logs needs no place in this list, because batchCommand branches to it before it
    // looks at --from-plan.
    for (const char* other : {"--search", "--output", "--plan"})
        if (options.has(QLatin1String(other)))
            throw UsageError{
                QStringLiteral("option --from-plan takes no %1: the plan holds it").arg(other)};
    if (!options.has(ShardOption))
        throw UsageError{QStringLiteral("option --from-plan needs --shard K/N")};
    const int jobs = jobCount(options);
    // Entries are dealt out by position modulo N: with N = 3, the shard K = 1 takes positions 1,
    // 4, 7 and so on. Neighbouring entries therefore land in different shards.
    Shard shard;
    try {
        shard =
            parseShard(options.value(ShardOption), [](const char* name) { return qgetenv(name); });
    } catch (const Error& e) {
        throw UsageError{e.text()};
    }
    PlannedEntries entries;
    PlanHeader header;
    try {
        // The plan is read before the working folder changes, so a relative PLAN counts from the
        // caller's folder. The Configuration is built after the change, so a relative --config
        // counts from the plan's folder. Moving either step would make the path point elsewhere.
        header = readPlanShard(options.value(FromPlanOption), shard, entries);
    } catch (const Error& e) {
        printErrorLine(err, e.text());
        return WrongUsage;
    }
    // The plan's paths as the search gave them: relative ones start where it was made.
    if (!QDir::setCurrent(header.workingFolder)) {
        printErrorLine(
            err,
            QStringLiteral("Das Verzeichnis des Plans \"%1\" fehlt.").arg(header.workingFolder));
        return WrongUsage;
    }
    // The numbers were handed out by the plan: no lock, nothing written back.
    Configuration configuration(options, err, true, true);
    MemorySettings& settings = configuration.settings();
    // Stands in for --search and --output, which were refused above. It comes before the graphic
    // and the fingerprint so that both are worked out from the final settings.
    applyPlanFolders(header, settings);
    Picture graphic;
    try {
        graphic = configuredGraphic(settings, &err);
    } catch (const Error& e) {
        printErrorLine(err, e.text());
        return SomeFileFailed;
    }
    // Checked before the first picture is touched: shards run with differing settings or graphics
    // would give a mixed set of results under one plan.
    if (settingsFingerprint(settings, graphic) != header.fingerprint) {
        printErrorLine(err, QStringLiteral("Die Einstellungen von \"%1\" sind nicht die des Plans "
                                           "\"%2\": der Teil läuft nicht.")
                                .arg(configuration.path(), options.value(FromPlanOption)));
        return WrongUsage;
    }
    QString current;
    // Without the last callback that batchCommand passes, so this host offers RunBatch no way to
    // store a number.
    BatchHost host{settings, graphic, [&] { return current; },
                   [&](const QString& path) { current = path; }};
    TerminalProgress progress(err);
    BatchResult result;
    try {
        result = RunBatch(entries, host, progress, jobs);
    } catch (const Error& e) {
        printErrorLine(err, e.text());
        return SomeFileFailed;
    }
    // The log is built from the results of the files rather than from result.log, so it holds
    // nothing but lines that belong to an entry. Lines of one file stay together: its log line,
    // the files written, then any damage.
    for (const BatchFileResult& file : result.files) {
        out << escapedForLine(batchLogLine(file)) << '\n';
        // A file with further outputs names every file written of it, as in one run's log.
        for (const QString& written : file.written)
            out << escapedForLine(QStringLiteral("    -> ") + written) << '\n';
        if (!file.damage.isEmpty())
            out << escapedForLine(batchDamageLine(file)) << '\n';
    }
    out.flush();
    for (const QString& error : result.errors)
        printErrorLine(err, error);
    for (const BatchFileResult& file : result.files)
        if (!file.damage.isEmpty())
            printErrorLine(err, damagedPictureText(file.path, file.damage));
    // Asked only after printing, so the files finished before a stop are still in the log.
    if (stopSignal())
        return 128 + stopSignal();
    return result.failures > 0 || result.damaged > 0 ? SomeFileFailed : Done;
}

int mergeLogsCommand(const Options& options, QTextStream& out, QTextStream& err) {
    for (const QString& other : {QStringLiteral("--search"), QStringLiteral("--output"),
                                 QStringLiteral("--jobs"), PlanOption, FromPlanOption, ShardOption})
        if (options.has(other))
            throw UsageError{QStringLiteral("option --merge-logs takes no %1").arg(other)};
    // The plan is the value of the option and the logs are what is left: "--merge-logs PLAN A B"
    // gives PLAN as value, A and B as rest.
    if (options.rest().isEmpty())
        throw UsageError{QStringLiteral("option --merge-logs needs the plan and its logs")};
    MergedLog merged;
    try {
        merged = mergeBatchLogs(options.value(MergeLogsOption), options.rest());
    } catch (const Error& e) {
        printErrorLine(err, e.text());
        return WrongUsage;
    }
    // Both lists are printed in full before the command gives up, so one call names every gap and
    // every stray line.
    for (const QString& source : merged.missing)
        printErrorLine(err, QStringLiteral("Kein Protokolleintrag: ") + source);
    for (const QString& line : merged.foreign)
        printErrorLine(err, QStringLiteral("Zeile gehört zu keinem Eintrag des Plans: ") + line);
    if (!merged.missing.isEmpty() || !merged.foreign.isEmpty())
        return SomeFileFailed;
    for (const QString& line : merged.result.log)
        out << escapedForLine(line) << '\n';
    out.flush();
    // A merge that worked can still return SomeFileFailed: the status repeats what the shards'
    // files reported, as one single run would have.
    return merged.result.failures > 0 || merged.result.damaged > 0 ? SomeFileFailed : Done;
}

} // namespace tessarin::cli
