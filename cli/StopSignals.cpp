#include "cli/StopSignals.h"

#include <csignal>
#include <initializer_list>

#include "picturefiles/DecodeLimits.h"

namespace tessarin::cli {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal) {
    if (g_stopSignal == 0)
        g_stopSignal = signal;
    // The picture in hand is given up rather than finished.
    decoding::requestStop();
}

} // namespace

void installStopSignals() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes carry on; the flag is looked at between files.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGPIPE})
        sigaction(signal, &action, nullptr);
}

int stopSignal() {
    return g_stopSignal;
}

void requestStop(int signal) {
    g_stopSignal = signal;
}

} // namespace tessarin::cli
