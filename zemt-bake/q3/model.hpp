#pragma once
// One brush model of a Quake III map into the scene: its draw surfaces as
// mesh pieces (planar faces and triangle soups as they are, patches
// tessellated block by block), solid patches as patch colliders, and its
// brushes as brush colliders, with pure lava and slime brushes outside doors
// and movers also made into hurt volumes. Every face and brush that gets far
// enough is registered as a source of the symbols file; faces that cannot be
// used are counted by reason. Everything stays in the map's axes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/memory.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader_table.hpp"

namespace zemt::bake::q3 {

// Adds one to the count of the text, starting it at 1.
void add_tally(std::map<std::string, std::uint64_t>& tally, std::string_view text);

// What the conversion reads of the map and its materials, with the facts of
// each shader-lump entry it asks for many times worked out once.
class Q3ModelConverter {
public:
    // material_of_shader: per lump entry the scene material it became, absent
    // when it is not drawn. row_of_shader: per entry its symbols material
    // row (an entry past the list has none). The references must outlive
    // the converter.
    Q3ModelConverter(const Ibsp& map, std::span<const std::optional<std::uint32_t>> material_of_shader,
                     std::span<const std::uint32_t> row_of_shader, const ShaderTable& shaders,
                     std::size_t fog_count);

    // Appends to models[use.model] (made beforehand, one per BSP model), to
    // the hurt volumes, the symbols sources and the skip tallies. owner is
    // the entity that owns the model, negative for none. A door or mover
    // link on the use keeps its liquids from hurting. The model's brushes,
    // their sides and what assembly makes of them as colliders are taken
    // into `held` from the memory plan before any is made; a refusal
    // converts no brush of the model.
    platform::Status convert(const IrInstance& use, std::int64_t owner, std::vector<IrModel>& models,
                             std::vector<HurtVolume>& hurt_volumes, IrSymbols& symbols, BakeStats& stats,
                             platform::MemoryReservation& held) const;

private:
    void convert_faces(const BspModel& model, IrModel& out, IrSymbols& symbols, BakeStats& stats) const;
    platform::Status convert_brushes(const BspModel& model, bool hurts, IrModel& out,
                                     std::vector<HurtVolume>& hurt_volumes, IrSymbols& symbols,
                                     platform::MemoryReservation& held) const;
    platform::Status hold_brushes(std::uint64_t first, std::uint64_t end, platform::MemoryReservation& held) const;
    std::int64_t row_of(std::size_t shader) const;

    const Ibsp& map_;
    std::span<const std::optional<std::uint32_t>> material_of_shader_;
    std::span<const std::uint32_t> row_of_shader_;
    const ShaderTable& shaders_;
    std::size_t fog_count_;
    // Per shader-lump entry.
    std::vector<std::uint32_t> collider_flags_;
    std::vector<std::uint8_t> sky_;
    std::vector<std::uint8_t> tool_;
    std::vector<std::uint8_t> nonsolid_;
};

// The whole conversion of one use in one call, its share of the plan given
// back at the return.
platform::Status convert_q3_model(const Ibsp& map, std::span<const std::optional<std::uint32_t>> material_of_shader,
                      std::span<const std::uint32_t> row_of_shader, const ShaderTable& shaders,
                      std::size_t fog_count, const IrInstance& use, std::int64_t owner,
                      std::vector<IrModel>& models, std::vector<HurtVolume>& hurt_volumes, IrSymbols& symbols,
                      BakeStats& stats);

}  // namespace zemt::bake::q3
