#pragma once
// Source material documents: one VMT text as a shader name and a flat map
// of parameters, patch materials resolved over the material they include,
// and the small value readers every material path shares (colours, number
// triples, texture paths, surface classes).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source/keyvalues.hpp"

namespace zemt::bake::source {

// Parameter name (ASCII-lowercased, "$" or "%" kept) -> value as written.
using VmtParams = std::map<std::string, std::string, std::less<>>;

struct Vmt {
    std::string shader;  // the first block's key, ASCII-lowercased
    VmtParams params;
    bool operator==(const Vmt&) const = default;
};

// Hidden entries begin with a NUL byte, so no parameter of a file can meet
// them: the texture-scroll proxy ("<variable> <rate> <angle>") and a patch's
// insert and replace lists (encoded with encode_vmt_patch_list).
inline constexpr std::string_view kVmtTextureScrollKey{"\0texturescroll", 14};
inline constexpr std::string_view kVmtInsertKey{"\0insert", 7};
inline constexpr std::string_view kVmtReplaceKey{"\0replace", 8};

// A VMT text (UTF-8, invalid sequences already replaced) as a document.
// "vmt has no shader block" when no top-level pair holds a block; the
// KeyValues parser's errors pass through.
platform::Result<Vmt> parse_vmt(std::string_view text);

// Merges a block's pairs into `params`: text values by lower-cased key, the
// last one winning; a block whose key, lower-cased and stripped of leading
// '<', '>' and '=', is "dx" and digits is merged in place; other blocks are
// passed over.
void flatten_vmt_params(const std::vector<KvPair>& pairs, VmtParams& params);

// The entries of a map in key order as key 0x01 value, joined by 0x02.
std::string encode_vmt_patch_list(const VmtParams& params);
// Reads such a text back: pieces between 0x02 (empty ones passed over), each
// split at its first 0x01 (later ones stay in the value); a piece without
// 0x01 is passed over.
std::vector<std::pair<std::string, std::string>> vmt_block_pairs(std::string_view text);

// Reads a virtual path as text; none when no mount holds it.
using VmtFileReader = std::function<std::optional<std::string>(std::string_view path)>;

inline constexpr std::uint32_t kVmtPatchDepthMax = 3;

// A patch material replaced by the material it includes with the patch's
// insert and replace lists laid over it; any other material unchanged.
// `visited` holds the lower-cased include paths followed so far in this
// chain; callers start with depth 0 and an empty list.
platform::Result<Vmt> resolve_vmt_patch(Vmt vmt, const VmtFileReader& read, std::uint32_t depth,
                                        std::vector<std::string>& visited);

using Rgb8 = std::array<std::uint8_t, 3>;

// A colour parameter ("[0.5 0.25 1]", "{255 128 0}", "1 1 1") as bytes:
// exactly three numbers; unit colours scaled by 255 unless the text starts
// with '{' or a number exceeds 1; rounded half away from zero, clamped.
std::optional<Rgb8> parse_vmt_vec3(std::string_view text);

// A parameter as three floats: one number repeated, or three numbers (each
// divided by 255 in the "{...}" notation); any other count gives none.
std::optional<std::array<float, 3>> vmt_param_floats(const Vmt& vmt, std::string_view name);

// A texture or material path as a VMT writes it in the form the caches key
// by: lower-case, forward slashes, no leading slash, one "materials/" and
// one ".vtf" taken off.
std::string normalize_material_path(std::string_view text);

// Surface bits of a surface property name: bits 9-12 the surface class,
// 2 metal or 4 wood footsteps. A present 0 is a known name without bits;
// none an unknown name.
std::optional<std::uint32_t> surface_flags_for_name(std::string_view name);

}  // namespace zemt::bake::source
