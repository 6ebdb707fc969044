// The plan reader of the batch over many machines: the bytes as a plan file, read as one
// shard would read it and merged with themselves as a log. A tessarin::Error is the
// expected answer to a damaged plan; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "batch/BatchPlan.h"
#include "core/Error.h"

namespace {

QString planFile() {
    static const QString path =
        QDir::tempPath() + QStringLiteral("/tessarin-plan-fuzz-%1.txt").arg(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile file(planFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        tessarin::PlannedEntries entries;
        tessarin::readPlanShard(planFile(), tessarin::Shard{1, 3}, entries);
    } catch (const tessarin::Error&) {
    }
    try {
        tessarin::mergeBatchLogs(planFile(), {planFile()});
    } catch (const tessarin::Error&) {
    }
    return 0;
}
