#include "zemt/schema/codec.hpp"

#include <fmt/format.h>

namespace zemt::schema {

platform::Status check_claimed_count(std::string_view what, std::size_t count,
                                     std::size_t payload_length) {
    if (count > payload_length / 4) {
        return platform::failf("{} claims {} entries in a {} B section", what, count,
                               payload_length);
    }
    return {};
}

std::string copy_string(const flatbuffers::String* s) {
    if (!s) return {};
    return std::string(s->c_str(), s->size());
}

std::vector<std::string> collect_strings(
    const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>* v) {
    std::vector<std::string> out;
    if (!v) return out;
    out.reserve(v->size());
    for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) out.push_back(copy_string(v->Get(i)));
    return out;
}

std::vector<std::uint32_t> collect_u32s(const flatbuffers::Vector<std::uint32_t>* v) {
    if (!v) return {};
    return std::vector<std::uint32_t>(v->begin(), v->end());
}

std::vector<std::uint16_t> collect_u16s(const flatbuffers::Vector<std::uint16_t>* v) {
    if (!v) return {};
    return std::vector<std::uint16_t>(v->begin(), v->end());
}

std::vector<Vec3> collect_vec3s(const flatbuffers::Vector<const fb::Vec3*>* v) {
    std::vector<Vec3> out;
    if (!v) return out;
    out.reserve(v->size());
    for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) out.push_back(from_fb(v->Get(i)));
    return out;
}

flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>>
create_strings(flatbuffers::FlatBufferBuilder& builder, const std::vector<std::string>& texts) {
    std::vector<flatbuffers::Offset<flatbuffers::String>> offsets;
    offsets.reserve(texts.size());
    for (const std::string& t : texts) offsets.push_back(builder.CreateString(t));
    return builder.CreateVector(offsets);
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace zemt::schema
