#pragma once
// Verification of level-schema buffers, before anything is read from them.
//
// Every section payload is one FlatBuffers buffer that comes from a file, so
// it is hostile input. A decoder verifies the whole buffer against its root
// table first and converts nothing from a buffer that fails; after that, the
// generated accessors of "zemt/schema/level_generated.h" may be used without
// further checks (they still need the codec's own value checks).
//
// How a codec describes its tables
// --------------------------------
// A table is described once, as a constexpr list of its fields in field-id
// order, each with its trace name (the schema's field name), its vtable slot
// (4 + 2 x id) and its kind. Sub-tables point at their own descriptions, so
// describe the leaves first:
//
//     inline constexpr schema::FieldDesc kKeyValueFields[] = {
//         schema::string_field("key", 4),
//         schema::string_field("value", 6),
//     };
//     inline constexpr schema::TableDesc kKeyValue{"KeyValue", kKeyValueFields};
//
//     inline constexpr schema::FieldDesc kEntityFields[] = {
//         schema::string_field("classname", 4),
//         schema::table_vector_field("keys", 6, kKeyValue),
//     };
//     inline constexpr schema::TableDesc kEntity{"Entity", kEntityFields};
//
// Field makers: u8_field (also bool and 1-byte enumerations), u16_field,
// u32_field, i32_field, f32_field, u64_field; struct_field(name, slot, size)
// and the shorthands vec2_field, vec3_field, quat_field, aabb_field;
// string_field; table_field(name, slot, desc); scalar vectors u8_vector_field,
// u16_vector_field, u32_vector_field, f32_vector_field; struct vectors
// struct_vector_field(name, slot, element size) and vec3_vector_field;
// string_vector_field; table_vector_field(name, slot, desc); and unions:
//
//     inline constexpr schema::UnionVariantDesc kDoorKindVariants[] = {
//         {1, "DoorKind::Slide", &kSlide},
//         {2, "DoorKind::Swing", &kSwing},
//     };
//     inline constexpr schema::UnionDesc kDoorKind{kDoorKindVariants};
//     ... schema::union_field("kind_type", "kind", 6, kDoorKind) ...
//
// union_field takes the slot of the `_type` byte; the value sits in the next
// slot. A type byte that names no described variant passes (the converter
// refuses it with its own message).
//
// Descriptions of the tables shared by several sections (Image, KeyValue,
// MapOrigin, Hull, Mesh) are in "zemt/schema/tables.hpp"; use those.
//
// How a codec verifies
// --------------------
//     ZEMT_TRY_VOID(schema::verify_buffer(bytes, kEntities));
//     const auto* root = flatbuffers::GetRoot<fb::Entities>(bytes.data());
//
// verify_buffer applies the limits every section reader uses, computed from
// the buffer length L: tables nest at most 64 deep, at most L / 4 + 1024 tables
// are visited, the apparent size (every byte range examined, counted once per
// reference) reaches at most max(2 L, 65536), and every string needs its
// terminating zero. Pass a VerifyOptions to change them for one buffer.
//
// A failure is a platform::Error whose message is the fault line, then one
// line per enclosing vector element, table field or union variant from the
// inside out, each ending in a line feed, then a final line feed:
//
//     String in range [40, 43) is missing its null terminator.
//     \twhile verifying table field `value` at position 28
//     \twhile verifying vector element 0 at position 20
//     \twhile verifying table field `keys` at position 12
//     ...
//
// Positions are byte offsets from the start of the buffer. The limit faults
// ("Too many tables.", "Apparent size too large.", "Nested table depth limit
// reached.") carry no trace and are the fault line alone.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::schema {

// ---------------------------------------------------------------------------
// Descriptions

enum class Scalar : std::uint8_t { U8, I8, U16, I16, U32, I32, F32, U64, I64, F64 };

constexpr std::size_t scalar_size(Scalar s) {
    switch (s) {
        case Scalar::U8:
        case Scalar::I8: return 1;
        case Scalar::U16:
        case Scalar::I16: return 2;
        case Scalar::U32:
        case Scalar::I32:
        case Scalar::F32: return 4;
        case Scalar::U64:
        case Scalar::I64:
        case Scalar::F64: return 8;
    }
    return 1;
}

// The type name a misaligned scalar of this kind is reported with.
std::string_view scalar_name(Scalar s);

enum class FieldKind : std::uint8_t {
    Scalar,        // an inline scalar, aligned to its width
    Struct,        // an inline struct of `size` bytes, no alignment required
    String,        // offset to a string
    Table,         // offset to a `table`
    ScalarVector,  // offset to a vector of `scalar`
    StructVector,  // offset to a vector of structs of `size` bytes
    StringVector,  // offset to a vector of strings
    TableVector,   // offset to a vector of `table`
    Union,         // `_type` byte at `slot`, value offset at `slot + 2`
};

struct TableDesc;
struct UnionDesc;

struct FieldDesc {
    std::string_view name;  // trace name (for a union: the `_type` field)
    std::uint16_t slot = 4;
    FieldKind kind = FieldKind::Scalar;
    Scalar scalar = Scalar::U8;
    std::uint32_t size = 0;
    const TableDesc* table = nullptr;
    const UnionDesc* union_desc = nullptr;
    std::string_view value_name;  // union value field
};

struct TableDesc {
    std::string_view name;
    std::span<const FieldDesc> fields;
};

struct UnionVariantDesc {
    std::uint8_t type = 0;
    std::string_view name;  // "Union::Variant", as traces show it
    const TableDesc* table = nullptr;
};

struct UnionDesc {
    std::span<const UnionVariantDesc> variants;
};

constexpr FieldDesc scalar_field(std::string_view name, std::uint16_t slot, Scalar s) {
    return FieldDesc{name, slot, FieldKind::Scalar, s};
}
constexpr FieldDesc u8_field(std::string_view name, std::uint16_t slot) {
    return scalar_field(name, slot, Scalar::U8);
}
constexpr FieldDesc bool_field(std::string_view name, std::uint16_t slot) {
    return scalar_field(name, slot, Scalar::U8);
}
constexpr FieldDesc u16_field(std::string_view name, std::uint16_t slot) {
    return scalar_field(name, slot, Scalar::U16);
}
constexpr FieldDesc u32_field(std::string_view name, std::uint16_t slot) {
    return scalar_field(name, slot, Scalar::U32);
}
constexpr FieldDesc i32_field(std::string_view name, std::uint16_t slot) {
    return scalar_field(name, slot, Scalar::I32);
}
constexpr FieldDesc f32_field(std::string_view name, std::uint16_t slot) {
    return scalar_field(name, slot, Scalar::F32);
}
constexpr FieldDesc u64_field(std::string_view name, std::uint16_t slot) {
    return scalar_field(name, slot, Scalar::U64);
}
constexpr FieldDesc struct_field(std::string_view name, std::uint16_t slot, std::uint32_t size) {
    return FieldDesc{name, slot, FieldKind::Struct, Scalar::U8, size};
}
constexpr FieldDesc vec2_field(std::string_view name, std::uint16_t slot) {
    return struct_field(name, slot, 8);
}
constexpr FieldDesc vec3_field(std::string_view name, std::uint16_t slot) {
    return struct_field(name, slot, 12);
}
constexpr FieldDesc quat_field(std::string_view name, std::uint16_t slot) {
    return struct_field(name, slot, 16);
}
constexpr FieldDesc aabb_field(std::string_view name, std::uint16_t slot) {
    return struct_field(name, slot, 24);
}
constexpr FieldDesc string_field(std::string_view name, std::uint16_t slot) {
    return FieldDesc{name, slot, FieldKind::String};
}
constexpr FieldDesc table_field(std::string_view name, std::uint16_t slot, const TableDesc& t) {
    return FieldDesc{name, slot, FieldKind::Table, Scalar::U8, 0, &t};
}
constexpr FieldDesc scalar_vector_field(std::string_view name, std::uint16_t slot, Scalar s) {
    return FieldDesc{name, slot, FieldKind::ScalarVector, s};
}
constexpr FieldDesc u8_vector_field(std::string_view name, std::uint16_t slot) {
    return scalar_vector_field(name, slot, Scalar::U8);
}
constexpr FieldDesc u16_vector_field(std::string_view name, std::uint16_t slot) {
    return scalar_vector_field(name, slot, Scalar::U16);
}
constexpr FieldDesc u32_vector_field(std::string_view name, std::uint16_t slot) {
    return scalar_vector_field(name, slot, Scalar::U32);
}
constexpr FieldDesc f32_vector_field(std::string_view name, std::uint16_t slot) {
    return scalar_vector_field(name, slot, Scalar::F32);
}
constexpr FieldDesc struct_vector_field(std::string_view name, std::uint16_t slot,
                                        std::uint32_t element_size) {
    return FieldDesc{name, slot, FieldKind::StructVector, Scalar::U8, element_size};
}
constexpr FieldDesc vec3_vector_field(std::string_view name, std::uint16_t slot) {
    return struct_vector_field(name, slot, 12);
}
constexpr FieldDesc string_vector_field(std::string_view name, std::uint16_t slot) {
    return FieldDesc{name, slot, FieldKind::StringVector};
}
constexpr FieldDesc table_vector_field(std::string_view name, std::uint16_t slot,
                                       const TableDesc& t) {
    return FieldDesc{name, slot, FieldKind::TableVector, Scalar::U8, 0, &t};
}
constexpr FieldDesc union_field(std::string_view type_name, std::string_view value_name,
                                std::uint16_t type_slot, const UnionDesc& u) {
    return FieldDesc{type_name, type_slot, FieldKind::Union, Scalar::U8, 0, nullptr, &u, value_name};
}

// ---------------------------------------------------------------------------
// Limits and faults

struct VerifyOptions {
    std::size_t max_depth = 64;
    std::size_t max_tables = 1024;
    std::size_t max_apparent_size = 65536;
    bool ignore_missing_null_terminator = false;

    // The limits of every level-format reader for a buffer of `length` bytes.
    static VerifyOptions for_length(std::size_t length);
};

enum class FaultKind : std::uint8_t {
    InconsistentUnion,
    Utf8Error,
    MissingNullTerminator,
    Unaligned,
    RangeOutOfBounds,
    SignedOffsetOutOfBounds,
    TooManyTables,
    ApparentSizeTooLarge,
    DepthLimitReached,
};

struct TraceEntry {
    enum class Kind : std::uint8_t { VectorElement, TableField, UnionVariant };
    Kind kind = Kind::TableField;
    std::string_view name;  // field or variant name
    std::size_t index = 0;  // vector element index
    std::size_t position = 0;
    bool operator==(const TraceEntry&) const = default;
};

struct Fault {
    FaultKind kind = FaultKind::RangeOutOfBounds;
    std::size_t start = 0;     // range faults, Utf8Error, MissingNullTerminator
    std::size_t end = 0;
    std::size_t position = 0;  // Unaligned, SignedOffsetOutOfBounds
    std::int64_t soffset = 0;  // SignedOffsetOutOfBounds
    std::string_view type_name;   // Unaligned: "u32"...; InconsistentUnion: the `_type` field
    std::string_view value_name;  // InconsistentUnion: the value field
    std::string utf8;             // Utf8Error: the decoder's description
    std::vector<TraceEntry> trace;  // innermost first

    // The fault line, the trace lines and the final line feed.
    std::string text() const;
};

// ---------------------------------------------------------------------------
// Verifying

// Verifies `buffer` against its root table with the level-format limits for
// its length. Returns the fault as an error whose message is Fault::text().
platform::Status verify_buffer(std::span<const std::byte> buffer, const TableDesc& root);
platform::Status verify_buffer(std::span<const std::byte> buffer, const TableDesc& root,
                               const VerifyOptions& options);

// As verify_buffer, returning the structured fault (for tests and tools).
// Returns true when the buffer is sound.
bool verify_buffer_fault(std::span<const std::byte> buffer, const TableDesc& root,
                         const VerifyOptions& options, Fault& fault);

// Checks a UTF-8 byte string; returns an empty string when it is valid, else
// the description of the first fault ("invalid utf-8 sequence of 1 bytes from
// index 3", "incomplete utf-8 byte sequence from index 5").
std::string utf8_fault(std::span<const std::uint8_t> bytes);

}  // namespace zemt::schema
