#include "platform/code_identity.hpp"

#include <link.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.hpp"

namespace platform {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::uint32_t kBuildIdNote = 3;  // NT_GNU_BUILD_ID

struct LoadedObject {
    std::string name;
    std::vector<std::byte> build_id;  // empty when it carries none
};

// The GNU build id among the notes of one loaded segment, or nothing.
std::vector<std::byte> build_id_in(const unsigned char* at, std::size_t size) {
    std::size_t pos = 0;
    while (pos + 12 <= size) {
        std::uint32_t namesz = 0, descsz = 0, type = 0;
        std::memcpy(&namesz, at + pos, 4);
        std::memcpy(&descsz, at + pos + 4, 4);
        std::memcpy(&type, at + pos + 8, 4);
        const std::size_t name_at = pos + 12;
        const std::size_t desc_at = name_at + ((static_cast<std::size_t>(namesz) + 3) & ~std::size_t{3});
        const std::size_t next = desc_at + ((static_cast<std::size_t>(descsz) + 3) & ~std::size_t{3});
        if (desc_at > size || next > size || next <= pos) break;
        if (type == kBuildIdNote && namesz == 4 && std::memcmp(at + name_at, "GNU", 4) == 0 && descsz > 0)
            return {reinterpret_cast<const std::byte*>(at + desc_at),
                    reinterpret_cast<const std::byte*>(at + desc_at + descsz)};
        pos = next;
    }
    return {};
}

int collect_object(dl_phdr_info* info, std::size_t, void* data) {
    auto& out = *static_cast<std::vector<LoadedObject>*>(data);
    // The main program comes first, without a name: its file is read whole.
    if (!info->dlpi_name || !*info->dlpi_name) return 0;
    LoadedObject o;
    o.name = info->dlpi_name;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && o.build_id.empty(); ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        o.build_id = build_id_in(reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz);
    }
    out.push_back(std::move(o));
    return 0;
}

// Feeds a file's bytes in pieces.
Status feed_file(const fs::path& path, const std::function<void(std::span<const std::byte>)>& take) {
    ZEMT_TRY(File f, File::open(path, Access::Read));
    std::vector<std::byte> piece(kPiece);
    for (std::uint64_t at = 0;;) {
        ZEMT_TRY(const std::size_t n, f.read_at(at, piece));
        if (n == 0) return {};
        take(std::span<const std::byte>(piece.data(), n));
        at += n;
    }
}

}  // namespace

Status read_code_identity(const std::function<void(std::span<const std::byte>)>& take) {
    if (auto fed = feed_file("/proc/self/exe", take); !fed)
        return std::unexpected(std::move(fed).error().context("read /proc/self/exe"));
    std::vector<LoadedObject> objects;
    ::dl_iterate_phdr(collect_object, &objects);
    for (const LoadedObject& o : objects) {
        take(std::as_bytes(std::span<const char>(o.name.data(), o.name.size() + 1)));
        if (!o.build_id.empty())
            take(o.build_id);
        else
            (void)feed_file(o.name, take);
    }
    return {};
}

}  // namespace platform
