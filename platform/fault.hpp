#pragma once
// Internal faults: a broken invariant inside the bake (an index the scene
// guarantees that is out of range, a limit no real map reaches). They are not
// error values: `fault` records the text with where it was raised and throws
// `Fault`, which the worker catches per job and reports as a failure of kind
// "panic". Decoders of game files never fault on bad input; they return errors.

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

class Fault : public std::exception {
public:
    explicit Fault(std::string text, std::source_location where = {})
        : text_(std::move(text)), where_(where) {}
    // The fault's text, without the place it was raised.
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }
    // Where it was raised: file, line and column (an empty file name and
    // line 0 when the thrower gave no place).
    const std::source_location& where() const noexcept { return where_; }

private:
    std::string text_;
    std::source_location where_;
};

// Records "<text> at <file>:<line>" as the process's last fault and throws
// Fault(text, where).
[[noreturn]] void fault(std::string_view text,
                        std::source_location where = std::source_location::current());

// The text recorded by the last fault, none when no fault was raised since
// the process started or since clear_last_fault.
std::optional<std::string> last_fault_text();
void clear_last_fault();

}  // namespace platform
