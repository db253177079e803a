// Parses arbitrary bytes as one compiled Source 2 resource and hands its
// DATA block's tree to the readers of whole resources: entity lumps (with
// the nested KV3 documents of their entities).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/resource.hpp"

using namespace zemt::bake::source2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* p = reinterpret_cast<const std::byte*>(data);
    auto res = parse_resource(std::vector<std::byte>(p, p + size));
    if (!res) return 0;
    // A cap well inside the fuzzer's memory limit, for the block and for
    // every nested document.
    const Kv3Limits limits{.max_bytes = 32u << 20};
    for (std::span<const std::byte> block : resource_blocks(*res, "DATA")) {
        auto root = parse_kv3(block, limits);
        if (!root) continue;
        std::vector<zemt::bake::IrEntity> entities;
        std::vector<std::string> children;
        read_source2_entity_lump(*root, entities, children, limits);
    }
    return 0;
}
