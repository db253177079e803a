#pragma once
// Process-wide signal handling: writing to a pipe whose reader is gone must
// fail with an error instead of ending the process, and a command-line front
// must notice Ctrl-C to stop its child cleanly.

namespace platform {

// Ignores SIGPIPE for the whole process (once; later calls do nothing).
void ignore_sigpipe();

// From now on SIGINT and SIGTERM only raise a flag that `interrupted` reads.
void catch_interrupts();
// Whether SIGINT or SIGTERM arrived since `catch_interrupts`.
bool interrupted();

}  // namespace platform
