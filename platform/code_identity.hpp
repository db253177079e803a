#pragma once
// What pins down the code a process runs, for caches of results that the
// code alone decides: a cache keyed by it never hands a rebuilt program what
// an older build made.

#include <cstddef>
#include <functional>
#include <span>

#include "platform/error.hpp"

namespace platform {

// Feeds `take` the bytes of the running executable's file (in pieces), then,
// for each shared object loaded at the call in load order, its name and its
// GNU build id, or the bytes of its file when it carries no build id (nothing
// more when that file cannot be read either). Fails with the error of
// reading the executable ("read /proc/self/exe: ...").
Status read_code_identity(const std::function<void(std::span<const std::byte>)>& take);

}  // namespace platform
