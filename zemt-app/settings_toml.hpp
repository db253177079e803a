#pragma once
// Reading the per-user TOML files through toml++: parsing a text into a
// table (the parse error caught here) and the typed value checks both files share.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "platform/error.hpp"

namespace zemt::app::toml_read {

// Parses a whole document (TOML 1.0; a key defined twice is a syntax error).
platform::Result<toml::table> parse(std::string_view text);

// Each check fails with "<key>: expected <what>" when the value does not fit.
platform::Status to_u32(const toml::node& n, std::string_view key, std::uint32_t& out);
platform::Status to_i32(const toml::node& n, std::string_view key, std::int32_t& out);
platform::Status to_u64(const toml::node& n, std::string_view key, std::uint64_t& out);
platform::Status to_bool(const toml::node& n, std::string_view key, bool& out);
platform::Status to_string(const toml::node& n, std::string_view key, std::string& out);
// A float, or an integer turned into one, narrowed to 32 bits.
platform::Status to_f32(const toml::node& n, std::string_view key, float& out);
platform::Status to_string_list(const toml::node& n, std::string_view key,
                                std::vector<std::string>& out);
const toml::table* as_table(const toml::node& n);

}  // namespace zemt::app::toml_read

namespace zemt::app {

// Reads one of the two tables of progress.toml ("engines" or "maps"): a table
// of tables of numbers (floats or integers, stored as 32-bit floats). None on
// any other shape.
std::optional<std::map<std::string, std::map<std::string, float>>> read_stage_times(
    const toml::node& table);

}  // namespace zemt::app
