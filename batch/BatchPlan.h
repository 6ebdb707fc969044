#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "batch/BatchRun.h"
#include "picturefiles/Picture.h"
#include "settings/WatermarkSettings.h"

namespace tessarin {

// A batch split over many machines. The plan is made once, on one machine: the search
// of the batch, and for every file found, in batch order, its first running number and
// the names of the files it writes, decided by the rules of one run (the numbers as
// several jobs hand them out, the names and " (2)" through the run's OutputGuard) as if
// every file loads. Then any number of tasks, each given its shard K of N, run the
// entries whose position modulo N is K with the plan's numbers and names; a file that
// cannot be loaded leaves its numbers and names unused instead of moving the later ones.
// The tasks' log lines merged in plan order give the log one run prints.
//
// The plan file (UTF-8 text, lines ending in "\n"; every path or value is the file
// name's bytes with "%", every byte below 0x20 and 0x7F written as "%XX"):
//   tessarin-plan 1
//   fingerprint <64 hex digits>       settingsFingerprint of the planned settings
//   cwd <folder>                      the working folder, which relative paths start from
//   search <folder>                   the folder searched
//   output <folder>                   the output folder ("savefolder")
//   folder new|source                 results into the output folder or the sources'
//   lfdnr <number>                    the running number before the first file
//   <position> TAB <first number> TAB <source> [TAB <target>]...   one line per file
//   end <count> <number>              the entries and the running number after them
// A target is "picture:<path>" or "thumbnail:<path>" for a file to write, or
// "picture!" or "thumbnail!" for one the guard refused when planning; a file of no
// output format has no picture target.
//
// Errors are tessarin::Error with a German text naming the file.

inline constexpr int PlanVersion = 1;

// The SHA-256 of the settings that decide what a run writes, in hexadecimal: every key
// of the settings tables with its value as the settings file holds it, except the
// windows' places and sizes, the running number, the program's own switches
// ("alwaysontop", "savesettings", "showhints", "mrumax.*"), the single-picture save
// command's naming keys, "preserveiptc" and "removegps" (a run takes both from the wizard)
// and the graphic's file name; and the graphic's pixels and alpha plane, wherever
// the file lies.
QByteArray settingsFingerprint(const WatermarkSettings& settings, const Picture& graphic);

// What a plan keeps beside its entries.
struct PlanHeader {
    QByteArray fingerprint;
    // The working folder the plan was made in: the sources and targets as the search gave
    // them, relative to it when the searched folder was given relative.
    QString workingFolder;
    QString searchFolder;
    QString outputFolder;
    // Results into the output folder ("saveinnewfolder") or beside their sources.
    bool newFolder = true;
    qint32 firstNumber = 0;
    // The log's count line counts the files written ("countwritten") or every file taken up.
    bool countWritten = false;
};

struct PlanSummary {
    qint64 entries = 0;
    // "lfdnr" as one run over every entry leaves it; the settings hold it afterwards.
    qint32 numberAfter = 0;
    // Folders whose paths were too long to be searched.
    QStringList tooLong;
};

// The refusal of a name pattern (of the results or the thumbnails) that holds an EXIF or IPTC
// placeholder: planning loads no picture, so such names are not known before the run.
QString metadataNamesText();

// Searches settings' "searchpath" as the batch does and writes the plan to planPath
// (through a temporary file and a rename). Holds the found paths' bytes and the guard's
// records, a few dozen bytes a file beyond the path, and streams the entries to the file.
// Makes the output folder as a run does (raises outputFolderFailedText when it cannot),
// and no folder below it. Raises Error(Unsupported, metadataNamesText()) before searching
// for a name pattern that reads a picture's metadata. Sets "lfdnr" in settings to the number after
// the last entry.
PlanSummary writeBatchPlan(const QString& planPath, WatermarkSettings& settings,
                           const Picture& graphic);

// One entry of a plan as a shard reads it.
struct PlanEntry {
    qint64 position = 0;
    QString source;
    PlannedFile file;
};

// The entries of one shard, ticked, for RunBatch.
class PlannedEntries : public BatchEntries {
public:
    int count() const override { return int(m_entries.size()); }
    QString path(int index) const override { return m_entries.at(size_t(index)).source; }
    bool isTicked(int) const override { return true; }
    const PlannedFile* planned(int index) const override {
        return &m_entries.at(size_t(index)).file;
    }
    const PlanEntry& entry(int index) const { return m_entries.at(size_t(index)); }
    void add(PlanEntry entry) { m_entries.push_back(std::move(entry)); }

private:
    std::vector<PlanEntry> m_entries;
};

// A shard: K of N, 0 <= K < N.
struct Shard {
    qint64 index = 0;
    qint64 count = 1;
};

// "K/N", or "auto/N" with K from the first of SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX,
// AWS_BATCH_JOB_ARRAY_INDEX, BATCH_TASK_INDEX and SGE_TASK_ID (counted from 1) that is set;
// environment gives a variable's value (empty: not set). Raises Error (Failed) with the
// reason when the text or the variable is no shard of N.
Shard parseShard(const QString& text, const std::function<QByteArray(const char*)>& environment);

// Reads the plan, keeping only the entries of the shard. Raises when the file cannot be
// read, is not a plan of this version, is damaged or ends before its "end" line.
PlanHeader readPlanShard(const QString& planPath, const Shard& shard, PlannedEntries& entries);

// Applies what the plan fixed of the folders to the settings of a task: the searched
// folder, the output folder and the choice between it and the sources' folders.
void applyPlanFolders(const PlanHeader& header, WatermarkSettings& settings);

// The log of one run, from a plan and its tasks' log lines (files given in any order; a
// line given twice counts once; of two lines for one entry the one in the later file, or
// later in its file, counts: the task's last run).
struct MergedLog {
    // One run's log (batchLog), complete only when missing is empty.
    BatchResult result;
    // The sources of the entries no line was found for, in plan order.
    QStringList missing;
    // Lines that belong to no entry of the plan ("file:line"), by file and line.
    QStringList foreign;
};
MergedLog mergeBatchLogs(const QString& planPath, const QStringList& logPaths);

// The plan's file encoding of a path or value, and back.
QByteArray planField(const QString& text);
QString planFieldText(QByteArrayView field);

} // namespace tessarin
