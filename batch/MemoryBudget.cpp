/*
 * Keeps the sum and the peak of the bytes in flight, and derives a run's budget from its job count
 * and the memory the system reports.
 */
#include "batch/MemoryBudget.h"

#include <unistd.h>

#include <QFile>

namespace tessarin {

void MemoryBudget::take(qint64 bytes) {
    m_inFlight += bytes;
    m_peak = qMax(m_peak, m_inFlight);
}

void MemoryBudget::give(qint64 bytes) {
    // Clamped at zero, so giving back more than was taken cannot leave a negative sum that admits
    // too much.
    m_inFlight = qMax<qint64>(0, m_inFlight - bytes);
}

qint64 MemoryBudget::halfOfAvailable() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:")) {
                bool ok = false;
                const qint64 kib = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
                if (ok)
                    return kib * 1024 / 2;
            }
        }
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize / 2 : 0;
}

qint64 MemoryBudget::forJobs(int jobs) {
    const qint64 shares = qint64(qMax(1, jobs)) * (qint64(512) << 20);
    const qint64 half = halfOfAvailable();
    // Two jobs ask for 1024 MiB; if half the available memory is 750 MiB, that wins. A half of 0
    // means unknown and sets no cap.
    return half > 0 ? qMin(shares, half) : shares;
}

} // namespace tessarin
