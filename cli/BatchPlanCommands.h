#pragma once

#include <QString>
#include <QTextStream>

namespace tessarin::cli {

class Configuration;
class Options;

extern const QString PlanOption;
extern const QString FromPlanOption;
extern const QString ShardOption;
extern const QString MergeLogsOption;

// "batch ... --plan PLAN": the batch's search (settings prepared as for a run, the output
// folder checked) written as a plan (batch/BatchPlan.h); "lfdnr" is written back once, as
// the run over every entry leaves it. Prints "<count> Dateien geplant: PLAN". Exit status
// 1 when the search skipped a folder or the number could not be stored, 2 for a name
// pattern that reads the pictures' metadata.
int planCommand(const Options& options, Configuration& configuration, QTextStream& out,
                QTextStream& err);

// "batch [--config FILE] --from-plan PLAN --shard K/N [--jobs J]": the plan's entries whose
// position modulo N is K, with the plan's numbers and names and the configuration's
// settings, which must have the plan's fingerprint (else exit status 2). Takes no lock
// on the configuration and writes no number back: the plan did. Runs in the folder the
// plan was made in (relative paths, --config's among them, start there). Prints the
// files' log lines in plan order. Exit status 1 when a file failed.
int shardCommand(const Options& options, QTextStream& out, QTextStream& err);

// "batch --merge-logs PLAN LOG...": the log one run over the plan's files prints, from
// its shards' logs. Exit status 1, with the entries named, when an entry has no line or
// a line belongs to no entry (nothing on standard output then); else as the run's.
int mergeLogsCommand(const Options& options, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
