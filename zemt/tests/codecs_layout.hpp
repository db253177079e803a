#pragma once
// Reads a finished section buffer back as the builder laid it out: every
// table, vector and string reached from the root with its path and position,
// and the position of every field each table holds. The builder writes back
// to front, so the object created first lies farthest from the buffer's
// start and, inside a table, the field added first lies farthest from the
// table's start.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt/tests/codecs_schema.hpp"

namespace zemt::codecstest {

struct LaidOut {
    std::string path;  // "." for the root, then field names, [i] for elements
    std::size_t pos;   // a table's first byte, a vector's or string's length word
};

struct FieldAt {
    std::string name;
    std::size_t id;
    unsigned size_class;
    std::size_t pos;
};

struct TableAt {
    std::string path;
    std::string type;
    std::vector<FieldAt> fields;
};

struct Layout {
    std::vector<LaidOut> objects;
    std::vector<TableAt> tables;

    // The paths in the order the builder created their objects.
    std::vector<std::string> creation_order() const {
        std::vector<LaidOut> o = objects;
        std::sort(o.begin(), o.end(), [](const LaidOut& a, const LaidOut& b) {
            return a.pos != b.pos ? a.pos > b.pos : a.path < b.path;
        });
        std::vector<std::string> out;
        for (const LaidOut& x : o) out.push_back(x.path);
        return out;
    }
    const TableAt* table(const std::string& path) const {
        for (const TableAt& t : tables)
            if (t.path == path) return &t;
        return nullptr;
    }
    // The fields of the table at `path` in the order they were added.
    std::vector<std::string> added_order(const std::string& path) const {
        std::vector<std::string> out;
        const TableAt* t = table(path);
        if (!t) return out;
        std::vector<FieldAt> f = t->fields;
        std::sort(f.begin(), f.end(), [](const FieldAt& a, const FieldAt& b) { return a.pos > b.pos; });
        for (const FieldAt& x : f) out.push_back(x.name);
        return out;
    }
};

namespace detail {

template <typename T>
T read_at(std::span<const std::byte> b, std::size_t at) {
    T v{};
    if (at + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + at, sizeof(T));
    else ADD_FAILURE() << "read past the buffer at " << at;
    return v;
}

inline std::string join(const std::string& path, const std::string& name) {
    return path == "." ? name : path + "." + name;
}

struct Walker {
    std::span<const std::byte> buf;
    Layout out;

    std::size_t follow(std::size_t at) { return at + read_at<std::uint32_t>(buf, at); }

    void table(std::size_t pos, const flatbuffers::StructDef& def, const std::string& path) {
        out.objects.push_back({path, pos});
        TableAt t{path, def.name, {}};
        const std::size_t vt = pos - static_cast<std::size_t>(read_at<std::int32_t>(buf, pos));
        const std::uint16_t vt_size = read_at<std::uint16_t>(buf, vt);
        std::vector<std::size_t> at(def.fields.vec.size(), 0);
        for (std::size_t id = 0; id < def.fields.vec.size(); ++id) {
            const flatbuffers::FieldDef& f = *def.fields.vec[id];
            if (f.value.offset + 2u > vt_size) continue;
            const std::uint16_t fo = read_at<std::uint16_t>(buf, vt + f.value.offset);
            if (fo == 0) continue;
            at[id] = pos + fo;
            t.fields.push_back({f.name, id, builder_size_class(f.value.type), pos + fo});
        }
        out.tables.push_back(t);
        using flatbuffers::BaseType;
        for (std::size_t id = 0; id < def.fields.vec.size(); ++id) {
            if (!at[id]) continue;
            const flatbuffers::FieldDef& f = *def.fields.vec[id];
            const flatbuffers::Type& ty = f.value.type;
            const std::string p = join(path, f.name);
            switch (ty.base_type) {
                case BaseType::BASE_TYPE_STRING: out.objects.push_back({p, follow(at[id])}); break;
                case BaseType::BASE_TYPE_STRUCT:
                    if (!ty.struct_def->fixed) table(follow(at[id]), *ty.struct_def, p);
                    break;
                case BaseType::BASE_TYPE_UNION: {
                    // The type byte is the field just before the value.
                    const std::uint8_t type = id > 0 && at[id - 1] ? read_at<std::uint8_t>(buf, at[id - 1]) : 0;
                    const flatbuffers::EnumVal* v = ty.enum_def->ReverseLookup(type, false);
                    if (!v || !v->union_type.struct_def) {
                        ADD_FAILURE() << p << ": union type " << int(type);
                        break;
                    }
                    table(follow(at[id]), *v->union_type.struct_def, p);
                    break;
                }
                case BaseType::BASE_TYPE_VECTOR: {
                    const std::size_t v = follow(at[id]);
                    out.objects.push_back({p, v});
                    const std::uint32_t n = read_at<std::uint32_t>(buf, v);
                    const bool tables = ty.element == BaseType::BASE_TYPE_STRUCT && !ty.struct_def->fixed;
                    const bool strings = ty.element == BaseType::BASE_TYPE_STRING;
                    for (std::uint32_t i = 0; (tables || strings) && i < n; ++i) {
                        const std::size_t e = v + 4 + 4 * std::size_t(i);
                        const std::string ep = p + "[" + std::to_string(i) + "]";
                        if (tables) table(follow(e), *ty.struct_def, ep);
                        else out.objects.push_back({ep, follow(e)});
                    }
                    break;
                }
                default: break;
            }
        }
    }
};

}  // namespace detail

// The layout of a buffer that has passed its section's verification.
inline Layout lay_out(std::span<const std::byte> buf, const std::string& root_table) {
    detail::Walker w{buf, {}};
    const flatbuffers::StructDef* def = schema_table(root_table);
    if (!def) {
        ADD_FAILURE() << "no table " << root_table;
        return {};
    }
    w.table(detail::read_at<std::uint32_t>(buf, 0), *def, ".");
    return w.out;
}

// Every table's fields were added as the generated builders add them: by size
// class (8-byte scalars, then 4-byte items, that is 4-byte scalars, offsets
// and inline structs, then 2-byte and 1-byte scalars), each class from the
// highest id down; the first added lies farthest from the table's start.
inline void expect_builder_field_order(const Layout& l) {
    for (const TableAt& t : l.tables) {
        std::vector<FieldAt> by_pos = t.fields, by_rule = t.fields;
        std::sort(by_pos.begin(), by_pos.end(), [](const FieldAt& a, const FieldAt& b) { return a.pos > b.pos; });
        std::sort(by_rule.begin(), by_rule.end(), [](const FieldAt& a, const FieldAt& b) {
            return a.size_class != b.size_class ? a.size_class > b.size_class : a.id > b.id;
        });
        std::vector<std::string> got, want;
        for (const FieldAt& f : by_pos) got.push_back(f.name);
        for (const FieldAt& f : by_rule) want.push_back(f.name);
        EXPECT_EQ(got, want) << t.type << " at " << t.path;
    }
}

}  // namespace zemt::codecstest
