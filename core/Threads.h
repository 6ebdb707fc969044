#pragma once

#include <functional>

namespace tessarin {

// Calls work(t) for every t from 0 to threads - 1 at once: t = 0 on the calling thread, each
// other on a thread of its own. What the calls throw is thrown here once all have ended (that
// of the lowest t). Where the system gives no further thread, the calling thread makes the
// calls left after its own, one after the other. Gives how many threads made the calls.
int onThreads(int threads, const std::function<void(int t)>& work);

} // namespace tessarin
