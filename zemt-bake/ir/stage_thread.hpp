#pragma once
// A stage's work on a thread of its own while the bake thread polls it: the
// texture encoder and the probe worker. The work typically maps its items
// over the data-parallel pool and raises a shared atomic counter that the
// poll reads; the progress reporter is only ever called from the bake thread.

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zemt::bake {

namespace detail {
// Runs work on a new thread and calls poll on this one, first when the
// thread has not finished yet and then every period until it has (a thread
// already done gets no poll), then joins it. A throw on the thread comes
// back as its exception; a thread that cannot start is the internal fault
// "failed to spawn thread".
std::exception_ptr run_polled(const std::function<void()>& work, std::chrono::milliseconds period,
                              const std::function<void()>& poll);
// The internal fault "<name>: <what the exception says>"; a std::bad_alloc
// is thrown again as it is.
[[noreturn]] void stage_fault(std::string_view name, std::exception_ptr error);
}  // namespace detail

// Runs work on a thread of its own and returns its result; poll is called
// on the calling thread every period while the thread runs. Anything thrown
// on the thread becomes the internal fault "<name>: <message>" on the
// calling thread, except std::bad_alloc, which is thrown there as it is.
template <typename R, typename Work, typename Poll>
R run_stage_thread(std::string_view name, std::chrono::milliseconds period, Work&& work, Poll&& poll) {
    std::optional<R> result;
    std::exception_ptr error = detail::run_polled([&] { result.emplace(work()); }, period, [&] { poll(); });
    if (error || !result) detail::stage_fault(name, error);
    return std::move(*result);
}

}  // namespace zemt::bake
