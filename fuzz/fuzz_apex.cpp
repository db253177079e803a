// Feeds arbitrary bytes to the Apex readers. The first byte picks the reader:
// 0 a pak (opened under a 64 MiB limit, every asset's header and data
// pointers followed, its streamed bytes asked for, every wrapped file listed
// and read, the rBSP map gathered from them), 1 the rBSP header check, 2 the
// lump-file names (the rest split into lines) with the GUID of each line.
// Any crash, sanitizer report, leak or huge allocation is a bug: hostile
// input must end in an error value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "fuzz/scratch_file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/ir/lump_files.hpp"

using namespace zemt::bake;
using namespace zemt::bake::apex;

namespace {

constexpr std::uint64_t kLimit = 64ull << 20;

// An empty folder of this process's own: the paks folder, so the streaming
// files and shared paks a pak names are never found.
const std::filesystem::path& empty_folder() {
    static const std::filesystem::path p = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zemt_fuzz_apex_XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* made = ::mkdtemp(buf.data());
        return made ? std::filesystem::path(made) : std::filesystem::path("/nonexistent-zemt-fuzz");
    }();
    return p;
}

void read_pak(const std::uint8_t* data, std::size_t size) {
    auto path = zemt::fuzz::write_scratch("apex", ".rpak", data, size);
    if (!path) return;
    auto pak = open_rpak(*path, kLimit);
    if (!pak) return;
    std::vector<Rpak> paks;
    paks.push_back(std::move(*pak));
    ApexVfs vfs(empty_folder(), "m", std::move(paks), kLimit);
    const Rpak& p = vfs.rpaks[0];
    for (const RpakAsset& a : p.assets) {
        (void)rpak_read_at(p, a.header, 40);
        (void)rpak_read_cstr(p, a.header);
        (void)rpak_read_at(p, a.data, 16);
        (void)read_streamed(vfs, p, a.starpak_offset, 16);
        (void)find_asset(vfs, a.guid);
        (void)asset_type_text(a);
    }
    if (auto wraps = list_wrap_assets(vfs)) {
        for (const WrapAsset& w : *wraps) (void)read_wrap_asset(vfs, w);
    }
    (void)load_rbsp(vfs);
    const Rpak* all[] = {&vfs.rpaks[0]};
    (void)decode_all_rpaks(all, kLimit);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The shared paks' warnings would flood the output.
    platform::log::set_sink([](platform::log::Level, std::string_view, std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t which = data[0] % 3;
    ++data;
    --size;
    switch (which) {
        case 0: read_pak(data, size); break;
        case 1: {
            auto h = read_rbsp_header("m", std::span(reinterpret_cast<const std::byte*>(data), size));
            if (h && (h->version < 47 || h->version > 52)) __builtin_trap();
            break;
        }
        default: {
            std::string_view all(reinterpret_cast<const char*>(data), size);
            std::vector<std::string_view> lines;
            for (std::size_t at = 0; at <= all.size();) {
                std::size_t nl = all.find('\n', at);
                if (nl == std::string_view::npos) nl = all.size();
                lines.push_back(all.substr(at, nl - at));
                (void)asset_guid(lines.back());
                at = nl + 1;
            }
            std::size_t next = 0;
            while (auto f = apex_lump_files(lines, next, "m.bsp.")) {
                if (f->index >= lines.size() || !apex_base_name(lines[f->index]).starts_with("m.bsp.")) __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
