// Linked into every fuzz program: the pool runs on one thread, so that a
// program's speed and its reports of slow inputs do not depend on how busy
// the machine is, and an input's run is the same every time.

#include "platform/pool.hpp"

namespace {

const bool one_thread = [] {
    platform::pool::set_threads(1);
    return true;
}();

}  // namespace
