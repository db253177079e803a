#pragma once
// Shared libraries loaded by the process.

namespace platform {

// Marks every shared library loaded so far as one that stays mapped until the
// process ends, whoever closes it later. The window calls it before it closes
// its display: the GL driver the display loaded is otherwise unloaded there,
// and the driver's own allocations, still held by its globals, would read as
// leaks to LeakSanitizer once those globals are gone. Returns how many
// libraries it marked.
int keep_loaded_libraries();

}  // namespace platform
