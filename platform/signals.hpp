#pragma once
// Process-wide signal handling: writing to a pipe whose reader is gone must
// fail with an error instead of ending the process, and a command-line front
// must notice Ctrl-C (or a terminate, or its terminal hanging up) to stop its
// child cleanly.

namespace platform {

// Ignores SIGPIPE for the whole process (once; later calls do nothing).
void ignore_sigpipe();

// From now on SIGINT, SIGTERM and SIGHUP only raise a flag that
// `interrupted` reads.
void catch_interrupts();
// Whether one of them arrived since `catch_interrupts`.
bool interrupted();
// The first of them that arrived, 0 while none has.
int interrupt_signal();

}  // namespace platform
