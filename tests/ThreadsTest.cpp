#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Threads.h"

using namespace tessarin;

namespace {

// Every call is made once, each on its own thread, the first on the caller's; the error of
// the lowest call that failed reaches the caller after the others have ended.
TEST(OnThreads, CallsEveryIndexOnceAndRaisesTheFirstErrorAfterAllEnded) {
    for (const int threads : {0, 1, 2, 5}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> calls(size_t(std::max(threads, 1)));
        std::vector<std::thread::id> ids(calls.size());
        const int made = onThreads(threads, [&](int t) {
            ++calls[size_t(t)];
            ids[size_t(t)] = std::this_thread::get_id();
        });
        EXPECT_EQ(made, threads);
        for (size_t t = 0; t < calls.size(); ++t)
            EXPECT_EQ(calls[t].load(), t < size_t(threads) ? 1 : 0) << t;
        if (threads >= 1) {
            EXPECT_EQ(ids[0], std::this_thread::get_id());
        }
        for (int t = 1; t < threads; ++t)
            EXPECT_NE(ids[size_t(t)], ids[0]) << t;
    }

    std::atomic<int> ended{0};
    try {
        onThreads(4, [&](int t) {
            if (t == 3)
                throw std::runtime_error("drei");
            if (t == 1)
                throw std::runtime_error("eins");
            ++ended;
        });
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "eins");
    }
    EXPECT_EQ(ended.load(), 2);
}

} // namespace
