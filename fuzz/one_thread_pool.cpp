// Linked into every fuzz program: the pool runs on one thread, so that a
// program's speed and its reports of slow inputs do not depend on how busy
// the machine is, and an input's run is the same every time.
//
// The pool is also started here, before any input: its arena and oneTBB's
// own state are made on first use and kept for the process. Made inside an
// input's run, they left more allocations than frees, and libFuzzer took that
// for a possible leak: it ran the input a second time and scanned the heap
// (the Apex light grid regression took 1.1 s to replay where one run is 0.5 s).

#include <cstddef>

#include "platform/pool.hpp"

namespace {

const bool one_thread = [] {
    platform::pool::set_threads(1);
    platform::pool::for_each(2, [](std::size_t) {});
    return true;
}();

}  // namespace
