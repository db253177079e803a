#pragma once
// The words of `zemt bake` and `zemt list`: the words of the command line
// the window copies for a queued job, read back into the request the window
// would send for it (the game source, the map, the output, the preset, the
// option overrides, the map's identity values and the symbols switch), and
// the usage that lists them. Also the words of the commands on finished
// files: `zemt probe`, `zemt info`, `zemt dump` and `zemt embed`.
//
// Every word that takes a value takes the next word, whatever it holds.
// A source word names one game family; the families that take several
// paths (--pk3, --source, --source2, --reflex) take the word again for
// each. A value that cannot be read is refused with the word and what it
// expects; so is a word given twice where only one counts.

#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/bundle/bundle.hpp"
#include "zemt-bake/probe/probe.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app {

struct BakeWords {
    proto::Source source;
    std::string map;
    std::string out;
    proto::BakePreset preset = proto::BakePreset::Default;
    proto::OptionsPatch options;
    proto::MetaPatch meta;  // --title, --author, --description, --version, --tag
    bool symbols = false;   // --symbols: write the .qelt symbols file beside the level
    bool help = false;  // --help or -h: print the usage and do nothing else
    bool operator==(const BakeWords&) const = default;
};

struct ListWords {
    proto::Source source;
    bool help = false;
    bool operator==(const ListWords&) const = default;
};

// `zemt probe LEVEL [OPTION...]`: the probe's options as words.
struct ProbeWords {
    std::filesystem::path level;
    bake::ProbeOptions options = bake::default_probe_settings();
    bool help = false;
};
// `zemt info FILE...`: levels and `.vusk` stores.
struct InfoWords {
    std::vector<std::filesystem::path> files;
    bool help = false;
};
// `zemt dump LEVEL SCOPE [OPTION...]`, or `zemt dump zone --bo3 PATH --map NAME`.
struct DumpWords {
    std::filesystem::path level;
    diag::DumpScope scope = diag::DumpMap{};
    std::optional<bake::ProbeLook> look;  // the near scope from a camera pose
    bake::ProbeOptions options = bake::default_probe_settings();  // the player box and skin of the checks
    // `zone`: a zone's asset list, for the game source and map given.
    std::optional<std::pair<std::string, std::string>> zone;  // (--bo3 path, map)
    bool help = false;
};
// `zemt embed LEVEL... [--out FILE | --out-dir DIR] [--stores DIR]... [--shared DIR]...`.
struct EmbedWords {
    std::vector<std::filesystem::path> levels;
    std::optional<std::filesystem::path> out, out_dir;
    std::vector<std::filesystem::path> stores, shared;
    bool help = false;
};

// The words after "bake" / "list" / "probe" / "info" / "dump" / "embed".
platform::Result<BakeWords> parse_bake_words(std::span<const std::string> words);
platform::Result<ListWords> parse_list_words(std::span<const std::string> words);
platform::Result<ProbeWords> parse_probe_words(std::span<const std::string> words);
platform::Result<InfoWords> parse_info_words(std::span<const std::string> words);
platform::Result<DumpWords> parse_dump_words(std::span<const std::string> words);
platform::Result<EmbedWords> parse_embed_words(std::span<const std::string> words);

// The extra words of a bake job the command line writes after its options
// (`cli_command_line`'s): --title, --author, --description, --version, a
// --tag KEY=VALUE per tag, --symbols; each quoted for a POSIX shell.
std::string meta_words_text(const proto::MetaPatch& meta, bool symbols);

// Every word, one a line, with what it takes.
std::string bake_usage();
std::string list_usage();
std::string probe_usage();
std::string info_usage();
std::string dump_usage();
std::string embed_usage();
// The commands, one a line, with what each does.
std::string command_list();
// Every command and the window.
std::string program_usage();

// Whether the first word of a command line is taken as a command: not empty,
// not beginning with "-", no "/", "\" or "." in it, and no file or folder of
// that name here. Any other first word opens the window.
bool looks_like_command(const std::string& word);

}  // namespace zemt::app
