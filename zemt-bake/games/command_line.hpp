#pragma once
// The shell command of the command-line tool's bake that makes the same
// level as a queued job: its words in a fixed order, only what the job sets,
// each quoted for a POSIX shell where it needs it, joined by single blanks.

#include <string>
#include <string_view>

#include "zemt-proto/records.hpp"

namespace zemt::bake::games {

// One word as a POSIX shell reads it back: bare when it is not empty and
// holds only ASCII letters, digits and "-_./:,=+@%"; else in single quotes
// with each single quote written '\''.
std::string shell_quote(std::string_view word);

// A number in plain decimal notation (never an exponent) with the fewest
// digits that read back as the same double.
std::string plain_double(double v);
// The same for a single-precision number.
std::string plain_single(float v);

std::string cli_command_line(const proto::Source& source, std::string_view map, std::string_view out,
                             proto::BakePreset preset, const proto::OptionsPatch& overrides);

}  // namespace zemt::bake::games
