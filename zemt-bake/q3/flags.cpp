#include "zemt-bake/q3/flags.hpp"

#include <fmt/format.h>

namespace zemt::bake::q3 {

namespace {

constexpr std::array<FlagName, 25> kContents = {{
    {0x1, "solid"},          {0x8, "lava"},           {0x10, "slime"},         {0x20, "water"},
    {0x40, "fog"},           {0x80, "notteam1"},      {0x100, "notteam2"},     {0x200, "nobotclip"},
    {0x8000, "areaportal"},  {0x10000, "playerclip"}, {0x20000, "monsterclip"}, {0x40000, "teleporter"},
    {0x80000, "jumppad"},    {0x100000, "clusterportal"}, {0x200000, "donotenter"}, {0x400000, "botclip"},
    {0x800000, "mover"},     {0x1000000, "origin"},   {0x2000000, "body"},     {0x4000000, "corpse"},
    {0x8000000, "detail"},   {0x10000000, "structural"}, {0x20000000, "translucent"}, {0x40000000, "trigger"},
    {0x80000000, "nodrop"},
}};

constexpr std::array<FlagName, 19> kSurface = {{
    {0x1, "nodamage"},     {0x2, "slick"},         {0x4, "sky"},          {0x8, "ladder"},
    {0x10, "noimpact"},    {0x20, "nomarks"},      {0x40, "flesh"},       {0x80, "nodraw"},
    {0x100, "hint"},       {0x200, "skip"},        {0x400, "nolightmap"}, {0x800, "pointlight"},
    {0x1000, "metalsteps"}, {0x2000, "nosteps"},   {0x4000, "nonsolid"},  {0x8000, "lightfilter"},
    {0x10000, "alphashadow"}, {0x20000, "nodlight"}, {0x40000, "dust"},
}};

constexpr std::array<std::string_view, 12> kToolWords = {"nodraw",   "hint",       "skip",    "trigger",
                                                         "clip",     "playerclip", "botclip", "weaponclip",
                                                         "nodrop",   "lightgrid",  "cluster", "origin"};

constexpr std::array<std::pair<std::uint16_t, std::string_view>, 9> kParms = {{
    {0x1, "metalsteps"}, {0x2, "nolightmap"}, {0x4, "water"}, {0x8, "slick"}, {0x10, "lava"},
    {0x20, "slime"},     {0x40, "flesh"},     {0x80, "dust"}, {0x100, "alphashadow"},
}};

}  // namespace

std::span<const FlagName> content_flag_names() { return kContents; }
std::span<const FlagName> surface_flag_names() { return kSurface; }

std::string format_flag_names(std::uint32_t bits, std::span<const FlagName> table) {
    if (bits == 0) return "-";
    std::string names;
    std::uint32_t covered = 0;
    for (const auto& [value, name] : table) {
        covered |= value;
        if ((bits & value) == 0) continue;
        if (!names.empty()) names += '|';
        names += name;
    }
    const std::uint32_t rest = bits & ~covered;
    if (rest == 0) return names;
    const std::string hex = fmt::format("0x{:x}", rest);
    return names.empty() ? hex : names + "|" + hex;
}

std::string contents_surface_label(std::uint32_t surface_flags, std::uint32_t contents) {
    return "contents " + format_flag_names(contents, content_flag_names()) + " surf " +
           format_flag_names(surface_flags, surface_flag_names());
}

std::uint16_t surface_parm_bits(const Q3Shader& shader) {
    std::uint16_t bits = 0;
    for (const auto& [bit, word] : kParms)
        if (shader.surface_parms.contains(std::string(word))) bits |= bit;
    return bits;
}

std::span<const std::string_view> tool_words() { return kToolWords; }

bool has_tool_word(const Q3Shader& shader) {
    for (auto w : kToolWords)
        if (shader.surface_parms.contains(std::string(w))) return true;
    return false;
}

bool is_tool_shader(const BspShader& entry, const ShaderTable& shaders) {
    const auto flags = static_cast<std::uint32_t>(entry.surface_flags);
    if (flags & (kSurfaceNodraw | kSurfaceHint | kSurfaceSkip)) return true;
    const Q3Shader* shader = find_shader(shaders, entry.name);
    return shader && has_tool_word(*shader);
}

}  // namespace zemt::bake::q3
