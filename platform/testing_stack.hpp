#pragma once
// A test helper: a call run on a thread of a given stack size, so that a
// reader's bound on its nesting is seen to hold on a small stack.

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>

namespace platform::testutil {

// Runs `fn` on a thread of its own whose stack holds `stack_bytes` (the
// system's minimum at least) and waits for it. False when the thread could
// not start.
inline bool run_on_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    const bool sized = pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_bytes, PTHREAD_STACK_MIN)) == 0;
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool started = sized && pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
}

}  // namespace platform::testutil
