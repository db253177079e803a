#pragma once
// One level on the GPU, made in two steps:
//   prepare_scene (any thread): reads the level, lays out its buffers, draws,
//     draw slots and materials, chooses and decodes its textures (block
//     decoding on the pool) and computes its lighting style. Holds no GL
//     object, so it may be dropped on any thread.
//   commit_scene (the context's thread): makes the GL buffers, textures, views
//     and bind groups from it and caches every world pipeline it uses.
// `upload_scene` runs both on the calling thread.
//
// Nothing of a level's content fails the upload: ranges that pass the end of
// the buffers, missing or unreadable images, oversized images and the like are
// left out or replaced by the renderer's solid textures. Only reading the level
// and its lighting section can fail.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-render/gpu.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/style.hpp"
#include "zemt/file.hpp"
#include "zemt/level/level.hpp"

namespace zemt::render {

struct SpawnPoint {
    Vec3f pos{};
    float yaw = 0.0f;
    bool operator==(const SpawnPoint&) const = default;
};

struct CameraPose {
    Vec3f pos{};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float fov_x = 0.0f;
    bool operator==(const CameraPose&) const = default;
};
static_assert(sizeof(CameraPose) == 28);

struct SceneDraw {
    std::uint64_t material = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::uint32_t slot_offset = 0;  // slot number x 256 in the "draws" buffer
    DrawState state;
    std::uint8_t translucent = 0;
    std::uint8_t water = 0;
    std::uint8_t prop = 0;
    bool operator==(const SceneDraw&) const = default;
};

// Light-grid placement as the Frame uniform carries it.
struct GridPlacement {
    Vec3f origin{0, 0, 0};
    Vec3f step{64, 128, 64};
    Vec3f dims{1, 1, 1};
    float width = 1.0f;
    float gain = 1.0f;
    bool operator==(const GridPlacement&) const = default;
};

// The part of a material the scene keeps, without its bind group.
struct MaterialInfo {
    std::vector<std::uint64_t> draws;  // slot numbers of every draw using it
    std::optional<std::uint32_t> albedo_b;
    Vec4f mask{};
    DrawState state;
    std::uint32_t texture = 0;
    Vec3f tint{1, 1, 1};
    bool lightmapped = true;
    bool nomips = false;
    bool water = false;
    bool operator==(const MaterialInfo&) const = default;
};

struct SceneMaterial : MaterialInfo {
    BindGroup bind_group;  // "material": sampler, albedo, second albedo
};

// Statistics and values shared by the two steps.
struct SceneFacts {
    std::string name;
    std::vector<SpawnPoint> spawn_points;
    std::vector<CameraPose> camera_poses;
    std::vector<SceneDraw> world_draws;
    std::vector<SceneDraw> prop_draws;
    LightingStyle style;
    std::uint64_t world_triangles = 0;
    std::uint64_t batches_drawn = 0;
    std::uint64_t draw_slots = 0;
    std::uint64_t material_count = 0;
    std::uint64_t texture_count = 0;
    std::uint64_t textures_uploaded = 0;
    std::uint64_t textures_missing = 0;
    std::uint64_t texture_bytes = 0;
    std::uint64_t mips_dropped = 0;
    std::uint64_t props_drawn = 0;
    std::uint64_t prop_triangles = 0;
    std::array<Vec3f, 2> bounds{};  // lo, hi
    GridPlacement grid;
    bool has_lightmap = false;
    bool has_grid = false;
    bool has_sky = false;
    std::uint8_t map_kind = 0;
};

// One texture write of a prepared texture: a level and layer, its region and
// its bytes (compressed blocks, RGBA8 texels, or RGB float texels).
struct TextureWrite {
    std::uint32_t level = 0;
    std::uint32_t layer = 0;
    std::uint32_t width = 0;   // texels covered
    std::uint32_t height = 0;
    std::vector<std::uint8_t> decoded;     // decoded RGBA8 texels, or empty
    std::vector<float> decoded_rgb;        // decoded RGB float texels, or empty
    const std::byte* data = nullptr;       // the decoded texels or into the prepared images
    std::size_t size = 0;
    bool zero = false;  // a level the image leaves undefined: zero bytes
};

enum class PixelKind : std::uint8_t { Compressed, Rgba8, RgbFloat };

// A texture as upload_image decides it, ready to be made on the GPU.
struct PreparedTexture {
    std::string label;
    GLenum format = GL_RGBA8;
    PixelKind pixels = PixelKind::Rgba8;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t layers = 1;
    std::uint32_t levels = 1;
    Vec4f uv_scale{1, 1, 0, 0};  // xy used
    std::uint64_t bytes = 0;     // bytes written to the GPU
    std::vector<TextureWrite> writes;
};

// Which scene textures exist, by role.
struct PreparedTextures {
    // Indexed by level image; none where the image yields no texture.
    std::vector<std::optional<PreparedTexture>> materials;
    std::optional<PreparedTexture> lightmap;
    std::array<std::optional<PreparedTexture>, 3> lightmap_l1;
    std::optional<PreparedTexture> lightmap_sun;
    std::array<std::optional<PreparedTexture>, 3> grid;  // ambient, directional, direction
    std::optional<PreparedTexture> sky;  // six layers, viewed as a cube
};

// Move-only: its texture writes point into its own images.
struct PreparedScene {
    PreparedScene() = default;
    PreparedScene(PreparedScene&&) noexcept = default;
    PreparedScene& operator=(PreparedScene&&) noexcept = default;
    PreparedScene(const PreparedScene&) = delete;
    PreparedScene& operator=(const PreparedScene&) = delete;

    GpuCaps caps;
    SceneFacts facts;
    std::vector<MaterialInfo> materials;
    std::vector<Vertex> world_vertices;
    std::vector<std::uint32_t> world_indices;
    std::optional<std::vector<Vertex>> prop_vertices;
    std::optional<std::vector<std::uint32_t>> prop_indices;
    std::vector<Draw> slots;  // max(draws, 1) Draw records, one per 256-byte slot
    PreparedTextures textures;
    // The images the texture writes point into.
    std::vector<Image> images;
    std::vector<Image> extra_images;  // lightmap, grid and sky images
};

struct GpuScene : SceneFacts {
    GpuScene() = default;
    // Frees every GL object inside one scope of the scene's Gpu.
    ~GpuScene();
    GpuScene(GpuScene&&) noexcept = default;
    GpuScene& operator=(GpuScene&&) noexcept = default;

    std::vector<SceneMaterial> materials;
    BufferRef world_vertices;
    BufferRef world_indices;
    BufferRef prop_vertices;  // null without props
    BufferRef prop_indices;
    BufferRef draws_buffer;   // "draws"
    BindGroup scene_bind_group;  // "frame" with the level's textures
    BindGroup draws_bind_group;  // "draws": a 256-byte window at each draw's slot offset
    // The Draw record of every slot, as written into "draws": the frame picks
    // each draw's world program by its switches.
    std::vector<Draw> draw_records;
    // The material textures by level image (2D views); null where an image
    // yields none. The material bind groups hold the same.
    std::vector<TextureRef> textures;
    bool exposure_settled = false;
    Gpu gpu;
};

// The most props drawn, and the most draws (the last slot offset fits in u32).
inline constexpr std::size_t kMaxPropsDrawn = 20000;
inline constexpr std::uint64_t kMaxDrawSlots = (std::uint64_t{0xFFFFFFFFu} / kDrawSlotBytes) + 1;
// The material textures' memory budget and the most top levels it drops.
inline constexpr std::uint64_t kTextureBudget = 1073741824;
inline constexpr std::uint32_t kMaxMipsDropped = 6;

// The scene of an already read level (its lighting section given apart:
// `lighting` is what read_lighting_section gave).
PreparedScene prepare_level(const GpuCaps& caps, Level level, Lighting lighting);
platform::Result<PreparedScene> prepare_scene(const GpuCaps& caps, const LevelFile& file);
GpuScene commit_scene(Renderer& renderer, PreparedScene prepared);

// Drops from each opaque world draw (no blend, no alpha test, depth written)
// every triangle that a later triangle of the same draw repeats corner for
// corner (the same positions in the same order): the later one lands on the
// same samples at the same depth, and with the greater-equal test it is the
// one that stays there whatever was drawn between them, so the frame is the
// same bit for bit without the earlier one. The kept triangles move to the
// front of their draw's range, in order. A stack of copies then costs one
// copy's fragments. Draws whose index ranges overlap are left as they are.
// Returns the number of triangles dropped.
std::uint64_t drop_redrawn_triangles(PreparedScene& scene);
platform::Result<GpuScene> upload_scene(Renderer& renderer, const LevelFile& file);

// upload_image of one image: none when it yields no texture.
std::optional<PreparedTexture> prepare_image(const GpuCaps& caps, const Image& image, bool srgb, bool all_mips,
                                             std::uint32_t skip, std::string_view label);
// Makes a prepared texture on the GPU (inside the Gpu's scope).
TextureRef commit_texture(const Gpu& gpu, const PreparedTexture& t);

// Records the draws of `draws` as triangles on the current program (the wire
// program: its vertex array reads position only): the buffers bound to
// `vertex_array` (binding 0, stride 52; u32 indices), then per draw that is not
// translucent, or every draw when `with_translucent`, the "draws" group at the
// draw's slot offset and one glDrawElements of its index range.
void draw_scene_lines(GLuint vertex_array, const std::vector<SceneDraw>& draws, const BufferRef& vertices,
                      const BufferRef& indices, const BindGroup& draws_group, bool with_translucent);

// The stable sort key of a world draw: 0 not translucent, 2 translucent water,
// 3 other translucent draws.
inline int draw_sort_key(const SceneDraw& d) { return !d.translucent ? 0 : d.water ? 2 : 3; }

}  // namespace zemt::render
