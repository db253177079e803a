#pragma once
// The decompressor's error value. A link holds an optional message, an optional
// context, the place where it was raised and an optional source (the error it
// wraps), so errors form a chain. Errors travel up by adding links, never by
// rewriting a message.
//
// Two kinds of failure exist. A failed test of the input is a plain error. A
// check that the format rules out or that a caller has already made is an
// internal fault: it passes every wrapper unchanged up to the stream entry,
// which reports it as its own rejection. Hostile input can reach such checks,
// so a fault is still an error value, never undefined behaviour; only with the
// TROVEX_PANIC switch set does raising a fault throw `DecoderFault` instead.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace trovex {

class TrovexError {
public:
    TrovexError() : d_(std::make_unique<Data>()) {}

    // An error with a message and no context.
    static TrovexError message(std::string msg,
                               std::source_location place = std::source_location::current());
    // An error with a message and a context.
    static TrovexError with_context(std::string msg, std::string context,
                                    std::source_location place = std::source_location::current());
    // A link with neither message nor context whose source is `inner`.
    static TrovexError wrap(TrovexError inner, std::optional<std::string> context,
                            std::source_location place = std::source_location::current());
    // A link with neither message nor context nor source.
    static TrovexError bare(std::source_location place = std::source_location::current());
    // An internal fault (see the header comment).
    static TrovexError fault(std::string msg,
                             std::source_location place = std::source_location::current());

    TrovexError(TrovexError&&) noexcept = default;
    TrovexError& operator=(TrovexError&&) noexcept = default;
    TrovexError clone() const;

    const std::optional<std::string>& message() const { return d_->message; }
    const std::optional<std::string>& context() const { return d_->context; }
    const std::source_location& place() const { return d_->place; }
    const TrovexError* source() const { return d_->source.get(); }
    bool is_fault() const { return d_->fault; }

    void set_message(std::string m) { d_->message = std::move(m); }

    // The innermost link (the one that has no source).
    const TrovexError& root() const;
    // The first message found walking from this link inwards, or "".
    std::string first_message() const;

    // Every link, outermost first, joined by ": "; a link shows its message,
    // then its context in parentheses: "(Source index: 0, destination index: 0)".
    std::string to_string() const;
    // The same chain as a project error value: the innermost message, each
    // outer link's message or context as a context line.
    platform::Error to_platform() const;

    // The display text: every link, innermost first, as its message line, its
    // "at file:line:column" line and "  (context)"; each line ends with a line
    // break. File names are relative to the repository root.
    std::string display() const;
    // TrovexError("<display text>")
    std::string debug() const;

private:
    struct Data {
        std::optional<std::string> message;
        std::optional<std::string> context;
        std::source_location place;
        std::unique_ptr<TrovexError> source;
        bool fault = false;
    };
    std::unique_ptr<Data> d_;
};

template <typename T>
using Result = std::expected<T, TrovexError>;
using Status = std::expected<void, TrovexError>;

// Thrown instead of returning a fault when TROVEX_PANIC is set.
class DecoderFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when internal faults throw `DecoderFault`. Inside a `PanicScope` (every
// stream decompression opens one) the scope's own reading of TROVEX_PANIC
// decides; elsewhere the process's reading, taken once, or the override of
// `set_panic_enabled`.
bool panic_enabled();
// Overrides the process-wide switch (tests).
void set_panic_enabled(bool on);
// True when TROVEX_PANIC is present in the environment now, with any value.
bool panic_env_set();

// For its lifetime, faults raised on this thread throw exactly when `on`.
class PanicScope {
public:
    explicit PanicScope(bool on);
    ~PanicScope();
    PanicScope(const PanicScope&) = delete;
    PanicScope& operator=(const PanicScope&) = delete;

private:
    int saved_;
};

inline std::unexpected<TrovexError> err(TrovexError e) { return std::unexpected<TrovexError>(std::move(e)); }

// Raises an internal fault: throws with TROVEX_PANIC, else returns it as an error.
std::unexpected<TrovexError> raise_fault(std::string msg,
                                         std::source_location place = std::source_location::current());

// Wraps `inner` in a link without message and without context; faults pass unchanged.
TrovexError wrap_error_source(TrovexError inner,
                              std::source_location place = std::source_location::current());
// Wraps `inner` in a link whose context is "Literal", "DistanceBits" or "DistanceLsb".
TrovexError with_literal_context(TrovexError inner, std::source_location place = std::source_location::current());
TrovexError with_distance_bits_context(TrovexError inner,
                                       std::source_location place = std::source_location::current());
TrovexError with_distance_lsb_context(TrovexError inner,
                                      std::source_location place = std::source_location::current());

// A source file name as printed in error texts: the part from the repository's
// top folder on ("trovex/stream.cpp"), whatever path the compiler was given.
std::string_view source_file_name(std::string_view path);

}  // namespace trovex

// Propagate a trovex error: TROVEX_TRY(auto x, expr); TROVEX_TRY_VOID(expr);
#define TROVEX_CONCAT_INNER(a, b) a##b
#define TROVEX_CONCAT(a, b) TROVEX_CONCAT_INNER(a, b)
#define TROVEX_TRY_IMPL(tmp, decl, expr)                                           \
    auto tmp = (expr);                                                             \
    if (!tmp) [[unlikely]]                                                         \
        return std::unexpected<::trovex::TrovexError>(std::move(tmp).error());     \
    decl = std::move(*tmp)
#define TROVEX_TRY(decl, expr) TROVEX_TRY_IMPL(TROVEX_CONCAT(trovex_try_, __LINE__), decl, expr)
#define TROVEX_TRY_VOID(expr)                                                      \
    do {                                                                           \
        auto trovex_try_v = (expr);                                                \
        if (!trovex_try_v) [[unlikely]]                                            \
            return std::unexpected<::trovex::TrovexError>(std::move(trovex_try_v).error()); \
    } while (0)
