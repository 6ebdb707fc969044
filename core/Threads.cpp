#include "core/Threads.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarin {

int onThreads(int threads, const std::function<void(int)>& work) {
    if (threads <= 0)
        return 0;
    if (threads == 1) {
        work(0);
        return 1;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
    const auto run = [&](int t) {
        try {
            work(t);
        } catch (...) {
            errors[size_t(t)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    // Reserved before any thread starts: growing would throw with threads running.
    workers.reserve(size_t(threads) - 1);
    int started = 1;
    try {
        for (; started < threads; ++started)
            workers.emplace_back(run, started);
    } catch (const std::system_error&) {
        // No further thread: the calling one makes the rest.
    }
    run(0);
    for (int t = started; t < threads; ++t)
        run(t);
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    return started;
}

} // namespace tessarin
