#include "zemt/codecs/sites.hpp"

#include <cmath>

#include "zemt/level/limits.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

platform::Status check_site_name(const Site& s) {
    if (s.name.size() > kSiteNameCap) return platform::failf("a site name of {} bytes", s.name.size());
    return {};
}

}  // namespace

platform::Status check_site(const Site& s) {
    ZEMT_TRY_VOID(check_site_name(s));
    for (float f : {s.lo.x, s.lo.y, s.lo.z, s.hi.x, s.hi.y, s.hi.z}) {
        if (!std::isfinite(f)) {
            return platform::failf("site {} has a non-finite bound", schema::quoted(s.name));
        }
    }
    if (s.lo.x > s.hi.x || s.lo.y > s.hi.y || s.lo.z > s.hi.z) {
        return platform::failf("site {} has its bounds crossed", schema::quoted(s.name));
    }
    return {};
}

platform::Result<std::vector<Site>> decode_sites_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kSites));
    const auto* root = schema::root_of<fb::Sites>(payload);
    std::vector<Site> out;
    const auto* sites = root->sites();
    if (!sites) return out;
    out.reserve(sites->size());
    for (const fb::Site* t : *sites) {
        Site s;
        s.name = schema::copy_string(t->name());
        ZEMT_TRY_VOID(check_site_name(s));  // before the other fields are read
        s.lo = schema::from_fb(t->lo());
        s.hi = schema::from_fb(t->hi());
        ZEMT_TRY_VOID(check_site(s));
        s.kind = site_kind_from_byte(t->kind());
        if (t->team()) s.team = schema::copy_string(t->team());
        s.gametypes = t->gametypes();
        s.variants = t->variants();
        s.variants_not = t->variants_not();
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::byte> encode_sites_section(std::span<const Site> sites) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(sites_section_bound(sites)));
    std::vector<flatbuffers::Offset<fb::Site>> tables;
    tables.reserve(sites.size());
    for (const Site& s : sites) {
        auto name = b.CreateString(s.name);
        flatbuffers::Offset<flatbuffers::String> team;
        if (s.team) team = b.CreateString(*s.team);
        const fb::Vec3 lo = schema::to_fb(s.lo);
        const fb::Vec3 hi = schema::to_fb(s.hi);
        tables.push_back(fb::CreateSite(b, name, static_cast<std::uint8_t>(s.kind), &lo, &hi, team,
                                        s.gametypes, s.variants, s.variants_not));
    }
    auto v = b.CreateVector(tables);
    return schema::finish(b, fb::CreateSites(b, v));
}

std::uint64_t sites_section_bound(std::span<const Site> sites) {
    using namespace schema;
    std::uint64_t n = kBufferOverhead + table_bound(1) + vector_bound(sites.size(), 4);
    for (const Site& s : sites) {
        n += table_bound(8) + 24 + string_bound(s.name.size());
        if (s.team) n += string_bound(s.team->size());
    }
    return n;
}

}  // namespace zemt::codecs
