#pragma once
// Small helpers of the job tests: files written from bytes, a tiny level.

#include <sys/mount.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "zemt/level/level.hpp"

namespace jobstest {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_bytes(const fs::path& p, const std::vector<std::byte>& bytes) {
    write_bytes(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A tmpfs of 64 KiB mounted for the life of the guard (needs CAP_SYS_ADMIN):
// a level with a texture that does not compress cannot fit.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// An RGBA8 image of one mip and layer with the given bytes.
inline zemt::Image rgba_image(std::uint32_t width, std::uint32_t height, std::vector<std::byte> bytes) {
    zemt::Image img;
    img.width = width;
    img.height = height;
    img.encoding = zemt::ImageEncoding::Rgba8;
    img.mips = 1;
    img.layers = 1;
    img.bytes = std::move(bytes);
    return img;
}

// A 512 x 512 texture of random bytes: 1 MiB that does not compress.
inline zemt::Image incompressible_image() {
    std::vector<std::byte> bytes(512 * 512 * 4);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        b = static_cast<std::byte>(x);
    }
    return rgba_image(512, 512, std::move(bytes));
}

// One triangle with one material (a 1x1 texture) and one plane collider.
inline zemt::Level tiny_level(std::string name = "tiny") {
    zemt::Level l;
    l.sim.name = std::move(name);
    l.sim.meta.title = "Tiny";
    l.sim.kill_y = -100;
    zemt::Collider c;
    c.shape = zemt::Planes{{zemt::Plane{{1, 0, 0}, 8}}};
    l.sim.colliders.push_back(c);
    l.geometry.vertices.resize(3);
    l.geometry.vertices[1].pos = {1, 2, 3};
    l.geometry.indices = {0, 1, 2};
    l.geometry.materials.resize(1);
    l.textures.push_back(rgba_image(1, 1, {std::byte{200}, std::byte{100}, std::byte{50}, std::byte{255}}));
    zemt::Batch b;
    b.index_count = 3;
    l.geometry.batches.push_back(b);
    return l;
}

}  // namespace jobstest
