#pragma once
// The asset type numbers of the three IW games' zones: their names (used in
// record paths and messages), which types each game's loader refuses, and
// the folding of the second collision-map type onto the first.

#include <cstdint>
#include <string_view>

namespace zemt::bake::iw {

enum class Iw3AssetType : std::uint8_t {
    XModelPieces = 0, PhysPreset, XAnim, XModel, Material, TechSet, Image, Sound, SndCurve, LoadedSound,
    ClipMap, ClipMapPvs, ComWorld, GameWorldSp, GameWorldMp, MapEnts, GfxWorld, LightDef, UiMap, Font,
    MenuList, Menu, Localize, Weapon, SndDriverGlobals, Fx, ImpactFx, AiType, MpType, Character,
    XModelAlias, RawFile, StringTable,
};

enum class Iw4AssetType : std::uint8_t {
    PhysPreset = 0, PhysCollmap, XAnim, XModelSurfs, XModel, Material, PixelShader, VertexShader,
    VertexDecl, TechSet, Image, Sound, SndCurve, LoadedSound, ColMapSp, ColMapMp, ComMap, GameMapSp,
    GameMapMp, MapEnts, FxMap, GfxMap, LightDef, UiMap, Font, MenuFile, Menu, Localize, Weapon,
    SndDriverGlobals, Fx, ImpactFx, AiType, MpType, Character, XModelAlias, RawFile, StringTable,
    LeaderboardDef, StructuredDataDef, Tracer, Vehicle, AddonMapEnts,
};

enum class T5AssetType : std::uint8_t {
    XModelPieces = 0, PhysPreset, PhysConstraints, DestructibleDef, XAnim, XModel, Material, TechSet,
    Image, Sound, SoundPatch, ClipMap, ClipMapPvs, ComWorld, GameWorldSp, GameWorldMp, MapEnts, GfxWorld,
    LightDef, UiMap, Font, MenuList, Menu, Localize, Weapon, WeaponDef, WeaponVariant, SndDriverGlobals,
    Fx, ImpactFx, AiType, MpType, MpBody, MpHead, Character, XModelAlias, RawFile, StringTable,
    PackIndex, XGlobals, Ddl, Glasses, EmblemSet,
};

inline constexpr std::uint8_t IW3_MAX_ASSET_TYPE = 32;
inline constexpr std::uint8_t IW4_MAX_ASSET_TYPE = 42;
inline constexpr std::uint8_t T5_MAX_ASSET_TYPE = 42;

// The type's name; "unknown" past the game's last type.
std::string_view iw3_asset_type_name(std::uint8_t type);
std::string_view iw4_asset_type_name(std::uint8_t type);
std::string_view t5_asset_type_name(std::uint8_t type);

// Types the game's loader refuses when met inline.
bool iw3_asset_type_refused(std::uint8_t type);
bool iw4_asset_type_refused(std::uint8_t type);
bool t5_asset_type_refused(std::uint8_t type);

// The types that end a maps-only read.
bool iw4_maps_only_stop(std::uint8_t type);
bool t5_maps_only_stop(std::uint8_t type);

// The asset index files the second collision-map type under the first.
constexpr std::uint8_t iw3_fold_type(std::uint8_t t) { return t == 11 ? 10 : t; }
constexpr std::uint8_t iw4_fold_type(std::uint8_t t) { return t == 14 ? 15 : t; }
constexpr std::uint8_t t5_fold_type(std::uint8_t t) { return t == 12 ? 11 : t; }

}  // namespace zemt::bake::iw
