#pragma once
// Verification descriptions of every table of the level schema (level.fbs),
// one per table, each listing the table's fields in id order with their trace
// names and slots. A section decoder verifies its whole buffer with the
// description of its root table:
//
//     ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kEntities));
//
// Roots: kImageList (textures, cubemaps), kSkies, kLightmaps, kMinimap,
// kGeometry, kLighting, kLevelMeta (meta), kVariants, kEntities, kSim, kProps,
// kAcoustics, kCameras, kSites, kShots ("zemt.shots").

#include "zemt/schema/verify.hpp"

namespace zemt::schema {

// Struct sizes of the schema.
inline constexpr std::uint32_t kVec2Size = 8;
inline constexpr std::uint32_t kVec3Size = 12;
inline constexpr std::uint32_t kQuatSize = 16;
inline constexpr std::uint32_t kAabbSize = 24;
inline constexpr std::uint32_t kPlaneSize = 16;
inline constexpr std::uint32_t kBlobRefSize = 24;
inline constexpr std::uint32_t kRectSize = 16;
inline constexpr std::uint32_t kMaterialKindSize = 9;
inline constexpr std::uint32_t kMaterialFactorsSize = 48;
inline constexpr std::uint32_t kVertexSize = 52;
inline constexpr std::uint32_t kSunSize = 28;
inline constexpr std::uint32_t kLightSize = 52;
inline constexpr std::uint32_t kGridDimsSize = 12;
inline constexpr std::uint32_t kTeleportDestSize = 16;
inline constexpr std::uint32_t kPathPointSize = 20;
inline constexpr std::uint32_t kUseTargetSize = 8;
inline constexpr std::uint32_t kAcousticProbeSize = 20;
inline constexpr std::uint32_t kAcousticEdgeSize = 12;
inline constexpr std::uint32_t kAcousticRoomSize = 20;

// ---------------------------------------------------------------------------
// Images, textures, skies, lightmaps, minimap

inline constexpr FieldDesc kImageFields[] = {
    u32_field("width", 4),
    u32_field("height", 6),
    u8_field("encoding", 8),
    u8_field("color", 10),
    u8_field("mips", 12),
    u8_field("layers", 14),
    u8_vector_field("bytes", 16),
    struct_field("blob", 18, kBlobRefSize),
};
inline constexpr TableDesc kImage{"Image", kImageFields};

inline constexpr FieldDesc kImageListFields[] = {
    table_vector_field("items", 4, kImage),
};
inline constexpr TableDesc kImageList{"ImageList", kImageListFields};

inline constexpr FieldDesc kSkyFields[] = {
    string_field("name", 4),
    table_field("cube", 6, kImage),
    f32_field("cloud_height", 8),
};
inline constexpr TableDesc kSky{"Sky", kSkyFields};

inline constexpr FieldDesc kSkiesFields[] = {
    table_vector_field("items", 4, kSky),
};
inline constexpr TableDesc kSkies{"Skies", kSkiesFields};

inline constexpr FieldDesc kLightmapStyleFields[] = {
    u8_field("style", 4),
    table_field("color", 6, kImage),
};
inline constexpr TableDesc kLightmapStyle{"LightmapStyle", kLightmapStyleFields};

inline constexpr FieldDesc kLightmapFields[] = {
    table_field("color", 4, kImage),
    table_vector_field("l1", 6, kImage),
    table_field("sun_visibility", 8, kImage),
    f32_field("gain", 10),
    u8_field("encoding", 12),
    table_vector_field("bump", 14, kImage),
    table_vector_field("styles", 16, kLightmapStyle),
};
inline constexpr TableDesc kLightmap{"Lightmap", kLightmapFields};

inline constexpr FieldDesc kLightmapsFields[] = {
    table_vector_field("items", 4, kLightmap),
};
inline constexpr TableDesc kLightmaps{"Lightmaps", kLightmapsFields};

inline constexpr FieldDesc kMinimapOverlayFields[] = {
    u32_vector_field("sites", 4),
    u32_field("x", 6),
    u32_field("y", 8),
    table_field("mask", 10, kImage),
};
inline constexpr TableDesc kMinimapOverlay{"MinimapOverlay", kMinimapOverlayFields};

inline constexpr FieldDesc kMinimapFields[] = {
    struct_field("bounds", 4, kRectSize),
    table_field("image", 6, kImage),
    table_vector_field("overlays", 8, kMinimapOverlay),
};
inline constexpr TableDesc kMinimap{"Minimap", kMinimapFields};

// ---------------------------------------------------------------------------
// Materials and geometry

inline constexpr FieldDesc kPbrFields[] = {
    u16_field("parms", 4),
    f32_field("surface_light", 6),
    vec3_field("light_color", 8),
    u32_field("glow", 10),
};
inline constexpr TableDesc kPbr{"Pbr", kPbrFields};

inline constexpr FieldDesc kMaterialMapsFields[] = {
    u32_field("normal", 4),   u32_field("orm", 6),     u32_field("emissive", 8),
    u32_field("albedo_b", 10), u32_field("specular", 12), u32_field("detail", 14),
    u32_field("paint", 16),   u32_field("normal_b", 18), u32_field("orm_b", 20),
};
inline constexpr TableDesc kMaterialMaps{"MaterialMaps", kMaterialMapsFields};

inline constexpr FieldDesc kWaveFields[] = {
    u8_field("func", 4), f32_field("base", 6), f32_field("amp", 8),
    f32_field("phase", 10), f32_field("freq", 12),
};
inline constexpr TableDesc kWave{"Wave", kWaveFields};

inline constexpr FieldDesc kTcModFields[] = {
    u8_field("kind", 4), f32_field("a", 6),  f32_field("b", 8),
    f32_field("c", 10),  f32_field("d", 12), table_field("wave", 14, kWave),
};
inline constexpr TableDesc kTcMod{"TcMod", kTcModFields};

inline constexpr FieldDesc kDeformFields[] = {
    u8_field("kind", 4),
    f32_field("spread", 6),
    table_field("wave", 8, kWave),
    vec3_field("vector", 10),
    vec3_field("bulge", 12),
};
inline constexpr TableDesc kDeform{"Deform", kDeformFields};

inline constexpr FieldDesc kAnimFields[] = {
    table_vector_field("tcmods", 4, kTcMod),
    table_field("rgb_wave", 6, kWave),
    table_field("alpha_wave", 8, kWave),
    u32_vector_field("frames", 10),
    f32_field("fps", 12),
    table_field("deform", 14, kDeform),
};
inline constexpr TableDesc kAnim{"Anim", kAnimFields};

inline constexpr FieldDesc kShadingFields[] = {
    f32_field("phong_exponent", 4),
    f32_field("phong_boost", 6),
    vec3_field("phong_fresnel", 8),
    f32_field("phong_albedo_tint", 10),
    vec3_field("envmap_tint", 12),
    u8_field("envmap_mask", 14),
    f32_field("envmap_contrast", 16),
    f32_field("envmap_saturation", 18),
    vec3_field("selfillum_tint", 20),
    f32_field("rim_boost", 22),
    f32_field("rim_exponent", 24),
    u32_field("lightwarp", 26),
    u8_field("detail_blend", 28),
    f32_field("detail_scale", 30),
    f32_field("detail_factor", 32),
    f32_field("seamless_scale", 34),
    bool_field("halflambert", 36),
    bool_field("lightmapped", 38),
    table_field("anim", 40, kAnim),
    f32_field("envmap_scale", 42),
    f32_field("lightmap_scale", 44),
};
inline constexpr TableDesc kShading{"Shading", kShadingFields};

inline constexpr FieldDesc kWaterFields[] = {
    vec3_field("fog_color", 4),     f32_field("fog_start", 6),      f32_field("fog_end", 8),
    vec3_field("reflect_tint", 10), vec3_field("refract_tint", 12), f32_field("reflect_amount", 14),
    f32_field("refract_amount", 16), vec2_field("scroll_a", 18),    vec2_field("scroll_b", 20),
};
inline constexpr TableDesc kWater{"Water", kWaterFields};

inline constexpr FieldDesc kMaterialFalloffFields[] = {
    vec3_field("begin", 4),
    vec3_field("end", 6),
    f32_field("scale", 8),
    f32_field("bias", 10),
};
inline constexpr TableDesc kMaterialFalloff{"MaterialFalloff", kMaterialFalloffFields};

inline constexpr FieldDesc kMaterialMaskFields[] = {
    bool_field("vertex", 4), u8_field("height", 6), bool_field("invert_height", 8),
    f32_field("gain", 10),   f32_field("power", 12),
};
inline constexpr TableDesc kMaterialMask{"MaterialMask", kMaterialMaskFields};

inline constexpr FieldDesc kMaterialFields[] = {
    string_field("name", 4),
    u32_field("texture", 6),
    struct_field("kind", 8, kMaterialKindSize),
    table_field("pbr", 10, kPbr),
    table_field("maps", 12, kMaterialMaps),
    struct_field("factors", 14, kMaterialFactorsSize),
    table_field("shading", 16, kShading),
    table_field("water", 18, kWater),
    table_field("falloff", 20, kMaterialFalloff),
    table_field("mask", 22, kMaterialMask),
};
inline constexpr TableDesc kMaterial{"Material", kMaterialFields};

inline constexpr FieldDesc kBatchFields[] = {
    u32_field("material", 4),  u32_field("first_index", 6), u32_field("index_count", 8),
    aabb_field("bounds", 10),  u32_field("breakable", 12),  u32_field("door", 14),
    u32_field("fog", 16),      u32_field("gametypes", 18),  u32_field("variants", 20),
    u32_field("variants_not", 22),
};
inline constexpr TableDesc kBatch{"Batch", kBatchFields};

inline constexpr FieldDesc kGeometryFields[] = {
    table_vector_field("materials", 4, kMaterial),
    struct_vector_field("vertices", 6, kVertexSize),
    u32_vector_field("indices", 8),
    table_vector_field("batches", 10, kBatch),
};
inline constexpr TableDesc kGeometry{"Geometry", kGeometryFields};

// ---------------------------------------------------------------------------
// Lighting

inline constexpr FieldDesc kPostProcessFields[] = {
    u8_field("tonemap", 4),
    f32_field("exposure", 6),
    f32_field("exposure_min", 8),
    f32_field("exposure_max", 10),
    f32_field("exposure_rate", 12),
    f32_field("exposure_compensation", 14),
    f32_field("bloom_scale", 16),
    f32_field("bloom_threshold", 18),
    f32_field("bloom_exponent", 20),
    f32_field("film_contrast", 22),
    f32_field("film_brightness", 24),
    f32_field("film_desaturation", 26),
    vec3_field("light_tint", 28),
    vec3_field("dark_tint", 30),
    f32_field("gamma", 32),
    u32_field("lut", 34),
    f32_field("film_slope", 36),
    f32_field("film_toe", 38),
    f32_field("film_shoulder", 40),
    f32_field("film_black_clip", 42),
    f32_field("film_white_clip", 44),
    f32_field("vignette", 46),
    vec3_field("mid_tint", 48),
    f32_field("mid_start", 50),
    f32_field("mid_end", 52),
    f32_field("dark_feather", 54),
    f32_field("light_feather", 56),
    vec3_field("contrast", 58),
    vec3_field("saturation", 60),
    vec3_field("color_temp", 62),
    vec3_field("bleach", 64),
    f32_field("curve_shoulder", 66),
    f32_field("curve_linear", 68),
    f32_field("curve_linear_angle", 70),
    f32_field("curve_toe", 72),
    f32_field("curve_toe_numerator", 74),
    f32_field("curve_toe_denominator", 76),
};
inline constexpr TableDesc kPostProcess{"PostProcess", kPostProcessFields};

inline constexpr FieldDesc kLightingProfileFields[] = {
    string_field("name", 4),
    u32_field("lightmap", 6),
    u32_field("sky", 8),
    vec3_field("lightmap_scale", 10),
    vec3_field("ambient", 12),
    struct_field("sun", 14, kSunSize),
    f32_field("light_scale", 16),
    vec3_field("fog_color", 18),
    f32_field("fog_density", 20),
    f32_vector_field("sky_ambient", 22),
    table_field("post", 24, kPostProcess),
    f32_field("fog_start", 26),
    f32_field("fog_end", 28),
    f32_field("fog_max", 30),
    u8_field("fog_mode", 32),
    f32_field("fog_height_falloff", 34),
    u8_field("sun_units", 36),
    u8_field("sun_shadow_channel", 38),
    bool_field("sun_baked", 40),
    f32_field("fog_height_bottom", 42),
    f32_field("fog_height_top", 44),
    u32_field("variants", 46),
};
inline constexpr TableDesc kLightingProfile{"LightingProfile", kLightingProfileFields};

inline constexpr FieldDesc kLightGridFields[] = {
    vec3_field("origin", 4),
    vec3_field("step", 6),
    struct_field("dims", 8, kGridDimsSize),
    table_field("ambient", 10, kImage),
    table_field("directional", 12, kImage),
    table_field("direction", 14, kImage),
    u8_field("kind", 16),
    table_vector_field("faces", 18, kImage),
    table_field("sun_visibility", 20, kImage),
    u8_field("encoding", 22),
    f32_field("gain", 24),
};
inline constexpr TableDesc kLightGrid{"LightGrid", kLightGridFields};

inline constexpr FieldDesc kSkyVisFields[] = {
    vec3_field("origin", 4),
    f32_field("step", 6),
    struct_field("dims", 8, kGridDimsSize),
    table_field("image", 10, kImage),
};
inline constexpr TableDesc kSkyVis{"SkyVis", kSkyVisFields};

inline constexpr FieldDesc kProbeBoxFields[] = {vec3_field("lo", 4), vec3_field("hi", 6)};
inline constexpr TableDesc kProbeBox{"ProbeBox", kProbeBoxFields};
inline constexpr FieldDesc kProbeSphereFields[] = {f32_field("radius", 4)};
inline constexpr TableDesc kProbeSphere{"ProbeSphere", kProbeSphereFields};
inline constexpr UnionVariantDesc kProbeShapeVariants[] = {
    {1, "ProbeShape::ProbeBox", &kProbeBox},
    {2, "ProbeShape::ProbeSphere", &kProbeSphere},
};
inline constexpr UnionDesc kProbeShape{kProbeShapeVariants};

inline constexpr FieldDesc kProbeFields[] = {
    vec3_field("pos", 4),
    aabb_field("influence", 6),
    union_field("parallax_type", "parallax", 8, kProbeShape),
    u32_field("cubemap", 12),
    i32_field("priority", 14),
    f32_field("fade", 16),
    f32_field("intensity", 18),
};
inline constexpr TableDesc kProbe{"Probe", kProbeFields};

inline constexpr TableDesc kPointLight{"PointLight", {}};
inline constexpr FieldDesc kSpotLightFields[] = {
    vec3_field("dir", 4),
    f32_field("inner_cos", 6),
    f32_field("outer_cos", 8),
};
inline constexpr TableDesc kSpotLight{"SpotLight", kSpotLightFields};
inline constexpr UnionVariantDesc kLightShapeVariants[] = {
    {1, "LightShape::PointLight", &kPointLight},
    {2, "LightShape::SpotLight", &kSpotLight},
};
inline constexpr UnionDesc kLightShape{kLightShapeVariants};

inline constexpr TableDesc kSmoothFalloff{"SmoothFalloff", {}};
inline constexpr FieldDesc kSourceQuadraticFields[] = {
    f32_field("c", 4), f32_field("l", 6), f32_field("q", 8),
    f32_field("fifty", 10), f32_field("hundred", 12),
};
inline constexpr TableDesc kSourceQuadratic{"SourceQuadratic", kSourceQuadraticFields};
inline constexpr FieldDesc kIw3FalloffFields[] = {f32_field("radius", 4)};
inline constexpr TableDesc kIw3Falloff{"Iw3Falloff", kIw3FalloffFields};
inline constexpr UnionVariantDesc kFalloffVariants[] = {
    {1, "Falloff::SmoothFalloff", &kSmoothFalloff},
    {2, "Falloff::SourceQuadratic", &kSourceQuadratic},
    {3, "Falloff::Iw3Falloff", &kIw3Falloff},
};
inline constexpr UnionDesc kFalloff{kFalloffVariants};

inline constexpr FieldDesc kPunctualLightFields[] = {
    vec3_field("pos", 4),
    vec3_field("color", 6),
    f32_field("intensity", 8),
    f32_field("radius", 10),
    union_field("shape_type", "shape", 12, kLightShape),
    bool_field("baked", 16),
    u8_field("shadow_channel", 18),
    union_field("falloff_type", "falloff", 20, kFalloff),
    u32_field("variants", 24),
    u32_field("variants_not", 26),
};
inline constexpr TableDesc kPunctualLight{"PunctualLight", kPunctualLightFields};

inline constexpr FieldDesc kFogVolumeFields[] = {
    aabb_field("bounds", 4),
    vec3_field("color", 6),
    f32_field("depth", 8),
    u32_field("variants", 10),
    u32_field("variants_not", 12),
};
inline constexpr TableDesc kFogVolume{"FogVolume", kFogVolumeFields};

inline constexpr FieldDesc kLightingFields[] = {
    table_vector_field("profiles", 4, kLightingProfile),
    struct_vector_field("lights", 6, kLightSize),
    table_field("light_grid", 8, kLightGrid),
    table_field("sky_vis", 10, kSkyVis),
    table_vector_field("probes", 12, kProbe),
    table_vector_field("punctual_lights", 14, kPunctualLight),
    table_vector_field("fog_volumes", 16, kFogVolume),
    string_vector_field("light_styles", 18),
};
inline constexpr TableDesc kLighting{"Lighting", kLightingFields};

// ---------------------------------------------------------------------------
// Meta, variants, entities

inline constexpr FieldDesc kMapOriginFields[] = {
    string_field("name", 4),
    u64_field("hash", 6),
    u8_field("kind", 8),
};
inline constexpr TableDesc kMapOrigin{"MapOrigin", kMapOriginFields};

inline constexpr FieldDesc kKeyValueFields[] = {
    string_field("key", 4),
    string_field("value", 6),
};
inline constexpr TableDesc kKeyValue{"KeyValue", kKeyValueFields};

inline constexpr FieldDesc kLevelMetaFields[] = {
    string_field("name", 4),
    string_field("title", 6),
    u32_field("version", 8),
    string_field("author", 10),
    string_field("description", 12),
    u64_field("created_unix", 14),
    string_field("generator", 16),
    u8_field("kind", 18),
    table_field("origin", 20, kMapOrigin),
    table_vector_field("tags", 22, kKeyValue),
};
inline constexpr TableDesc kLevelMeta{"LevelMeta", kLevelMetaFields};

inline constexpr FieldDesc kVariantFields[] = {
    string_field("name", 4),
    string_field("label", 6),
    u32_field("group", 8),
    bool_field("lighting", 10),
    string_vector_field("modes", 12),
};
inline constexpr TableDesc kVariant{"Variant", kVariantFields};

inline constexpr FieldDesc kVariantGroupFields[] = {
    string_field("name", 4),
    string_field("label", 6),
    u32_field("default_variant", 8),
};
inline constexpr TableDesc kVariantGroup{"VariantGroup", kVariantGroupFields};

inline constexpr FieldDesc kVariantsFields[] = {
    table_vector_field("variants", 4, kVariant),
    table_vector_field("groups", 6, kVariantGroup),
};
inline constexpr TableDesc kVariants{"Variants", kVariantsFields};

inline constexpr FieldDesc kEntityFields[] = {
    string_field("classname", 4),
    table_vector_field("keys", 6, kKeyValue),
};
inline constexpr TableDesc kEntity{"Entity", kEntityFields};

inline constexpr FieldDesc kEntitiesFields[] = {
    table_vector_field("items", 4, kEntity),
};
inline constexpr TableDesc kEntities{"Entities", kEntitiesFields};

// ---------------------------------------------------------------------------
// Simulation

inline constexpr FieldDesc kPlanesFields[] = {
    struct_vector_field("planes", 4, kPlaneSize),
};
inline constexpr TableDesc kPlanes{"Planes", kPlanesFields};

inline constexpr FieldDesc kHullFields[] = {
    vec3_vector_field("points", 4),
    u16_vector_field("loops", 6),
    u16_vector_field("sizes", 8),
};
inline constexpr TableDesc kHull{"Hull", kHullFields};

inline constexpr FieldDesc kMeshFields[] = {
    vec3_vector_field("vertices", 4),
    u32_vector_field("indices", 6),
};
inline constexpr TableDesc kMesh{"Mesh", kMeshFields};

inline constexpr FieldDesc kInstanceFields[] = {
    u32_field("model", 4),
    vec3_field("pos", 6),
    quat_field("rot", 8),
    f32_field("scale", 10),
    vec3_field("scale3", 12),
};
inline constexpr TableDesc kInstance{"Instance", kInstanceFields};

inline constexpr UnionVariantDesc kColliderShapeVariants[] = {
    {1, "ColliderShape::Planes", &kPlanes},
    {2, "ColliderShape::Hull", &kHull},
    {3, "ColliderShape::Mesh", &kMesh},
    {4, "ColliderShape::Instance", &kInstance},
};
inline constexpr UnionDesc kColliderShape{kColliderShapeVariants};

inline constexpr FieldDesc kColliderFields[] = {
    union_field("shape_type", "shape", 4, kColliderShape),
    vec3_field("lo", 8),
    vec3_field("hi", 10),
    u32_field("flags", 12),
    u32_field("breakable", 14),
    u32_field("door", 16),
    u32_field("source", 18),
    u32_field("material", 20),
    u32_field("gametypes", 22),
    u32_field("mover", 24),
    u32_field("ride", 26),
    u32_field("climb", 28),
    u8_field("kind", 30),
    u32_field("variants", 32),
    u32_field("variants_not", 34),
};
inline constexpr TableDesc kCollider{"Collider", kColliderFields};

inline constexpr FieldDesc kCollisionModelFields[] = {
    string_field("name", 4),
    table_field("mesh", 6, kMesh),
    vec3_field("lo", 8),
    vec3_field("hi", 10),
};
inline constexpr TableDesc kCollisionModel{"CollisionModel", kCollisionModelFields};

inline constexpr FieldDesc kBreakableStageFields[] = {
    u32_field("health", 4),
    u32_vector_field("batches", 6),
    u32_vector_field("colliders", 8),
};
inline constexpr TableDesc kBreakableStage{"BreakableStage", kBreakableStageFields};

inline constexpr FieldDesc kBreakableFields[] = {
    u32_field("model", 4),
    u8_field("kind", 6),
    u32_field("health", 8),
    vec3_field("lo", 10),
    vec3_field("hi", 12),
    u32_field("door", 14),
    u32_field("gametypes", 16),
    table_vector_field("stages", 18, kBreakableStage),
    u32_field("mover", 20),
    f32_field("explodes", 22),
    u32_field("variants", 24),
    u32_field("variants_not", 26),
    u8_field("harmed_by", 28),
    u32_field("site", 30),
};
inline constexpr TableDesc kBreakable{"Breakable", kBreakableFields};

inline constexpr FieldDesc kSlideFields[] = {vec3_field("dir", 4), f32_field("distance", 6)};
inline constexpr TableDesc kSlide{"Slide", kSlideFields};
inline constexpr FieldDesc kSwingFields[] = {
    vec3_field("hinge", 4),
    f32_field("degrees", 6),
    vec3_field("axis", 8),
};
inline constexpr TableDesc kSwing{"Swing", kSwingFields};
inline constexpr UnionVariantDesc kDoorKindVariants[] = {
    {1, "DoorKind::Slide", &kSlide},
    {2, "DoorKind::Swing", &kSwing},
};
inline constexpr UnionDesc kDoorKind{kDoorKindVariants};

inline constexpr FieldDesc kDoorFields[] = {
    u32_field("model", 4),
    union_field("kind_type", "kind", 6, kDoorKind),
    f32_field("speed", 10),
    f32_field("wait", 12),
    u8_field("trigger", 14),
    vec3_field("lo", 16),
    vec3_field("hi", 18),
    aabb_field("trigger_box", 20),
    u32_field("gametypes", 22),
    string_field("team", 24),
    u32_field("health", 26),
    u32_field("variants", 28),
    u32_field("variants_not", 30),
};
inline constexpr TableDesc kDoor{"Door", kDoorFields};

inline constexpr FieldDesc kPushFields[] = {vec3_field("velocity", 4)};
inline constexpr TableDesc kPush{"Push", kPushFields};
inline constexpr FieldDesc kTeleportFields[] = {u32_field("dest", 4)};
inline constexpr TableDesc kTeleport{"Teleport", kTeleportFields};
inline constexpr UnionVariantDesc kTriggerKindVariants[] = {
    {1, "TriggerKind::Push", &kPush},
    {2, "TriggerKind::Teleport", &kTeleport},
};
inline constexpr UnionDesc kTriggerKind{kTriggerKindVariants};

inline constexpr FieldDesc kTriggerFields[] = {
    u32_field("model", 4),
    union_field("kind_type", "kind", 6, kTriggerKind),
    vec3_field("lo", 10),
    vec3_field("hi", 12),
    u32_field("gametypes", 14),
    u32_field("variants", 16),
    u32_field("variants_not", 18),
};
inline constexpr TableDesc kTrigger{"Trigger", kTriggerFields};

inline constexpr FieldDesc kSpawnFields[] = {
    vec3_field("pos", 4),
    f32_field("yaw", 6),
    u8_field("kind", 8),
    string_field("team", 10),
    u32_field("gametypes", 12),
    u32_field("variants", 14),
    u32_field("variants_not", 16),
};
inline constexpr TableDesc kSpawn{"Spawn", kSpawnFields};

inline constexpr TableDesc kKill{"Kill", {}};
inline constexpr FieldDesc kDamageFields[] = {f32_field("amount", 4), f32_field("interval", 6)};
inline constexpr TableDesc kDamage{"Damage", kDamageFields};
inline constexpr UnionVariantDesc kHurtKindVariants[] = {
    {1, "HurtKind::Kill", &kKill},
    {2, "HurtKind::Damage", &kDamage},
};
inline constexpr UnionDesc kHurtKind{kHurtKindVariants};

inline constexpr FieldDesc kHurtVolumeFields[] = {
    string_field("name", 4),
    union_field("kind_type", "kind", 6, kHurtKind),
    vec3_field("lo", 10),
    vec3_field("hi", 12),
    struct_vector_field("planes", 14, kPlaneSize),
    u32_field("variants", 16),
    u32_field("variants_not", 18),
};
inline constexpr TableDesc kHurtVolume{"HurtVolume", kHurtVolumeFields};

inline constexpr FieldDesc kMoverFields[] = {
    u8_field("kind", 4),
    struct_vector_field("path", 6, kPathPointSize),
    vec3_field("spin", 8),
    f32_field("turn", 10),
    vec3_field("hinge", 12),
    vec3_field("lo", 14),
    vec3_field("hi", 16),
    u32_vector_field("batches", 18),
    u32_vector_field("props", 20),
    u8_field("start", 22),
    u8_field("trigger", 24),
    aabb_field("trigger_box", 26),
    u32_field("gametypes", 28),
    string_field("team", 30),
    u32_field("variants", 32),
    u32_field("variants_not", 34),
};
inline constexpr TableDesc kMover{"Mover", kMoverFields};

inline constexpr FieldDesc kRideFields[] = {
    u8_field("kind", 4),
    vec3_vector_field("path", 6),
    f32_field("speed", 8),
    f32_field("radius", 10),
    bool_field("two_way", 12),
    u32_vector_field("mounts", 14),
    u32_field("gametypes", 16),
    string_field("team", 18),
    u32_field("variants", 20),
    u32_field("variants_not", 22),
};
inline constexpr TableDesc kRide{"Ride", kRideFields};

inline constexpr FieldDesc kClimbFields[] = {
    vec3_field("lo", 4),      vec3_field("hi", 6),          vec3_field("up", 8),
    vec3_field("facing", 10), vec3_field("top", 12),        vec3_field("bottom", 14),
    u32_field("gametypes", 16), u32_field("variants", 18), u32_field("variants_not", 20),
};
inline constexpr TableDesc kClimb{"Climb", kClimbFields};

inline constexpr FieldDesc kUseFields[] = {
    u8_field("kind", 4),
    vec3_field("lo", 6),
    vec3_field("hi", 8),
    vec3_field("look", 10),
    f32_field("reach", 12),
    f32_field("hold", 14),
    bool_field("once", 16),
    struct_vector_field("targets", 18, kUseTargetSize),
    string_field("team", 20),
    u32_field("gametypes", 22),
    u32_field("variants", 24),
    u32_field("variants_not", 26),
};
inline constexpr TableDesc kUse{"Use", kUseFields};

inline constexpr FieldDesc kSimMetaFields[] = {
    string_field("author", 4),
    string_field("description", 6),
    u64_field("created_unix", 8),
    string_field("generator", 10),
    u8_field("kind", 12),
    table_field("origin", 14, kMapOrigin),
};
inline constexpr TableDesc kSimMeta{"SimMeta", kSimMetaFields};

inline constexpr FieldDesc kSimFields[] = {
    string_field("name", 4),
    aabb_field("bounds", 6),
    f32_field("kill_y", 8),
    table_vector_field("colliders", 10, kCollider),
    string_vector_field("collider_sources", 12),
    table_vector_field("breakables", 14, kBreakable),
    table_vector_field("doors", 16, kDoor),
    table_vector_field("triggers", 18, kTrigger),
    struct_vector_field("teleport_dests", 20, kTeleportDestSize),
    table_vector_field("spawns", 22, kSpawn),
    table_field("meta", 24, kSimMeta),
    table_vector_field("hurt_volumes", 26, kHurtVolume),
    table_vector_field("movers", 28, kMover),
    table_vector_field("rides", 30, kRide),
    table_vector_field("climbs", 32, kClimb),
    table_vector_field("uses", 34, kUse),
    table_vector_field("collision_models", 36, kCollisionModel),
};
inline constexpr TableDesc kSim{"Sim", kSimFields};

// ---------------------------------------------------------------------------
// Props

inline constexpr FieldDesc kPropMeshFields[] = {
    u32_field("material", 4),
    u32_field("first_index", 6),
    u32_field("index_count", 8),
};
inline constexpr TableDesc kPropMesh{"PropMesh", kPropMeshFields};

inline constexpr FieldDesc kPropLodFields[] = {
    u32_field("first_mesh", 4),
    u32_field("mesh_count", 6),
    f32_field("distance", 8),
};
inline constexpr TableDesc kPropLod{"PropLod", kPropLodFields};

inline constexpr FieldDesc kPropModelFields[] = {
    string_field("name", 4),
    table_vector_field("meshes", 6, kPropMesh),
    vec3_field("lo", 8),
    vec3_field("hi", 10),
    table_vector_field("hulls", 12, kHull),
    f32_field("mass", 14),
    u8_field("surface", 16),
    table_vector_field("lods", 18, kPropLod),
};
inline constexpr TableDesc kPropModel{"PropModel", kPropModelFields};

inline constexpr FieldDesc kPropFields[] = {
    u32_field("model", 4),
    vec3_field("pos", 6),
    quat_field("rot", 8),
    u8_field("motion", 10),
    u8_field("solidity", 12),
    u32_field("entity", 14),
    f32_field("scale", 16),
    u32_field("variants", 18),
    u32_field("variants_not", 20),
    vec3_field("scale3", 22),
};
inline constexpr TableDesc kProp{"Prop", kPropFields};

inline constexpr FieldDesc kPropsFields[] = {
    table_vector_field("models", 4, kPropModel),
    struct_vector_field("vertices", 6, kVertexSize),
    u32_vector_field("indices", 8),
    table_vector_field("props", 10, kProp),
};
inline constexpr TableDesc kProps{"Props", kPropsFields};

// ---------------------------------------------------------------------------
// Acoustics, cameras, sites, stills

inline constexpr FieldDesc kAcousticsFields[] = {
    struct_vector_field("probes", 4, kAcousticProbeSize),
    struct_vector_field("edges", 6, kAcousticEdgeSize),
    struct_vector_field("rooms", 8, kAcousticRoomSize),
};
inline constexpr TableDesc kAcoustics{"Acoustics", kAcousticsFields};

inline constexpr FieldDesc kBakedCameraFields[] = {
    string_field("name", 4),
    u8_field("purpose", 6),
    vec3_field("pos", 8),
    f32_field("yaw", 10),
    f32_field("pitch", 12),
    f32_field("roll", 14),
    f32_field("fov_x", 16),
};
inline constexpr TableDesc kBakedCamera{"BakedCamera", kBakedCameraFields};

inline constexpr FieldDesc kCamerasFields[] = {
    table_vector_field("cameras", 4, kBakedCamera),
};
inline constexpr TableDesc kCameras{"Cameras", kCamerasFields};

inline constexpr FieldDesc kSiteFields[] = {
    string_field("name", 4),
    u8_field("kind", 6),
    vec3_field("lo", 8),
    vec3_field("hi", 10),
    string_field("team", 12),
    u32_field("gametypes", 14),
    u32_field("variants", 16),
    u32_field("variants_not", 18),
};
inline constexpr TableDesc kSite{"Site", kSiteFields};

inline constexpr FieldDesc kSitesFields[] = {
    table_vector_field("sites", 4, kSite),
};
inline constexpr TableDesc kSites{"Sites", kSitesFields};

inline constexpr FieldDesc kShotFields[] = {
    string_field("name", 4),
    u8_field("preset", 6),
    u8_field("purpose", 8),
    i32_field("camera", 10),
    vec3_field("pos", 12),
    f32_field("yaw", 14),
    f32_field("pitch", 16),
    f32_field("roll", 18),
    f32_field("fov_x", 20),
    table_field("image", 22, kImage),
};
inline constexpr TableDesc kShot{"Shot", kShotFields};

inline constexpr FieldDesc kShotsFields[] = {
    table_vector_field("shots", 4, kShot),
};
inline constexpr TableDesc kShots{"Shots", kShotsFields};

}  // namespace zemt::schema

namespace zemt::schema {

// Every description above, for tools and tests that walk the whole schema.
inline constexpr const TableDesc* kAllTables[] = {
    &kImage, &kImageList, &kSky, &kSkies, &kLightmapStyle, &kLightmap, &kLightmaps,
    &kMinimapOverlay, &kMinimap, &kPbr, &kMaterialMaps, &kWave, &kTcMod, &kDeform, &kAnim,
    &kShading, &kWater, &kMaterialFalloff, &kMaterialMask, &kMaterial, &kBatch, &kGeometry,
    &kPostProcess, &kLightingProfile, &kLightGrid, &kSkyVis, &kProbeBox, &kProbeSphere, &kProbe,
    &kPointLight, &kSpotLight, &kSmoothFalloff, &kSourceQuadratic, &kIw3Falloff, &kPunctualLight,
    &kFogVolume, &kLighting, &kMapOrigin, &kKeyValue, &kLevelMeta, &kVariant, &kVariantGroup,
    &kVariants, &kEntity, &kEntities, &kPlanes, &kHull, &kMesh, &kInstance, &kCollider,
    &kCollisionModel, &kBreakableStage, &kBreakable, &kSlide, &kSwing, &kDoor, &kPush, &kTeleport,
    &kTrigger, &kSpawn, &kKill, &kDamage, &kHurtVolume, &kMover, &kRide, &kClimb, &kUse,
    &kSimMeta, &kSim, &kPropMesh, &kPropLod, &kPropModel, &kProp, &kProps, &kAcoustics,
    &kBakedCamera, &kCameras, &kSite, &kSites, &kShot, &kShots,
};

}  // namespace zemt::schema
