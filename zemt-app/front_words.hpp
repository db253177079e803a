#pragma once
// The words of `zemt bake` and `zemt list`: the words of the command line
// the window copies for a queued job, read back into the request the window
// would send for it (the game source, the map, the output, the preset and
// the option overrides), and the usage that lists them.
//
// Every word that takes a value takes the next word, whatever it holds.
// A source word names one game family; the families that take several
// paths (--pk3, --source, --source2, --reflex) take the word again for
// each. A value that cannot be read is refused with the word and what it
// expects; so is a word given twice where only one counts.

#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app {

struct BakeWords {
    proto::Source source;
    std::string map;
    std::string out;
    proto::BakePreset preset = proto::BakePreset::Default;
    proto::OptionsPatch options;
    bool help = false;  // --help or -h: print the usage and do nothing else
    bool operator==(const BakeWords&) const = default;
};

struct ListWords {
    proto::Source source;
    bool help = false;
    bool operator==(const ListWords&) const = default;
};

// The words after "bake" / "list".
platform::Result<BakeWords> parse_bake_words(std::span<const std::string> words);
platform::Result<ListWords> parse_list_words(std::span<const std::string> words);

// Every word, one a line, with what it takes.
std::string bake_usage();
std::string list_usage();
// Both commands and the window.
std::string program_usage();

}  // namespace zemt::app
