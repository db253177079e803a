#pragma once
// Short spellings of KV3 trees for the Source 2 reader tests, and a loose
// folder of compiled resources (DATA blocks written through the KV3 writer)
// mounted as a Source2Vfs.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"

namespace zemt::bake::source2::test {

inline Kv3Tree kv_i(std::int64_t v) { return Kv3Tree(v); }
inline Kv3Tree kv_u(std::uint64_t v) { return Kv3Tree(v); }
inline Kv3Tree kv_d(double v) { return Kv3Tree(v); }
inline Kv3Tree kv_b(bool v) { return Kv3Tree(v); }
inline Kv3Tree kv_s(std::string v) { return Kv3Tree(std::move(v)); }
inline Kv3Tree kv_null() { return Kv3Tree(Kv3Null{}); }
inline Kv3Tree kv_blob(std::vector<std::byte> v) { return Kv3Tree(Kv3TreeBlob(std::move(v))); }
inline Kv3Tree kv_arr(std::initializer_list<Kv3Tree> v) { return Kv3Tree(Kv3TreeArray(v)); }
inline Kv3Tree kv_obj(std::initializer_list<std::pair<std::string, Kv3Tree>> members) {
    Kv3TreeObject o;
    for (const auto& [k, v] : members) o.push_back(Kv3TreeMember{k, v});
    return Kv3Tree(std::move(o));
}
// An array of numbers as Doubles.
inline Kv3Tree kv_nums(std::initializer_list<double> v) {
    Kv3TreeArray a;
    for (double d : v) a.push_back(Kv3Tree(d));
    return Kv3Tree(std::move(a));
}

// A compiled resource holding the tree as its DATA block.
inline std::vector<std::byte> data_resource(const Kv3Tree& root, const Kv3WriteOptions& o = {}) {
    return write_resource({{"DATA", write_kv3(root, o)}});
}

// A loose folder the tests fill with files, mounted when asked for the vfs.
struct ResourceFolder {
    platform::testutil::TempDir dir;
    void put(const std::string& name, std::span<const std::byte> bytes) {
        sourcetest::write_file(dir.path() / name, bytes);
    }
    void put_tree(const std::string& name, const Kv3Tree& root, const Kv3WriteOptions& o = {}) {
        put(name, data_resource(root, o));
    }
    Source2Vfs vfs() const {
        Source2Vfs v;
        v.mounts.push_back(source2_dir_mount(dir.path()));
        return v;
    }
};

}  // namespace zemt::bake::source2::test
