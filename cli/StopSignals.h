#pragma once

namespace tessarin::cli {

// SIGTERM, SIGINT and SIGPIPE do not end the tool at once: they ask it to stop, and a
// command gives up the picture a decoder has in hand within a second
// (decoding::requestStop), writes the running number back and ends with the exit status
// 128 + the signal's number. A closed standard output (SIGPIPE) then only
// makes the writes to it fail. Installed by the program's main function, once.
void installStopSignals();

// The number of the first stop signal received, 0 while none was.
int stopSignal();

// As if the signal had arrived; for the in-process tests.
void requestStop(int signal);

} // namespace tessarin::cli
