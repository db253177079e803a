#pragma once
// Publishing a file: whatever writes it writes a temporary file beside the
// target; only a complete file, flushed to storage, is renamed over the
// target, and the folder is flushed so that the rename persists. A failure
// before the rename removes the temporary file, so a reader of the target
// sees the old file or the new one, never a part of one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace platform {

// Work done beside the flush of a published file, given the complete
// temporary file, which is no longer written.
using FlushSideTask = std::function<Status(const std::filesystem::path& temp)>;

struct PublishOptions {
    // The temporary path; by default the target's name followed by
    // ".<pid>-<n>.tmp" in the target's folder (n counts publishes in this
    // process, so threads publishing one target never share a temporary).
    std::optional<std::filesystem::path> temp;
    // A failed rename leaves the complete temporary file in place instead of
    // removing it, for callers whose users may still want the file.
    bool keep_after_failed_rename = false;
    // When set, a failed rename (or folder flush) reports the system's error
    // under this one context line instead of "rename {temp} to {target}".
    std::optional<std::string> rename_context;
    // When set, runs on a thread of its own while the temporary file is
    // flushed (after it, when no thread can be had); the publish waits for it,
    // and its failure fails the publish as a failed flush does.
    FlushSideTask while_flushing;
};

// The default temporary path for a target.
std::filesystem::path publish_temp_path(const std::filesystem::path& target);

// Calls write(temp) to write the whole file at the temporary path, then
// flushes the temporary file to storage ("flush {temp}"), renames it over
// the target ("rename {temp} to {target}") and flushes the folder. The
// error of write comes back unchanged. On every failure before the rename,
// and on a failed rename unless the options keep it, the temporary file is
// removed (a failure to remove it is ignored).
Status publish_file(const std::filesystem::path& target,
                    const std::function<Status(const std::filesystem::path& temp)>& write,
                    const PublishOptions& options = {});

}  // namespace platform
