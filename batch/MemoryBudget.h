#pragma once

#include <QtGlobal>

namespace tessarin {

// The memory the files of a batch run with several jobs may take at once. Each file is
// counted with the estimate of what loading, composing and writing it will take
// (decoding::decodedSizeEstimate, from its header), from the moment it is taken up to the
// moment its result is written. A file is admitted while the sum fits the budget, or when
// nothing else is in flight, so a file larger than the whole budget still runs, alone.
// So "--jobs N" speeds up ordinary pictures and never multiplies a huge one. Not
// thread-safe: the run keeps it under its lock.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 budget) : m_budget(budget) {}

    bool admits(qint64 bytes) const { return m_inFlight == 0 || m_inFlight + bytes <= m_budget; }
    void take(qint64 bytes);
    void give(qint64 bytes);

    qint64 budget() const { return m_budget; }
    qint64 inFlight() const { return m_inFlight; }
    // The most that was in flight at one time.
    qint64 peak() const { return m_peak; }

    // The budget of a run with jobs jobs: a share of 512 MiB a job (a picture of some
    // sixty megapixels), and never more than half of the memory the system has
    // available now (MemAvailable; the free physical memory where that is not known).
    static qint64 forJobs(int jobs);
    // Half of the memory available now; 0 when it cannot be told.
    static qint64 halfOfAvailable();

private:
    qint64 m_budget;
    qint64 m_inFlight = 0;
    qint64 m_peak = 0;
};

} // namespace tessarin
