#pragma once
// The error value every fallible routine returns: a message and a chain of
// context lines, shown outermost first and joined by ": ".

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace platform {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    template <typename... Args>
    static Error format(fmt::format_string<Args...> f, Args&&... args) {
        return Error(fmt::format(f, std::forward<Args>(args)...));
    }

    // Adds an outer context line ("open /x/y.zemt"); returns *this for chaining.
    Error& context(std::string line) & {
        contexts_.push_back(std::move(line));
        return *this;
    }
    Error&& context(std::string line) && {
        contexts_.push_back(std::move(line));
        return std::move(*this);
    }

    // The innermost message, without context.
    const std::string& message() const { return message_; }
    // Context lines, outermost first.
    std::vector<std::string> chain() const {
        return {contexts_.rbegin(), contexts_.rend()};
    }
    // Outermost context first, then inner ones, then the message: "a: b: message".
    std::string to_string() const {
        std::string out;
        for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
            out += *it;
            out += ": ";
        }
        out += message_;
        return out;
    }
    bool operator==(const Error&) const = default;

private:
    std::string message_;
    std::vector<std::string> contexts_;  // innermost first
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
template <typename... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// Adds a context line to the error of a result, if any.
template <typename T>
std::expected<T, Error> with_context(std::expected<T, Error> r, std::string line) {
    if (!r) r.error().context(std::move(line));
    return r;
}

}  // namespace platform

template <>
struct fmt::formatter<platform::Error> : fmt::formatter<std::string> {
    auto format(const platform::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(e.to_string(), ctx);
    }
};

// Propagate an error out of the current function: ZEMT_TRY(auto x, expr);
#define ZEMT_CONCAT_INNER(a, b) a##b
#define ZEMT_CONCAT(a, b) ZEMT_CONCAT_INNER(a, b)
#define ZEMT_TRY_IMPL(tmp, decl, expr)                                   \
    auto tmp = (expr);                                                   \
    if (!tmp) return std::unexpected<::platform::Error>(std::move(tmp).error()); \
    decl = std::move(*tmp)
#define ZEMT_TRY(decl, expr) ZEMT_TRY_IMPL(ZEMT_CONCAT(zemt_try_, __LINE__), decl, expr)
#define ZEMT_TRY_VOID(expr)                                                       \
    do {                                                                          \
        auto zemt_try_v = (expr);                                                 \
        if (!zemt_try_v) return std::unexpected<::platform::Error>(std::move(zemt_try_v).error()); \
    } while (0)
