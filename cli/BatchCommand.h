#pragma once

#include <QStringList>
#include <QTextStream>

#include "batch/BatchRun.h"

namespace tessarin::cli {

class Options;

// The progress line on a terminal; a stop signal is the cancel button (the file in hand
// is finished).
class TerminalProgress : public BatchProgress {
public:
    explicit TerminalProgress(QTextStream& err);
    bool cancelRequested() override;
    void showFile(const QString& fileName, const QString& status) override;
    void showLog(const QStringList&) override;

private:
    QTextStream& m_err;
    bool m_terminal;
};

// "--jobs N" (1 to 64; 1 without the option); a usage error otherwise.
int jobCount(const Options& options);

// "batch [--config FILE] [--search DIR] [--output DIR] [--jobs N] [--keep-number] [--no]":
// the wizard's search and the batch run with the options of the configuration's
// "Wizard Section"; prints the log window's text. Returns the exit status.
// With "--plan PLAN" the search is planned instead (cli/BatchPlanCommands.h); "--from-plan
// PLAN --shard K/N" runs a shard of a plan, "--merge-logs PLAN LOG..." merges its logs.
int batchCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tessarin::cli
