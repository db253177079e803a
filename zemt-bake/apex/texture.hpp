#pragma once
// Apex texture assets ('txtr', version 10): the header, where each mip level
// lives (the smaller ones in the pak, the larger ones in the streaming file
// and the optional one) and how big it is, the choice of mips under the
// bake's size cap for the texture's use, their reads and Oodle unpacking,
// and the texture handed on: a small RGBA8 picture for the bake plus, for
// block formats, the chosen mips as already-encoded block data. Also the
// bake's texture stage: one pool task per request of the materials, with
// an opacity mask merged into a colour texture's alpha.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"

namespace zemt::bake::apex {

inline constexpr std::uint32_t kTxtrType = asset_type_code("txtr");

struct TxtrHeader {
    std::string name;  // empty when the pointer is null or the text cannot be read
    PagePointer name_at;
    std::uint16_t format = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t word_14 = 0;
    std::uint16_t layers = 0;  // only the low byte counts; 0 counts as 1
    std::uint8_t byte_19 = 0;
    std::uint32_t word_20 = 0;
    std::uint8_t permanent_mips = 0;
    std::uint8_t streamed_mips = 0;
    std::uint8_t optional_mips = 0;
    std::uint8_t other_mips = 0;
    std::uint8_t usage = 0;
    std::uint16_t mip_compression = 0;  // 2 bits per level, level 0 in bits 0-1
    std::array<std::uint16_t, 7> compressed_sizes{};
};

enum class MipKind : std::uint8_t { Permanent = 0, Streamed = 1, OptionalStreamed = 2 };

struct MipInfo {
    MipKind kind = MipKind::Permanent;
    std::uint64_t offset = 0;       // in the data page (Permanent) or the streaming file
    std::uint64_t size = 0;         // exact bytes of one layer
    std::uint64_t stored_size = 0;  // bytes to read
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t compression = 0;  // 0 none, 1 "pakfile", 2 "snowflake", 3 Oodle
    bool present = false;
    std::uint8_t level = 0;
    bool operator==(const MipInfo&) const = default;
};

struct TextureRequest {
    std::optional<std::uint64_t> companion;  // an opacity mask for the alpha
    std::uint64_t guid = 0;
    std::uint8_t slot = 0;  // the material slot that first asked for it
    bool operator==(const TextureRequest&) const = default;
};

platform::Result<TxtrHeader> read_txtr_header(const Rpak& pak, const RpakAsset& asset);
// The DXGI number of a txtr format code.
platform::Result<std::uint32_t> dxgi_from_txtr_format(std::uint16_t format);
// Every mip level, largest first.
platform::Result<std::vector<MipInfo>> plan_mips(const TxtrHeader& header, const RpakAsset& asset);
// The present mips that fit `cap` (0: no cap), largest first.
platform::Result<std::vector<MipInfo>> choose_mips(const std::vector<MipInfo>& mips, const TxtrHeader& header,
                                                   std::uint32_t cap);
// A texture asset, its mips chosen under `cap`.
platform::Result<IrTexture> load_texture_asset(ApexVfs& vfs, const Rpak& pak, const RpakAsset& asset,
                                               std::uint32_t cap);
// The size cap of a material slot's textures.
std::uint32_t texture_cap_of_slot(const Options& options, std::uint8_t slot);
// One result per request, in request order; reports "textures" once at the end.
std::vector<platform::Result<IrTexture>> load_apex_textures(ApexVfs& vfs, std::span<const TextureRequest> requests,
                                                            const Options& options, StageProgress& progress);

}  // namespace zemt::bake::apex
