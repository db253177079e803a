#include "zemt-bake/apex/starpak.hpp"

#include <system_error>

#include <fmt/format.h>

namespace zemt::bake::apex {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::filesystem::path StarpakSet::resolve(std::string_view name) const {
    std::filesystem::path exact = folder_ / std::filesystem::path(std::string(name));
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    std::call_once(listed_, [&] {
        std::error_code lec;
        std::filesystem::directory_iterator it(folder_, lec);
        for (std::filesystem::directory_iterator end; !lec && it != end; it.increment(lec)) {
            std::string entry = it->path().filename().string();
            std::string key = ascii_lower(entry);
            auto [at, fresh] = folded_.emplace(key, entry);
            if (!fresh && entry < at->second) at->second = entry;
        }
    });
    auto found = folded_.find(ascii_lower(name));
    if (found == folded_.end()) return exact;
    return folder_ / found->second;
}

std::shared_ptr<StarpakFile> StarpakSet::lookup(const std::string& name) const {
    std::lock_guard lock(mu_);
    auto it = open_.find(name);
    return it == open_.end() ? nullptr : it->second;
}

void StarpakSet::insert(const std::string& name, std::shared_ptr<StarpakFile> file) {
    std::lock_guard lock(mu_);
    open_[name] = std::move(file);
}

platform::Result<std::vector<std::byte>> read_starpak(StarpakSet& set, const std::string& name, std::int64_t offset,
                                                      std::uint64_t length) {
    if (offset < 0) return platform::failf("a streamed asset has no offset in {}", name);
    std::shared_ptr<StarpakFile> file = set.lookup(name);
    if (!file) {
        // Opened outside the lock: two threads may both open it, the later
        // insertion wins and each reads through the handle it got.
        // A name is the pak's: open only a regular file, without waiting (a
        // FIFO of that name would hold a plain open for good).
        std::filesystem::path path = set.resolve(name);
        auto opened = platform::File::open_regular(path);
        if (!opened)
            return platform::fail(std::move(opened).error().context("the map streams data this install does not have"));
        ZEMT_TRY(std::uint64_t size, opened->size());
        file = std::make_shared<StarpakFile>(StarpakFile{std::move(path), std::move(*opened), size});
        set.insert(name, file);
    }
    std::uint64_t end = 0;
    if (__builtin_add_overflow(std::uint64_t(offset), length, &end))
        return platform::failf("a streamed read of {} B at {} overflows", length, offset);
    if (end > file->size)
        return platform::failf("{} holds {} B, a streamed read wants {}", file->path.string(), file->size, end);
    std::vector<std::byte> out(length);
    if (length == 0) return out;
    auto r = file->file.read_exact_at(std::uint64_t(offset), out);
    if (!r)
        return platform::fail(std::move(r).error().context(
            fmt::format("read {} B at {} of {}", length, offset, file->path.string())));
    return out;
}

}  // namespace zemt::bake::apex
