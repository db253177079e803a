// The level schema file against the format's own field tables: every table,
// every field in id order with its slot, kind, default and whether it is an
// optional scalar; the union variants in order; the struct sizes and
// alignments. The tables below are the format's, transcribed field by field;
// level.fbs is read by the FlatBuffers schema parser.

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt/tests/codecs_schema.hpp"

namespace {

using zemt::codecstest::level_schema;

// One field of a table: its id (the vtable slot is 4 + 2 id), name and kind:
// a scalar (u8, u16, u32, u64, i32, f32, bool), string, a struct or table by
// name, [element] for a vector, "utype U" for the type byte of union U and
// "union U" for its value. `optional` marks a scalar without a default;
// `dflt` is the default of every other scalar. A table without fields has
// one row with id -1.
struct PartField {
    const char* table;
    int id;
    const char* name;
    const char* kind;
    bool optional;
    double dflt;
};

const PartField kPartFields[] = {
    {"Image", 0, "width", "u32", false, 0},
    {"Image", 1, "height", "u32", false, 0},
    {"Image", 2, "encoding", "u8", false, 0},
    {"Image", 3, "color", "u8", false, 0},
    {"Image", 4, "mips", "u8", false, 0},
    {"Image", 5, "layers", "u8", false, 0},
    {"Image", 6, "bytes", "[u8]", false, 0},
    {"Image", 7, "blob", "BlobRef", false, 0},
    {"ImageList", 0, "items", "[Image]", false, 0},
    {"Skies", 0, "items", "[Sky]", false, 0},
    {"Sky", 0, "name", "string", false, 0},
    {"Sky", 1, "cube", "Image", false, 0},
    {"Sky", 2, "cloud_height", "f32", false, 0},
    {"Lightmaps", 0, "items", "[Lightmap]", false, 0},
    {"Lightmap", 0, "color", "Image", false, 0},
    {"Lightmap", 1, "l1", "[Image]", false, 0},
    {"Lightmap", 2, "sun_visibility", "Image", false, 0},
    {"Lightmap", 3, "gain", "f32", false, 0},
    {"Lightmap", 4, "encoding", "u8", false, 0},
    {"Lightmap", 5, "bump", "[Image]", false, 0},
    {"Lightmap", 6, "styles", "[LightmapStyle]", false, 0},
    {"LightmapStyle", 0, "style", "u8", false, 0},
    {"LightmapStyle", 1, "color", "Image", false, 0},
    {"Minimap", 0, "bounds", "Rect", false, 0},
    {"Minimap", 1, "image", "Image", false, 0},
    {"Minimap", 2, "overlays", "[MinimapOverlay]", false, 0},
    {"MinimapOverlay", 0, "sites", "[u32]", false, 0},
    {"MinimapOverlay", 1, "x", "u32", false, 0},
    {"MinimapOverlay", 2, "y", "u32", false, 0},
    {"MinimapOverlay", 3, "mask", "Image", false, 0},
    {"Material", 0, "name", "string", false, 0},
    {"Material", 1, "texture", "u32", false, 0},
    {"Material", 2, "kind", "MaterialKind", false, 0},
    {"Material", 3, "pbr", "Pbr", false, 0},
    {"Material", 4, "maps", "MaterialMaps", false, 0},
    {"Material", 5, "factors", "MaterialFactors", false, 0},
    {"Material", 6, "shading", "Shading", false, 0},
    {"Material", 7, "water", "Water", false, 0},
    {"Material", 8, "falloff", "MaterialFalloff", false, 0},
    {"Material", 9, "mask", "MaterialMask", false, 0},
    {"Pbr", 0, "parms", "u16", false, 0},
    {"Pbr", 1, "surface_light", "f32", false, 0},
    {"Pbr", 2, "light_color", "Vec3", false, 0},
    {"Pbr", 3, "glow", "u32", true, 0},
    {"MaterialMaps", 0, "normal", "u32", true, 0},
    {"MaterialMaps", 1, "orm", "u32", true, 0},
    {"MaterialMaps", 2, "emissive", "u32", true, 0},
    {"MaterialMaps", 3, "albedo_b", "u32", true, 0},
    {"MaterialMaps", 4, "specular", "u32", true, 0},
    {"MaterialMaps", 5, "detail", "u32", true, 0},
    {"MaterialMaps", 6, "paint", "u32", true, 0},
    {"MaterialMaps", 7, "normal_b", "u32", true, 0},
    {"MaterialMaps", 8, "orm_b", "u32", true, 0},
    {"Shading", 0, "phong_exponent", "f32", false, 0},
    {"Shading", 1, "phong_boost", "f32", false, 1},
    {"Shading", 2, "phong_fresnel", "Vec3", false, 0},
    {"Shading", 3, "phong_albedo_tint", "f32", false, 0},
    {"Shading", 4, "envmap_tint", "Vec3", false, 0},
    {"Shading", 5, "envmap_mask", "u8", false, 0},
    {"Shading", 6, "envmap_contrast", "f32", false, 0},
    {"Shading", 7, "envmap_saturation", "f32", false, 1},
    {"Shading", 8, "selfillum_tint", "Vec3", false, 0},
    {"Shading", 9, "rim_boost", "f32", false, 0},
    {"Shading", 10, "rim_exponent", "f32", false, 4},
    {"Shading", 11, "lightwarp", "u32", true, 0},
    {"Shading", 12, "detail_blend", "u8", false, 0},
    {"Shading", 13, "detail_scale", "f32", false, 1},
    {"Shading", 14, "detail_factor", "f32", false, 1},
    {"Shading", 15, "seamless_scale", "f32", false, 0},
    {"Shading", 16, "halflambert", "bool", false, 0},
    {"Shading", 17, "lightmapped", "bool", false, 1},
    {"Shading", 18, "anim", "Anim", false, 0},
    {"Shading", 19, "envmap_scale", "f32", false, 1},
    {"Shading", 20, "lightmap_scale", "f32", false, 1},
    {"Anim", 0, "tcmods", "[TcMod]", false, 0},
    {"Anim", 1, "rgb_wave", "Wave", false, 0},
    {"Anim", 2, "alpha_wave", "Wave", false, 0},
    {"Anim", 3, "frames", "[u32]", false, 0},
    {"Anim", 4, "fps", "f32", false, 0},
    {"Anim", 5, "deform", "Deform", false, 0},
    {"TcMod", 0, "kind", "u8", false, 0},
    {"TcMod", 1, "a", "f32", false, 0},
    {"TcMod", 2, "b", "f32", false, 0},
    {"TcMod", 3, "c", "f32", false, 0},
    {"TcMod", 4, "d", "f32", false, 0},
    {"TcMod", 5, "wave", "Wave", false, 0},
    {"Wave", 0, "func", "u8", false, 0},
    {"Wave", 1, "base", "f32", false, 0},
    {"Wave", 2, "amp", "f32", false, 0},
    {"Wave", 3, "phase", "f32", false, 0},
    {"Wave", 4, "freq", "f32", false, 0},
    {"Deform", 0, "kind", "u8", false, 0},
    {"Deform", 1, "spread", "f32", false, 0},
    {"Deform", 2, "wave", "Wave", false, 0},
    {"Deform", 3, "vector", "Vec3", false, 0},
    {"Deform", 4, "bulge", "Vec3", false, 0},
    {"Water", 0, "fog_color", "Vec3", false, 0},
    {"Water", 1, "fog_start", "f32", false, 0},
    {"Water", 2, "fog_end", "f32", false, 0},
    {"Water", 3, "reflect_tint", "Vec3", false, 0},
    {"Water", 4, "refract_tint", "Vec3", false, 0},
    {"Water", 5, "reflect_amount", "f32", false, 0},
    {"Water", 6, "refract_amount", "f32", false, 0},
    {"Water", 7, "scroll_a", "Vec2", false, 0},
    {"Water", 8, "scroll_b", "Vec2", false, 0},
    {"MaterialFalloff", 0, "begin", "Vec3", false, 0},
    {"MaterialFalloff", 1, "end", "Vec3", false, 0},
    {"MaterialFalloff", 2, "scale", "f32", false, 0},
    {"MaterialFalloff", 3, "bias", "f32", false, 0},
    {"MaterialMask", 0, "vertex", "bool", false, 1},
    {"MaterialMask", 1, "height", "u8", false, 0},
    {"MaterialMask", 2, "invert_height", "bool", false, 0},
    {"MaterialMask", 3, "gain", "f32", false, 1},
    {"MaterialMask", 4, "power", "f32", false, 1},
    {"Geometry", 0, "materials", "[Material]", false, 0},
    {"Geometry", 1, "vertices", "[Vertex]", false, 0},
    {"Geometry", 2, "indices", "[u32]", false, 0},
    {"Geometry", 3, "batches", "[Batch]", false, 0},
    {"Batch", 0, "material", "u32", false, 0},
    {"Batch", 1, "first_index", "u32", false, 0},
    {"Batch", 2, "index_count", "u32", false, 0},
    {"Batch", 3, "bounds", "Aabb", false, 0},
    {"Batch", 4, "breakable", "u32", true, 0},
    {"Batch", 5, "door", "u32", true, 0},
    {"Batch", 6, "fog", "u32", true, 0},
    {"Batch", 7, "gametypes", "u32", true, 0},
    {"Batch", 8, "variants", "u32", true, 0},
    {"Batch", 9, "variants_not", "u32", true, 0},
    {"Lighting", 0, "profiles", "[LightingProfile]", false, 0},
    {"Lighting", 1, "lights", "[Light]", false, 0},
    {"Lighting", 2, "light_grid", "LightGrid", false, 0},
    {"Lighting", 3, "sky_vis", "SkyVis", false, 0},
    {"Lighting", 4, "probes", "[Probe]", false, 0},
    {"Lighting", 5, "punctual_lights", "[PunctualLight]", false, 0},
    {"Lighting", 6, "fog_volumes", "[FogVolume]", false, 0},
    {"Lighting", 7, "light_styles", "[string]", false, 0},
    {"LightingProfile", 0, "name", "string", false, 0},
    {"LightingProfile", 1, "lightmap", "u32", true, 0},
    {"LightingProfile", 2, "sky", "u32", true, 0},
    {"LightingProfile", 3, "lightmap_scale", "Vec3", false, 0},
    {"LightingProfile", 4, "ambient", "Vec3", false, 0},
    {"LightingProfile", 5, "sun", "Sun", false, 0},
    {"LightingProfile", 6, "light_scale", "f32", false, 0},
    {"LightingProfile", 7, "fog_color", "Vec3", false, 0},
    {"LightingProfile", 8, "fog_density", "f32", false, 0},
    {"LightingProfile", 9, "sky_ambient", "[f32]", false, 0},
    {"LightingProfile", 10, "post", "PostProcess", false, 0},
    {"LightingProfile", 11, "fog_start", "f32", true, 0},
    {"LightingProfile", 12, "fog_end", "f32", true, 0},
    {"LightingProfile", 13, "fog_max", "f32", true, 0},
    {"LightingProfile", 14, "fog_mode", "u8", false, 0},
    {"LightingProfile", 15, "fog_height_falloff", "f32", true, 0},
    {"LightingProfile", 16, "sun_units", "u8", false, 0},
    {"LightingProfile", 17, "sun_shadow_channel", "u8", true, 0},
    {"LightingProfile", 18, "sun_baked", "bool", false, 0},
    {"LightingProfile", 19, "fog_height_bottom", "f32", true, 0},
    {"LightingProfile", 20, "fog_height_top", "f32", true, 0},
    {"LightingProfile", 21, "variants", "u32", true, 0},
    {"PostProcess", 0, "tonemap", "u8", false, 0},
    {"PostProcess", 1, "exposure", "f32", false, 1},
    {"PostProcess", 2, "exposure_min", "f32", true, 0},
    {"PostProcess", 3, "exposure_max", "f32", true, 0},
    {"PostProcess", 4, "exposure_rate", "f32", false, 1},
    {"PostProcess", 5, "exposure_compensation", "f32", false, 0},
    {"PostProcess", 6, "bloom_scale", "f32", false, 0},
    {"PostProcess", 7, "bloom_threshold", "f32", false, 0},
    {"PostProcess", 8, "bloom_exponent", "f32", false, 0},
    {"PostProcess", 9, "film_contrast", "f32", false, 1},
    {"PostProcess", 10, "film_brightness", "f32", false, 0},
    {"PostProcess", 11, "film_desaturation", "f32", false, 0},
    {"PostProcess", 12, "light_tint", "Vec3", false, 0},
    {"PostProcess", 13, "dark_tint", "Vec3", false, 0},
    {"PostProcess", 14, "gamma", "f32", false, 2.2},
    {"PostProcess", 15, "lut", "u32", true, 0},
    {"PostProcess", 16, "film_slope", "f32", false, 0},
    {"PostProcess", 17, "film_toe", "f32", false, 0},
    {"PostProcess", 18, "film_shoulder", "f32", false, 0},
    {"PostProcess", 19, "film_black_clip", "f32", false, 0},
    {"PostProcess", 20, "film_white_clip", "f32", false, 0},
    {"PostProcess", 21, "vignette", "f32", false, 0},
    {"PostProcess", 22, "mid_tint", "Vec3", false, 0},
    {"PostProcess", 23, "mid_start", "f32", false, 0},
    {"PostProcess", 24, "mid_end", "f32", false, 1},
    {"PostProcess", 25, "dark_feather", "f32", false, 0},
    {"PostProcess", 26, "light_feather", "f32", false, 0},
    {"PostProcess", 27, "contrast", "Vec3", false, 0},
    {"PostProcess", 28, "saturation", "Vec3", false, 0},
    {"PostProcess", 29, "color_temp", "Vec3", false, 0},
    {"PostProcess", 30, "bleach", "Vec3", false, 0},
    {"PostProcess", 31, "curve_shoulder", "f32", false, 0},
    {"PostProcess", 32, "curve_linear", "f32", false, 0},
    {"PostProcess", 33, "curve_linear_angle", "f32", false, 0},
    {"PostProcess", 34, "curve_toe", "f32", false, 0},
    {"PostProcess", 35, "curve_toe_numerator", "f32", false, 0},
    {"PostProcess", 36, "curve_toe_denominator", "f32", false, 0},
    {"LightGrid", 0, "origin", "Vec3", false, 0},
    {"LightGrid", 1, "step", "Vec3", false, 0},
    {"LightGrid", 2, "dims", "GridDims", false, 0},
    {"LightGrid", 3, "ambient", "Image", false, 0},
    {"LightGrid", 4, "directional", "Image", false, 0},
    {"LightGrid", 5, "direction", "Image", false, 0},
    {"LightGrid", 6, "kind", "u8", false, 0},
    {"LightGrid", 7, "faces", "[Image]", false, 0},
    {"LightGrid", 8, "sun_visibility", "Image", false, 0},
    {"LightGrid", 9, "encoding", "u8", false, 0},
    {"LightGrid", 10, "gain", "f32", false, 1},
    {"SkyVis", 0, "origin", "Vec3", false, 0},
    {"SkyVis", 1, "step", "f32", false, 0},
    {"SkyVis", 2, "dims", "GridDims", false, 0},
    {"SkyVis", 3, "image", "Image", false, 0},
    {"Probe", 0, "pos", "Vec3", false, 0},
    {"Probe", 1, "influence", "Aabb", false, 0},
    {"Probe", 2, "parallax_type", "utype ProbeShape", false, 0},
    {"Probe", 3, "parallax", "union ProbeShape", false, 0},
    {"Probe", 4, "cubemap", "u32", false, 0},
    {"Probe", 5, "priority", "i32", false, 0},
    {"Probe", 6, "fade", "f32", false, 0},
    {"Probe", 7, "intensity", "f32", false, 0},
    {"PunctualLight", 0, "pos", "Vec3", false, 0},
    {"PunctualLight", 1, "color", "Vec3", false, 0},
    {"PunctualLight", 2, "intensity", "f32", false, 0},
    {"PunctualLight", 3, "radius", "f32", false, 0},
    {"PunctualLight", 4, "shape_type", "utype LightShape", false, 0},
    {"PunctualLight", 5, "shape", "union LightShape", false, 0},
    {"PunctualLight", 6, "baked", "bool", false, 0},
    {"PunctualLight", 7, "shadow_channel", "u8", true, 0},
    {"PunctualLight", 8, "falloff_type", "utype Falloff", false, 0},
    {"PunctualLight", 9, "falloff", "union Falloff", false, 0},
    {"PunctualLight", 10, "variants", "u32", true, 0},
    {"PunctualLight", 11, "variants_not", "u32", true, 0},
    {"FogVolume", 0, "bounds", "Aabb", false, 0},
    {"FogVolume", 1, "color", "Vec3", false, 0},
    {"FogVolume", 2, "depth", "f32", false, 0},
    {"FogVolume", 3, "variants", "u32", true, 0},
    {"FogVolume", 4, "variants_not", "u32", true, 0},
    {"Sim", 0, "name", "string", false, 0},
    {"Sim", 1, "bounds", "Aabb", false, 0},
    {"Sim", 2, "kill_y", "f32", false, 0},
    {"Sim", 3, "colliders", "[Collider]", false, 0},
    {"Sim", 4, "collider_sources", "[string]", false, 0},
    {"Sim", 5, "breakables", "[Breakable]", false, 0},
    {"Sim", 6, "doors", "[Door]", false, 0},
    {"Sim", 7, "triggers", "[Trigger]", false, 0},
    {"Sim", 8, "teleport_dests", "[TeleportDest]", false, 0},
    {"Sim", 9, "spawns", "[Spawn]", false, 0},
    {"Sim", 10, "meta", "SimMeta", false, 0},
    {"Sim", 11, "hurt_volumes", "[HurtVolume]", false, 0},
    {"Sim", 12, "movers", "[Mover]", false, 0},
    {"Sim", 13, "rides", "[Ride]", false, 0},
    {"Sim", 14, "climbs", "[Climb]", false, 0},
    {"Sim", 15, "uses", "[Use]", false, 0},
    {"Sim", 16, "collision_models", "[CollisionModel]", false, 0},
    {"SimMeta", 0, "author", "string", false, 0},
    {"SimMeta", 1, "description", "string", false, 0},
    {"SimMeta", 2, "created_unix", "u64", false, 0},
    {"SimMeta", 3, "generator", "string", false, 0},
    {"SimMeta", 4, "kind", "u8", false, 0},
    {"SimMeta", 5, "origin", "MapOrigin", false, 0},
    {"Collider", 0, "shape_type", "utype ColliderShape", false, 0},
    {"Collider", 1, "shape", "union ColliderShape", false, 0},
    {"Collider", 2, "lo", "Vec3", false, 0},
    {"Collider", 3, "hi", "Vec3", false, 0},
    {"Collider", 4, "flags", "u32", false, 0},
    {"Collider", 5, "breakable", "u32", true, 0},
    {"Collider", 6, "door", "u32", true, 0},
    {"Collider", 7, "source", "u32", true, 0},
    {"Collider", 8, "material", "u32", true, 0},
    {"Collider", 9, "gametypes", "u32", true, 0},
    {"Collider", 10, "mover", "u32", true, 0},
    {"Collider", 11, "ride", "u32", true, 0},
    {"Collider", 12, "climb", "u32", true, 0},
    {"Collider", 13, "kind", "u8", false, 0},
    {"Collider", 14, "variants", "u32", true, 0},
    {"Collider", 15, "variants_not", "u32", true, 0},
    {"Hull", 0, "points", "[Vec3]", false, 0},
    {"Hull", 1, "loops", "[u16]", false, 0},
    {"Hull", 2, "sizes", "[u16]", false, 0},
    {"Mesh", 0, "vertices", "[Vec3]", false, 0},
    {"Mesh", 1, "indices", "[u32]", false, 0},
    {"Instance", 0, "model", "u32", false, 0},
    {"Instance", 1, "pos", "Vec3", false, 0},
    {"Instance", 2, "rot", "Quat", false, 0},
    {"Instance", 3, "scale", "f32", false, 1},
    {"Instance", 4, "scale3", "Vec3", false, 0},
    {"CollisionModel", 0, "name", "string", false, 0},
    {"CollisionModel", 1, "mesh", "Mesh", false, 0},
    {"CollisionModel", 2, "lo", "Vec3", false, 0},
    {"CollisionModel", 3, "hi", "Vec3", false, 0},
    {"Breakable", 0, "model", "u32", false, 0},
    {"Breakable", 1, "kind", "u8", false, 0},
    {"Breakable", 2, "health", "u32", false, 0},
    {"Breakable", 3, "lo", "Vec3", false, 0},
    {"Breakable", 4, "hi", "Vec3", false, 0},
    {"Breakable", 5, "door", "u32", true, 0},
    {"Breakable", 6, "gametypes", "u32", true, 0},
    {"Breakable", 7, "stages", "[BreakableStage]", false, 0},
    {"Breakable", 8, "mover", "u32", true, 0},
    {"Breakable", 9, "explodes", "f32", false, 0},
    {"Breakable", 10, "variants", "u32", true, 0},
    {"Breakable", 11, "variants_not", "u32", true, 0},
    {"Breakable", 12, "harmed_by", "u8", true, 0},
    {"Breakable", 13, "site", "u32", true, 0},
    {"BreakableStage", 0, "health", "u32", false, 0},
    {"BreakableStage", 1, "batches", "[u32]", false, 0},
    {"BreakableStage", 2, "colliders", "[u32]", false, 0},
    {"Door", 0, "model", "u32", false, 0},
    {"Door", 1, "kind_type", "utype DoorKind", false, 0},
    {"Door", 2, "kind", "union DoorKind", false, 0},
    {"Door", 3, "speed", "f32", false, 0},
    {"Door", 4, "wait", "f32", false, 0},
    {"Door", 5, "trigger", "u8", false, 0},
    {"Door", 6, "lo", "Vec3", false, 0},
    {"Door", 7, "hi", "Vec3", false, 0},
    {"Door", 8, "trigger_box", "Aabb", false, 0},
    {"Door", 9, "gametypes", "u32", true, 0},
    {"Door", 10, "team", "string", false, 0},
    {"Door", 11, "health", "u32", false, 0},
    {"Door", 12, "variants", "u32", true, 0},
    {"Door", 13, "variants_not", "u32", true, 0},
    {"Swing", 0, "hinge", "Vec3", false, 0},
    {"Swing", 1, "degrees", "f32", false, 0},
    {"Swing", 2, "axis", "Vec3", false, 0},
    {"Trigger", 0, "model", "u32", false, 0},
    {"Trigger", 1, "kind_type", "utype TriggerKind", false, 0},
    {"Trigger", 2, "kind", "union TriggerKind", false, 0},
    {"Trigger", 3, "lo", "Vec3", false, 0},
    {"Trigger", 4, "hi", "Vec3", false, 0},
    {"Trigger", 5, "gametypes", "u32", true, 0},
    {"Trigger", 6, "variants", "u32", true, 0},
    {"Trigger", 7, "variants_not", "u32", true, 0},
    {"Spawn", 0, "pos", "Vec3", false, 0},
    {"Spawn", 1, "yaw", "f32", false, 0},
    {"Spawn", 2, "kind", "u8", false, 0},
    {"Spawn", 3, "team", "string", false, 0},
    {"Spawn", 4, "gametypes", "u32", true, 0},
    {"Spawn", 5, "variants", "u32", true, 0},
    {"Spawn", 6, "variants_not", "u32", true, 0},
    {"HurtVolume", 0, "name", "string", false, 0},
    {"HurtVolume", 1, "kind_type", "utype HurtKind", false, 0},
    {"HurtVolume", 2, "kind", "union HurtKind", false, 0},
    {"HurtVolume", 3, "lo", "Vec3", false, 0},
    {"HurtVolume", 4, "hi", "Vec3", false, 0},
    {"HurtVolume", 5, "planes", "[Plane]", false, 0},
    {"HurtVolume", 6, "variants", "u32", true, 0},
    {"HurtVolume", 7, "variants_not", "u32", true, 0},
    {"Mover", 0, "kind", "u8", false, 0},
    {"Mover", 1, "path", "[PathPoint]", false, 0},
    {"Mover", 2, "spin", "Vec3", false, 0},
    {"Mover", 3, "turn", "f32", false, 0},
    {"Mover", 4, "hinge", "Vec3", false, 0},
    {"Mover", 5, "lo", "Vec3", false, 0},
    {"Mover", 6, "hi", "Vec3", false, 0},
    {"Mover", 7, "batches", "[u32]", false, 0},
    {"Mover", 8, "props", "[u32]", false, 0},
    {"Mover", 9, "start", "u8", false, 0},
    {"Mover", 10, "trigger", "u8", false, 0},
    {"Mover", 11, "trigger_box", "Aabb", false, 0},
    {"Mover", 12, "gametypes", "u32", true, 0},
    {"Mover", 13, "team", "string", false, 0},
    {"Mover", 14, "variants", "u32", true, 0},
    {"Mover", 15, "variants_not", "u32", true, 0},
    {"Ride", 0, "kind", "u8", false, 0},
    {"Ride", 1, "path", "[Vec3]", false, 0},
    {"Ride", 2, "speed", "f32", false, 0},
    {"Ride", 3, "radius", "f32", false, 0},
    {"Ride", 4, "two_way", "bool", false, 0},
    {"Ride", 5, "mounts", "[u32]", false, 0},
    {"Ride", 6, "gametypes", "u32", true, 0},
    {"Ride", 7, "team", "string", false, 0},
    {"Ride", 8, "variants", "u32", true, 0},
    {"Ride", 9, "variants_not", "u32", true, 0},
    {"Climb", 0, "lo", "Vec3", false, 0},
    {"Climb", 1, "hi", "Vec3", false, 0},
    {"Climb", 2, "up", "Vec3", false, 0},
    {"Climb", 3, "facing", "Vec3", false, 0},
    {"Climb", 4, "top", "Vec3", false, 0},
    {"Climb", 5, "bottom", "Vec3", false, 0},
    {"Climb", 6, "gametypes", "u32", true, 0},
    {"Climb", 7, "variants", "u32", true, 0},
    {"Climb", 8, "variants_not", "u32", true, 0},
    {"Use", 0, "kind", "u8", false, 0},
    {"Use", 1, "lo", "Vec3", false, 0},
    {"Use", 2, "hi", "Vec3", false, 0},
    {"Use", 3, "look", "Vec3", false, 0},
    {"Use", 4, "reach", "f32", false, 0},
    {"Use", 5, "hold", "f32", false, 0},
    {"Use", 6, "once", "bool", false, 0},
    {"Use", 7, "targets", "[UseTarget]", false, 0},
    {"Use", 8, "team", "string", false, 0},
    {"Use", 9, "gametypes", "u32", true, 0},
    {"Use", 10, "variants", "u32", true, 0},
    {"Use", 11, "variants_not", "u32", true, 0},
    {"LevelMeta", 0, "name", "string", false, 0},
    {"LevelMeta", 1, "title", "string", false, 0},
    {"LevelMeta", 2, "version", "u32", false, 0},
    {"LevelMeta", 3, "author", "string", false, 0},
    {"LevelMeta", 4, "description", "string", false, 0},
    {"LevelMeta", 5, "created_unix", "u64", false, 0},
    {"LevelMeta", 6, "generator", "string", false, 0},
    {"LevelMeta", 7, "kind", "u8", false, 0},
    {"LevelMeta", 8, "origin", "MapOrigin", false, 0},
    {"LevelMeta", 9, "tags", "[KeyValue]", false, 0},
    {"MapOrigin", 0, "name", "string", false, 0},
    {"MapOrigin", 1, "hash", "u64", false, 0},
    {"MapOrigin", 2, "kind", "u8", false, 0},
    {"KeyValue", 0, "key", "string", false, 0},
    {"KeyValue", 1, "value", "string", false, 0},
    {"Variants", 0, "variants", "[Variant]", false, 0},
    {"Variants", 1, "groups", "[VariantGroup]", false, 0},
    {"Variant", 0, "name", "string", false, 0},
    {"Variant", 1, "label", "string", false, 0},
    {"Variant", 2, "group", "u32", true, 0},
    {"Variant", 3, "lighting", "bool", false, 0},
    {"Variant", 4, "modes", "[string]", false, 0},
    {"VariantGroup", 0, "name", "string", false, 0},
    {"VariantGroup", 1, "label", "string", false, 0},
    {"VariantGroup", 2, "default_variant", "u32", true, 0},
    {"Entities", 0, "items", "[Entity]", false, 0},
    {"Entity", 0, "classname", "string", false, 0},
    {"Entity", 1, "keys", "[KeyValue]", false, 0},
    {"Props", 0, "models", "[PropModel]", false, 0},
    {"Props", 1, "vertices", "[Vertex]", false, 0},
    {"Props", 2, "indices", "[u32]", false, 0},
    {"Props", 3, "props", "[Prop]", false, 0},
    {"PropModel", 0, "name", "string", false, 0},
    {"PropModel", 1, "meshes", "[PropMesh]", false, 0},
    {"PropModel", 2, "lo", "Vec3", false, 0},
    {"PropModel", 3, "hi", "Vec3", false, 0},
    {"PropModel", 4, "hulls", "[Hull]", false, 0},
    {"PropModel", 5, "mass", "f32", false, 0},
    {"PropModel", 6, "surface", "u8", false, 0},
    {"PropModel", 7, "lods", "[PropLod]", false, 0},
    {"PropMesh", 0, "material", "u32", false, 0},
    {"PropMesh", 1, "first_index", "u32", false, 0},
    {"PropMesh", 2, "index_count", "u32", false, 0},
    {"PropLod", 0, "first_mesh", "u32", false, 0},
    {"PropLod", 1, "mesh_count", "u32", false, 0},
    {"PropLod", 2, "distance", "f32", false, 0},
    {"Prop", 0, "model", "u32", false, 0},
    {"Prop", 1, "pos", "Vec3", false, 0},
    {"Prop", 2, "rot", "Quat", false, 0},
    {"Prop", 3, "motion", "u8", false, 0},
    {"Prop", 4, "solidity", "u8", false, 0},
    {"Prop", 5, "entity", "u32", true, 0},
    {"Prop", 6, "scale", "f32", false, 1},
    {"Prop", 7, "variants", "u32", true, 0},
    {"Prop", 8, "variants_not", "u32", true, 0},
    {"Prop", 9, "scale3", "Vec3", false, 0},
    {"Acoustics", 0, "probes", "[AcousticProbe]", false, 0},
    {"Acoustics", 1, "edges", "[AcousticEdge]", false, 0},
    {"Acoustics", 2, "rooms", "[AcousticRoom]", false, 0},
    {"Cameras", 0, "cameras", "[BakedCamera]", false, 0},
    {"BakedCamera", 0, "name", "string", false, 0},
    {"BakedCamera", 1, "purpose", "u8", false, 0},
    {"BakedCamera", 2, "pos", "Vec3", false, 0},
    {"BakedCamera", 3, "yaw", "f32", false, 0},
    {"BakedCamera", 4, "pitch", "f32", false, 0},
    {"BakedCamera", 5, "roll", "f32", false, 0},
    {"BakedCamera", 6, "fov_x", "f32", false, 0},
    {"Sites", 0, "sites", "[Site]", false, 0},
    {"Site", 0, "name", "string", false, 0},
    {"Site", 1, "kind", "u8", false, 0},
    {"Site", 2, "lo", "Vec3", false, 0},
    {"Site", 3, "hi", "Vec3", false, 0},
    {"Site", 4, "team", "string", false, 0},
    {"Site", 5, "gametypes", "u32", true, 0},
    {"Site", 6, "variants", "u32", true, 0},
    {"Site", 7, "variants_not", "u32", true, 0},
    {"Shots", 0, "shots", "[Shot]", false, 0},
    {"Shot", 0, "name", "string", false, 0},
    {"Shot", 1, "preset", "u8", false, 0},
    {"Shot", 2, "purpose", "u8", false, 0},
    {"Shot", 3, "camera", "i32", false, -1},
    {"Shot", 4, "pos", "Vec3", false, 0},
    {"Shot", 5, "yaw", "f32", false, 0},
    {"Shot", 6, "pitch", "f32", false, 0},
    {"Shot", 7, "roll", "f32", false, 0},
    {"Shot", 8, "fov_x", "f32", false, 0},
    {"Shot", 9, "image", "Image", false, 0},
    {"Planes", 0, "planes", "[Plane]", false, 0},
    {"Slide", 0, "dir", "Vec3", false, 0},
    {"Slide", 1, "distance", "f32", false, 0},
    {"ProbeBox", 0, "lo", "Vec3", false, 0},
    {"ProbeBox", 1, "hi", "Vec3", false, 0},
    {"ProbeSphere", 0, "radius", "f32", false, 0},
    {"PointLight", -1, "", "", false, 0},  // no fields
    {"SpotLight", 0, "dir", "Vec3", false, 0},
    {"SpotLight", 1, "inner_cos", "f32", false, 0},
    {"SpotLight", 2, "outer_cos", "f32", false, 0},
    {"SmoothFalloff", -1, "", "", false, 0},  // no fields
    {"SourceQuadratic", 0, "c", "f32", false, 0},
    {"SourceQuadratic", 1, "l", "f32", false, 0},
    {"SourceQuadratic", 2, "q", "f32", false, 0},
    {"SourceQuadratic", 3, "fifty", "f32", false, 0},
    {"SourceQuadratic", 4, "hundred", "f32", false, 0},
    {"Iw3Falloff", 0, "radius", "f32", false, 0},
    {"Push", 0, "velocity", "Vec3", false, 0},
    {"Teleport", 0, "dest", "u32", false, 0},
    {"Kill", -1, "", "", false, 0},  // no fields
    {"Damage", 0, "amount", "f32", false, 0},
    {"Damage", 1, "interval", "f32", false, 0},
};

std::string scalar_kind(flatbuffers::BaseType t) {
    using flatbuffers::BaseType;
    switch (t) {
        case BaseType::BASE_TYPE_BOOL: return "bool";
        case BaseType::BASE_TYPE_UCHAR: return "u8";
        case BaseType::BASE_TYPE_USHORT: return "u16";
        case BaseType::BASE_TYPE_UINT: return "u32";
        case BaseType::BASE_TYPE_INT: return "i32";
        case BaseType::BASE_TYPE_ULONG: return "u64";
        case BaseType::BASE_TYPE_FLOAT: return "f32";
        case BaseType::BASE_TYPE_STRING: return "string";
        default: return "?" + std::to_string(static_cast<int>(t));
    }
}

std::string fbs_kind(const flatbuffers::FieldDef& f) {
    using flatbuffers::BaseType;
    const flatbuffers::Type& t = f.value.type;
    switch (t.base_type) {
        case BaseType::BASE_TYPE_UTYPE: return "utype " + t.enum_def->name;
        case BaseType::BASE_TYPE_UNION: return "union " + t.enum_def->name;
        case BaseType::BASE_TYPE_STRUCT: return t.struct_def->name;
        case BaseType::BASE_TYPE_VECTOR:
            if (t.element == BaseType::BASE_TYPE_STRUCT) return "[" + t.struct_def->name + "]";
            return "[" + scalar_kind(t.element) + "]";
        default: return scalar_kind(t.base_type);
    }
}

bool is_scalar_kind(const std::string& k) {
    static const std::set<std::string> scalars = {"u8", "u16", "u32", "u64", "i32", "f32", "bool"};
    return scalars.count(k) != 0;
}

TEST(CodecsSchema, LevelFbsHoldsTheFormatsFieldTables) {
    const flatbuffers::Parser& p = level_schema();
    std::map<std::string, std::vector<const PartField*>> want;
    for (const PartField& f : kPartFields) {
        auto& fields = want[f.table];
        if (f.id >= 0) fields.push_back(&f);
    }
    std::set<std::string> tables;
    for (const flatbuffers::StructDef* s : p.structs_.vec)
        if (!s->fixed) tables.insert(s->name);
    std::set<std::string> wanted;
    for (const auto& [name, fields] : want) wanted.insert(name);
    EXPECT_EQ(tables, wanted);

    for (const auto& [name, fields] : want) {
        SCOPED_TRACE(name);
        const flatbuffers::StructDef* s = zemt::codecstest::schema_table(name);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->fields.vec.size(), fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const PartField& w = *fields[i];
            const flatbuffers::FieldDef& f = *s->fields.vec[i];
            SCOPED_TRACE(w.name);
            EXPECT_EQ(w.id, int(i)) << "the format's ids are dense";
            EXPECT_EQ(f.name, w.name);
            EXPECT_EQ(f.value.offset, 4 + 2 * w.id) << "slot";
            EXPECT_EQ(fbs_kind(f), w.kind);
            EXPECT_FALSE(f.deprecated);
            EXPECT_FALSE(f.IsRequired()) << "no field of the level schema is required";
            if (!is_scalar_kind(w.kind)) continue;
            EXPECT_EQ(f.IsOptional(), w.optional) << "optional scalar";
            if (!w.optional) {
                const double got = std::stod(f.value.constant);
                EXPECT_EQ(got, w.dflt) << "default " << f.value.constant;
                if (std::string(w.kind) == "f32") {
                    EXPECT_EQ(float(got), float(w.dflt));
                }
            }
        }
    }
}

TEST(CodecsSchema, UnionVariantsInTheirNumberOrder) {
    const std::map<std::string, std::vector<std::string>> want = {
        {"ColliderShape", {"Planes", "Hull", "Mesh", "Instance"}},
        {"DoorKind", {"Slide", "Swing"}},
        {"TriggerKind", {"Push", "Teleport"}},
        {"HurtKind", {"Kill", "Damage"}},
        {"ProbeShape", {"ProbeBox", "ProbeSphere"}},
        {"LightShape", {"PointLight", "SpotLight"}},
        {"Falloff", {"SmoothFalloff", "SourceQuadratic", "Iw3Falloff"}},
    };
    std::map<std::string, std::vector<std::string>> got;
    for (const flatbuffers::EnumDef* e : level_schema().enums_.vec) {
        if (!e->is_union) continue;
        auto& names = got[e->name];
        for (const flatbuffers::EnumVal* v : e->Vals()) {
            if (v->IsZero()) {
                EXPECT_EQ(v->name, "NONE") << e->name;
                continue;
            }
            EXPECT_EQ(v->GetAsUInt64(), names.size() + 1) << e->name << " " << v->name;
            names.push_back(v->name);
            ASSERT_NE(v->union_type.struct_def, nullptr);
            EXPECT_EQ(v->union_type.struct_def->name, v->name);
        }
    }
    EXPECT_EQ(got, want);
}

TEST(CodecsSchema, StructSizesAndAlignments) {
    struct Want {
        std::size_t size, align;
    };
    const std::map<std::string, Want> want = {
        {"Vec2", {8, 4}},          {"Vec3", {12, 4}},         {"Quat", {16, 4}},
        {"Aabb", {24, 4}},         {"Plane", {16, 4}},        {"BlobRef", {24, 8}},
        {"Rect", {16, 4}},         {"MaterialKind", {9, 1}},  {"MaterialFactors", {48, 4}},
        {"Vertex", {52, 4}},       {"Sun", {28, 4}},          {"Light", {52, 4}},
        {"GridDims", {12, 4}},     {"TeleportDest", {16, 4}}, {"PathPoint", {20, 4}},
        {"UseTarget", {8, 4}},     {"AcousticProbe", {20, 4}}, {"AcousticEdge", {12, 4}},
        {"AcousticRoom", {20, 4}},
    };
    std::set<std::string> seen;
    for (const flatbuffers::StructDef* s : level_schema().structs_.vec) {
        if (!s->fixed) continue;
        SCOPED_TRACE(s->name);
        seen.insert(s->name);
        ASSERT_TRUE(want.count(s->name));
        EXPECT_EQ(s->bytesize, want.at(s->name).size);
        EXPECT_EQ(s->minalign, want.at(s->name).align);
    }
    EXPECT_EQ(seen.size(), want.size());
}

}  // namespace
