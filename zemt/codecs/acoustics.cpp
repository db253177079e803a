#include "zemt/codecs/acoustics.hpp"

#include <algorithm>

#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {
constexpr std::uint16_t kNoDoor = 0xFFFF;
}

platform::Status check_acoustics(const Acoustics& a) {
    const std::size_t edges = a.edges.size();
    const std::size_t room_bound = std::max<std::size_t>(a.rooms.size(), 1);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < a.probes.size(); ++i) {
        const AcousticProbe& p = a.probes[i];
        if (p.first_edge > edges) {
            return platform::failf("acoustic probe {} starts past the end of the edge list", i);
        }
        if (p.first_edge < previous) {
            return platform::failf("acoustic probe {} starts before the probe before it", i);
        }
        if (p.room >= room_bound) {
            return platform::failf("acoustic probe {} names room {}, of {}", i, p.room,
                                   a.rooms.size());
        }
        previous = p.first_edge;
    }
    for (std::size_t j = 0; j < a.edges.size(); ++j) {
        if (a.edges[j].to >= a.probes.size()) {
            return platform::failf("acoustic edge {} runs to probe {}, of {}", j, a.edges[j].to,
                                   a.probes.size());
        }
    }
    return {};
}

platform::Result<Acoustics> decode_acoustics_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kAcoustics));
    const auto* root = schema::root_of<fb::Acoustics>(payload);
    Acoustics a;
    if (const auto* v = root->probes()) {
        a.probes.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {
            const fb::AcousticProbe p = schema::load_struct(v->Get(i));
            const fb::Vec3 pos = p.pos();
            a.probes.push_back(AcousticProbe{schema::from_fb(&pos), p.first_edge(), p.room(),
                                             p.enclosure(), p.distance()});
        }
    }
    if (const auto* v = root->edges()) {
        a.edges.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {
            const fb::AcousticEdge e = schema::load_struct(v->Get(i));
            AcousticEdge edge;
            edge.to = e.to();
            edge.length = e.length();
            if (e.door() != kNoDoor) edge.door = e.door();
            edge.obstructed = e.obstructed() != 0;
            a.edges.push_back(edge);
        }
    }
    if (const auto* v = root->rooms()) {
        a.rooms.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {
            const fb::AcousticRoom r = schema::load_struct(v->Get(i));
            a.rooms.push_back(
                AcousticRoom{r.decay(), r.damping(), r.distance(), r.enclosure(), r.open() != 0});
        }
    }

    ZEMT_TRY_VOID(check_acoustics(a));
    return a;
}

std::vector<std::byte> encode_acoustics_section(const Acoustics& a) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(acoustics_section_bound(a)));
    std::vector<fb::AcousticProbe> probes;
    probes.reserve(a.probes.size());
    for (const AcousticProbe& p : a.probes) {
        probes.emplace_back(schema::to_fb(p.pos), p.room, p.enclosure, p.distance, p.first_edge);
    }
    std::vector<fb::AcousticEdge> edges;
    edges.reserve(a.edges.size());
    for (const AcousticEdge& e : a.edges) {
        edges.emplace_back(e.to, e.length, e.door.value_or(kNoDoor),
                           static_cast<std::uint8_t>(e.obstructed ? 1 : 0));
    }
    std::vector<fb::AcousticRoom> rooms;
    rooms.reserve(a.rooms.size());
    for (const AcousticRoom& r : a.rooms) {
        rooms.emplace_back(r.decay, r.damping, r.distance, r.enclosure,
                           static_cast<std::uint8_t>(r.open ? 1 : 0));
    }
    auto pv = b.CreateVectorOfStructs(probes);
    auto ev = b.CreateVectorOfStructs(edges);
    auto rv = b.CreateVectorOfStructs(rooms);
    return schema::finish(b, fb::CreateAcoustics(b, pv, ev, rv));
}

std::uint64_t acoustics_section_bound(const Acoustics& a) {
    using namespace schema;
    return kBufferOverhead + table_bound(3) + vector_bound(a.probes.size(), 20) +
           vector_bound(a.edges.size(), 12) + vector_bound(a.rooms.size(), 20);
}

}  // namespace zemt::codecs
