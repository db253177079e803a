#pragma once
// Sites as the scene builders finish them: stable names for the unnamed ones,
// the report lines about them, and the Call of Duty game-object rule that
// turns an entity into a site.

#include <optional>
#include <span>
#include <string>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake {

// Names the unnamed sites in place. One counter per kind counts every site
// of the kind in list order, named ones too: an unnamed bombsite gets the
// letter A to Z of its count modulo 26, any other site its kind name and its
// count from 1 ("hostage1").
void name_sites(std::span<IrSite> sites);

// Appends "{count} {kind} boxes: {labels}" to the notes for each kind in the
// order bombsite, flag, capture, hostage, rescue, buyzone, place (kind other
// is never reported); a label is the name, or "name (team)".
void report_sites(BakeStats& stats, std::span<const IrSite> sites);

// The site a Call of Duty entity's game-object keys describe; the caller
// supplies the box and the other fields.
struct IwGameObject {
    std::string name;
    std::optional<std::string> team;
    SiteKind kind = SiteKind::Other;
    bool operator==(const IwGameObject&) const = default;
};

// "script_gameobjectname" "ctf" with targetname "ctf_zone_axis" (blue) or
// "ctf_zone_allies" (red) is a flag; "bombzone" is a bombsite named by its
// "script_label" without leading underscores, in upper case, or by its
// targetname when nothing is left. Values trimmed, compared exactly.
std::optional<IwGameObject> iw_game_object(const IrEntity& entity);

}  // namespace zemt::bake
