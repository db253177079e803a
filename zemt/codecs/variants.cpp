#include "zemt/codecs/variants.hpp"

#include <string_view>
#include <unordered_set>

#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

platform::Status check_variant_name(const Variant& v) {
    if (v.name.size() > kVariantNameCap) return platform::failf("a variant name of {} bytes", v.name.size());
    return {};
}

platform::Status check_group_name(const VariantGroup& g) {
    if (g.name.size() > kVariantNameCap) return platform::failf("a variant group name of {} bytes", g.name.size());
    return {};
}

}  // namespace

platform::Status check_variants(const Variants& v) {
    if (v.variants.size() > kMaxVariants) {
        return platform::failf("a level names {} variants, over the {} a mask holds",
                               v.variants.size(), kMaxVariants);
    }
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < v.variants.size(); ++i) {
        const Variant& var = v.variants[i];
        if (var.name.empty()) return platform::failf("variant {} has no name", i);
        if (!seen.insert(var.name).second) {
            return platform::failf("two variants are called {}", var.name);
        }
        if (var.group && *var.group >= v.groups.size()) {
            return platform::failf("variant {} is in a group the level does not have", var.name);
        }
    }
    for (std::size_t g = 0; g < v.groups.size(); ++g) {
        const VariantGroup& group = v.groups[g];
        if (!group.default_variant) continue;
        const std::uint32_t d = *group.default_variant;
        if (d >= v.variants.size() || v.variants[d].group != std::optional<std::uint32_t>(g)) {
            return platform::failf("group {} defaults to a variant that is not one of its own",
                                   group.name);
        }
    }
    return {};
}

platform::Status check_variants_record(const Variants& v) {
    for (const Variant& var : v.variants) ZEMT_TRY_VOID(check_variant_name(var));
    for (const VariantGroup& g : v.groups) ZEMT_TRY_VOID(check_group_name(g));
    return check_variants(v);
}

platform::Result<Variants> decode_variants_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kVariants));
    const auto* root = schema::root_of<fb::Variants>(payload);
    Variants out;
    if (const auto* vs = root->variants()) {
        out.variants.reserve(vs->size());
        for (const fb::Variant* t : *vs) {
            Variant v;
            v.name = schema::copy_string(t->name());
            ZEMT_TRY_VOID(check_variant_name(v));
            v.label = schema::copy_string(t->label());
            if (t->group()) v.group = *t->group();
            v.lighting = t->lighting();
            v.modes = schema::collect_strings(t->modes());
            out.variants.push_back(std::move(v));
        }
    }
    if (const auto* gs = root->groups()) {
        out.groups.reserve(gs->size());
        for (const fb::VariantGroup* t : *gs) {
            VariantGroup g;
            g.name = schema::copy_string(t->name());
            ZEMT_TRY_VOID(check_group_name(g));
            g.label = schema::copy_string(t->label());
            if (t->default_variant()) g.default_variant = *t->default_variant();
            out.groups.push_back(std::move(g));
        }
    }
    ZEMT_TRY_VOID(check_variants(out));
    return out;
}

std::vector<std::byte> encode_variants_section(const Variants& v) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(variants_section_bound(v)));
    std::vector<flatbuffers::Offset<fb::Variant>> variants;
    variants.reserve(v.variants.size());
    for (const Variant& var : v.variants) {
        auto name = b.CreateString(var.name);
        flatbuffers::Offset<flatbuffers::String> label;
        if (!var.label.empty()) label = b.CreateString(var.label);
        flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>> modes;
        if (!var.modes.empty()) modes = schema::create_strings(b, var.modes);
        flatbuffers::Optional<std::uint32_t> group = flatbuffers::nullopt;
        if (var.group) group = *var.group;
        variants.push_back(fb::CreateVariant(b, name, label, group, var.lighting, modes));
    }
    std::vector<flatbuffers::Offset<fb::VariantGroup>> groups;
    groups.reserve(v.groups.size());
    for (const VariantGroup& g : v.groups) {
        auto name = b.CreateString(g.name);
        flatbuffers::Offset<flatbuffers::String> label;
        if (!g.label.empty()) label = b.CreateString(g.label);
        flatbuffers::Optional<std::uint32_t> def = flatbuffers::nullopt;
        if (g.default_variant) def = *g.default_variant;
        groups.push_back(fb::CreateVariantGroup(b, name, label, def));
    }
    auto vv = b.CreateVector(variants);
    auto gv = b.CreateVector(groups);
    return schema::finish(b, fb::CreateVariants(b, vv, gv));
}

std::uint64_t variants_section_bound(const Variants& v) {
    using namespace schema;
    std::uint64_t n = kBufferOverhead + table_bound(2) + vector_bound(v.variants.size(), 4) +
                      vector_bound(v.groups.size(), 4);
    for (const Variant& var : v.variants) {
        n += table_bound(5) + string_bound(var.name.size()) + string_bound(var.label.size()) +
             vector_bound(var.modes.size(), 4);
        for (const std::string& m : var.modes) n += string_bound(m.size());
    }
    for (const VariantGroup& g : v.groups) {
        n += table_bound(3) + string_bound(g.name.size()) + string_bound(g.label.size());
    }
    return n;
}

}  // namespace zemt::codecs
