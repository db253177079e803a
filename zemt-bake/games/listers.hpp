#pragma once
// Listers of one folder's entries: lazy sequences over an opened folder that
// yield the entries passing a test, one at a time, in the order the file
// system gives them, without recursion. Path listers yield folder/name; the
// map-name lister yields the stems of a game's zone or cache files under
// that game's rule. Opening the folder, reacting to a folder that cannot be
// opened and sorting are the caller's steps. An entry the file system
// reports an error for is passed over; an entry whose metadata (read with
// links followed) cannot be read fails every metadata test.

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.hpp"

namespace zemt::bake::games {

namespace fs = std::filesystem;

// ---- Names ----

// The last component of a path as bytes (trailing separators ignored); none
// for a path without one ("", "/", "." or "..").
std::optional<std::string_view> path_file_name(const fs::path& path);
// What follows the name's last point when that point is not its first byte.
std::optional<std::string_view> name_extension(std::string_view name);
// The name without that point and extension.
std::string_view name_stem(std::string_view name);
// Whether the name's extension equals `ext` with ASCII letters folded.
bool has_extension(std::string_view name, std::string_view ext);

// True when the path's file name, valid UTF-8 and in ASCII lower case, ends
// with "_dir.vpk" (so is at least 8 characters long).
bool is_vpk_dir_file(const fs::path& path);

// ---- Metadata tests (links followed) ----

// Metadata readable and saying directory.
bool is_folder(const fs::path& path);
// Metadata readable and saying neither directory nor link.
bool is_file(const fs::path& path);
// Metadata readable at all.
bool path_exists(const fs::path& path);

// ---- Opening a folder ----

// The folder's entries, opened; "read {folder}" over the system's error when
// it cannot be.
platform::Result<fs::directory_iterator> open_folder(const fs::path& folder);

// ---- The lazy sequence ----

// Yields F(entry) for each entry for which F gives a value. Input range.
template <typename T>
class EntryLister {
public:
    using Pick = std::function<std::optional<T>(const fs::directory_entry&)>;

    EntryLister(fs::directory_iterator it, Pick pick) : it_(std::move(it)), pick_(std::move(pick)) {}

    // The next passing entry's value; none at the end of the folder.
    std::optional<T> next() {
        while (it_ != fs::directory_iterator()) {
            std::optional<T> v = pick_(*it_);
            step();
            if (v) return v;
        }
        return std::nullopt;
    }

    class iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;
        iterator() = default;
        explicit iterator(EntryLister* owner) : owner_(owner) { advance(); }
        const T& operator*() const { return *current_; }
        const T* operator->() const { return &*current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(const iterator& o) const { return done() == o.done(); }

    private:
        bool done() const { return !current_.has_value(); }
        void advance() { current_ = owner_ ? owner_->next() : std::nullopt; }
        EntryLister* owner_ = nullptr;
        std::optional<T> current_;
    };

    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    void step() {
        std::error_code ec;
        it_.increment(ec);
        // A failed read ends the folder: the stream cannot be read further.
        if (ec) it_ = fs::directory_iterator();
    }

    fs::directory_iterator it_;
    Pick pick_;
};

using PathLister = EntryLister<fs::path>;
using NameLister = EntryLister<std::string>;

// A file whose name passes is_vpk_dir_file.
PathLister list_vpk_dir_files(fs::directory_iterator folder);
// A name that, invalid UTF-8 replaced and in ASCII lower case, ends with
// "_dir.vpk"; whether it is a file is not tested.
PathLister list_vpk_dir_names(fs::directory_iterator folder);
// Names with the extension pk3, iwd or pak (any case); no file test.
PathLister list_pk3_files(fs::directory_iterator folder);
PathLister list_iwd_files(fs::directory_iterator folder);
PathLister list_pak_files(fs::directory_iterator folder);
// Entries that are folders.
PathLister list_subdirs(fs::directory_iterator folder);

// Which game's rule a map-name lister applies.
enum class MapFileRule { Bo1, Bo3, Mw2, Cod4, Halo2 };

// The extension of the rule's map files ("ff", or "map" for Halo 2).
std::string_view map_file_extension(MapFileRule rule);
// Whether the rule keeps a map of this stem (case-sensitive).
bool map_stem_kept(MapFileRule rule, std::string_view stem);

// The stems (invalid UTF-8 replaced) of the entries whose extension is the
// rule's and whose stem it keeps; no file test.
NameLister map_file_names(fs::directory_iterator folder, MapFileRule rule);

}  // namespace zemt::bake::games
