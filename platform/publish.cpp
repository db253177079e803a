#include "platform/publish.hpp"

#include <atomic>
#include <future>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/file.hpp"

namespace platform {

namespace {
std::atomic<std::uint64_t> g_publishes{0};
}

std::filesystem::path publish_temp_path(const std::filesystem::path& target) {
    std::filesystem::path temp = target;
    temp += fmt::format(".{}-{}.tmp", process_id(), g_publishes.fetch_add(1));
    return temp;
}

Status publish_file(const std::filesystem::path& target,
                    const std::function<Status(const std::filesystem::path& temp)>& write,
                    const PublishOptions& options) {
    const std::filesystem::path temp = options.temp ? *options.temp : publish_temp_path(target);
    Status st = write(temp);
    if (st) {
        std::optional<std::future<Status>> side;
        if (options.while_flushing) {
            try {
                side = std::async(std::launch::async, options.while_flushing, temp);
            } catch (const std::system_error&) {
                side.reset();  // no thread to be had: it runs after the flush
            }
        }
        // The writer has closed its handle; a flush through a new one forces
        // the same file's data to storage.
        auto f = File::open(temp, Access::Read);
        if (!f) st = std::unexpected(std::move(f).error());
        else st = f->sync();
        Status side_done;
        if (side) side_done = side->get();
        else if (options.while_flushing) side_done = options.while_flushing(temp);
        if (st && !side_done) st = std::move(side_done);
    }
    if (!st) {
        (void)remove_file(temp);
        return st;
    }
    st = rename_replace(temp, target);
    if (!st) {
        if (!options.keep_after_failed_rename) (void)remove_file(temp);
        if (options.rename_context) return fail(Error(st.error().message()).context(*options.rename_context));
    }
    return st;
}

}  // namespace platform
