#include "zemt/schema/verify.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace zemt::schema {

std::string_view scalar_name(Scalar s) {
    switch (s) {
        case Scalar::U8: return "u8";
        case Scalar::I8: return "i8";
        case Scalar::U16: return "u16";
        case Scalar::I16: return "i16";
        case Scalar::U32: return "u32";
        case Scalar::I32: return "i32";
        case Scalar::F32: return "f32";
        case Scalar::U64: return "u64";
        case Scalar::I64: return "i64";
        case Scalar::F64: return "f64";
    }
    return "u8";
}

VerifyOptions VerifyOptions::for_length(std::size_t length) {
    VerifyOptions o;
    o.max_depth = 64;
    o.max_tables = length / 4 + 1024;
    std::size_t twice = length > std::numeric_limits<std::size_t>::max() / 2
                            ? std::numeric_limits<std::size_t>::max()
                            : 2 * length;
    o.max_apparent_size = std::max<std::size_t>(twice, 65536);
    o.ignore_missing_null_terminator = false;
    return o;
}

std::string utf8_fault(std::span<const std::uint8_t> v) {
    // Well-formed UTF-8 as the Unicode standard defines it; a fault reports the
    // index where the valid prefix ends and the length of the maximal invalid
    // subpart there, or an incomplete sequence at the end of the bytes.
    const std::size_t n = v.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t first = v[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        auto invalid = [&](std::size_t len) {
            return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, i);
        };
        auto incomplete = [&] {
            return fmt::format("incomplete utf-8 byte sequence from index {}", i);
        };
        auto cont = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
        std::size_t width = 0;
        if (first >= 0xC2 && first <= 0xDF) {
            width = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            width = 3;
        } else if (first >= 0xF0 && first <= 0xF4) {
            width = 4;
        } else {
            return invalid(1);
        }
        if (i + 1 >= n) return incomplete();
        const std::uint8_t second = v[i + 1];
        if (width == 2) {
            if (!cont(second)) return invalid(1);
            i += 2;
            continue;
        }
        bool second_ok = false;
        if (width == 3) {
            second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                        (first >= 0xE1 && first <= 0xEC && cont(second)) ||
                        (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                        (first >= 0xEE && cont(second));
        } else {
            second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                        (first >= 0xF1 && first <= 0xF3 && cont(second)) ||
                        (first == 0xF4 && second >= 0x80 && second <= 0x8F);
        }
        if (!second_ok) return invalid(1);
        if (i + 2 >= n) return incomplete();
        if (!cont(v[i + 2])) return invalid(2);
        if (width == 3) {
            i += 3;
            continue;
        }
        if (i + 3 >= n) return incomplete();
        if (!cont(v[i + 3])) return invalid(3);
        i += 4;
    }
    return {};
}

std::string Fault::text() const {
    std::string out;
    switch (kind) {
        case FaultKind::InconsistentUnion:
            out = fmt::format(
                "Exactly one of union discriminant (`{}`) and value (`{}`) are present.",
                type_name, value_name);
            break;
        case FaultKind::Utf8Error:
            out = fmt::format("Utf8 error for string in {}..{}: {}", start, end, utf8);
            break;
        case FaultKind::MissingNullTerminator:
            out = fmt::format("String in range [{}, {}) is missing its null terminator.", start,
                              end);
            break;
        case FaultKind::Unaligned:
            out = fmt::format("Type `{}` at position {} is unaligned.", type_name, position);
            break;
        case FaultKind::RangeOutOfBounds:
            out = fmt::format("Range [{}, {}) is out of bounds.", start, end);
            break;
        case FaultKind::SignedOffsetOutOfBounds:
            out = fmt::format(
                "Signed offset at position {} has value {} which points out of bounds.", position,
                soffset);
            break;
        case FaultKind::TooManyTables: return "Too many tables.\n";
        case FaultKind::ApparentSizeTooLarge: return "Apparent size too large.\n";
        case FaultKind::DepthLimitReached: return "Nested table depth limit reached.\n";
    }
    out += '\n';
    for (const TraceEntry& e : trace) {
        switch (e.kind) {
            case TraceEntry::Kind::VectorElement:
                out += fmt::format("\twhile verifying vector element {} at position {}\n", e.index,
                                   e.position);
                break;
            case TraceEntry::Kind::TableField:
                out += fmt::format("\twhile verifying table field `{}` at position {}\n", e.name,
                                   e.position);
                break;
            case TraceEntry::Kind::UnionVariant:
                out += fmt::format("\t while verifying union variant `{}` at position {}\n",
                                   e.name, e.position);
                break;
        }
    }
    out += '\n';
    return out;
}

namespace {

constexpr std::size_t sat_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                           : a + b;
}
constexpr std::size_t sat_mul(std::size_t a, std::size_t b) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) {
        return std::numeric_limits<std::size_t>::max();
    }
    return a * b;
}

bool traceable(FaultKind k) {
    return k != FaultKind::TooManyTables && k != FaultKind::ApparentSizeTooLarge &&
           k != FaultKind::DepthLimitReached;
}

class Engine {
public:
    Engine(std::span<const std::byte> buffer, const VerifyOptions& options, Fault& fault)
        : buf_(reinterpret_cast<const std::uint8_t*>(buffer.data())),
          len_(buffer.size()),
          opts_(options),
          fault_(fault) {}

    bool root(const TableDesc& desc) {
        std::size_t table = 0;
        return offset_at(0, table) && table_at(table, desc);
    }

private:
    // -- primitive checks -------------------------------------------------

    bool range(std::size_t pos, std::size_t size) {
        const std::size_t end = sat_add(pos, size);
        if (end > len_) {
            fault_.kind = FaultKind::RangeOutOfBounds;
            fault_.start = pos;
            fault_.end = end;
            return false;
        }
        apparent_ = sat_add(apparent_, size);
        if (apparent_ > opts_.max_apparent_size) {
            fault_.kind = FaultKind::ApparentSizeTooLarge;
            return false;
        }
        return true;
    }

    bool aligned(std::size_t pos, Scalar s) {
        if (pos % scalar_size(s) != 0) {
            fault_.kind = FaultKind::Unaligned;
            fault_.type_name = scalar_name(s);
            fault_.position = pos;
            return false;
        }
        return true;
    }

    bool in_buffer(std::size_t pos, Scalar s) { return aligned(pos, s) && range(pos, scalar_size(s)); }

    std::uint32_t read_u32(std::size_t pos) const {
        std::uint32_t v;
        std::memcpy(&v, buf_ + pos, 4);
        return v;
    }
    std::uint16_t read_u16(std::size_t pos) const {
        std::uint16_t v;
        std::memcpy(&v, buf_ + pos, 2);
        return v;
    }

    // Follows the u32 offset stored at `pos`.
    bool offset_at(std::size_t pos, std::size_t& target) {
        if (!in_buffer(pos, Scalar::U32)) return false;
        target = sat_add(pos, read_u32(pos));
        return true;
    }

    bool trace(bool ok, TraceEntry::Kind kind, std::string_view name, std::size_t index,
               std::size_t position) {
        if (!ok && traceable(fault_.kind)) {
            fault_.trace.push_back(TraceEntry{kind, name, index, position});
        }
        return ok;
    }
    bool trace_field(bool ok, std::string_view name, std::size_t position) {
        return trace(ok, TraceEntry::Kind::TableField, name, 0, position);
    }
    bool trace_element(bool ok, std::size_t index, std::size_t position) {
        return trace(ok, TraceEntry::Kind::VectorElement, {}, index, position);
    }

    // -- composite checks -------------------------------------------------

    // A vector's length word at `pos` and its elements; gives the start of the
    // elements and their count.
    bool vector_at(std::size_t pos, std::size_t element_size, std::size_t element_align,
                   std::size_t& start, std::size_t& count) {
        if (!in_buffer(pos, Scalar::U32)) return false;
        count = read_u32(pos);
        start = sat_add(pos, 4);
        if (element_align > 1 && start % element_align != 0) {
            fault_.kind = FaultKind::Unaligned;
            fault_.type_name = element_align == 8 ? "u64" : "u32";
            fault_.position = start;
            return false;
        }
        return range(start, sat_mul(count, element_size));
    }

    bool string_at(std::size_t pos) {
        std::size_t start = 0, count = 0;
        if (!vector_at(pos, 1, 1, start, count)) return false;
        const std::size_t end = start + count;
        std::string bad = utf8_fault({buf_ + start, count});
        if (!bad.empty()) {
            fault_.kind = FaultKind::Utf8Error;
            fault_.start = start;
            fault_.end = end;
            fault_.utf8 = std::move(bad);
            return false;
        }
        if (!opts_.ignore_missing_null_terminator && (end >= len_ || buf_[end] != 0)) {
            fault_.kind = FaultKind::MissingNullTerminator;
            fault_.start = start;
            fault_.end = end;
            return false;
        }
        return true;
    }

    bool table_at(std::size_t table, const TableDesc& desc) {
        if (++tables_ > opts_.max_tables) {
            fault_.kind = FaultKind::TooManyTables;
            return false;
        }
        if (++depth_ > opts_.max_depth) {
            fault_.kind = FaultKind::DepthLimitReached;
            return false;
        }
        if (!in_buffer(table, Scalar::I32)) return false;
        const auto soffset = static_cast<std::int32_t>(read_u32(table));
        // The vtable sits at the table's position minus the signed offset.
        const std::int64_t vt = static_cast<std::int64_t>(table) - soffset;
        if (vt < 0 || static_cast<std::uint64_t>(vt) >= len_) {
            fault_.kind = FaultKind::SignedOffsetOutOfBounds;
            fault_.soffset = soffset;
            fault_.position = table;
            return false;
        }
        const auto vtable = static_cast<std::size_t>(vt);
        if (!in_buffer(vtable, Scalar::U16)) return false;
        const std::size_t vtable_len = read_u16(vtable);
        if (!aligned(vtable + vtable_len, Scalar::U16)) return false;
        if (!range(vtable, vtable_len)) return false;
        Table t{table, vtable, vtable_len};
        for (const FieldDesc& f : desc.fields) {
            if (!field(t, f)) return false;
        }
        --depth_;
        return true;
    }

    struct Table {
        std::size_t pos;
        std::size_t vtable;
        std::size_t vtable_len;
    };

    // Where field `slot` of the table lies; `present` false when the vtable
    // does not reach the slot or holds 0 there.
    bool lookup(const Table& t, std::uint16_t slot, bool& present, std::size_t& pos) {
        present = false;
        if (slot >= t.vtable_len) return true;
        if (!in_buffer(t.vtable + slot, Scalar::U16)) return false;
        const std::uint16_t off = read_u16(t.vtable + slot);
        if (off == 0) return true;
        present = true;
        pos = sat_add(t.pos, off);
        return true;
    }

    bool field(const Table& t, const FieldDesc& f) {
        if (f.kind == FieldKind::Union) return union_field(t, f);
        bool present = false;
        std::size_t pos = 0;
        if (!lookup(t, f.slot, present, pos)) return false;
        if (!present) return true;
        return trace_field(field_value(f, pos), f.name, pos);
    }

    bool field_value(const FieldDesc& f, std::size_t pos) {
        std::size_t target = 0;
        switch (f.kind) {
            case FieldKind::Scalar: return in_buffer(pos, f.scalar);
            case FieldKind::Struct: return range(pos, f.size);
            case FieldKind::String: return offset_at(pos, target) && string_at(target);
            case FieldKind::Table: return offset_at(pos, target) && table_at(target, *f.table);
            case FieldKind::ScalarVector: {
                std::size_t start = 0, count = 0;
                const std::size_t size = scalar_size(f.scalar);
                return offset_at(pos, target) && vector_at(target, size, size, start, count);
            }
            case FieldKind::StructVector: {
                std::size_t start = 0, count = 0;
                return offset_at(pos, target) && vector_at(target, f.size, 1, start, count);
            }
            case FieldKind::StringVector:
            case FieldKind::TableVector: {
                std::size_t start = 0, count = 0;
                if (!offset_at(pos, target) || !vector_at(target, 4, 4, start, count)) return false;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t element = start + 4 * i;
                    std::size_t child = 0;
                    bool ok = offset_at(element, child);
                    if (ok) {
                        ok = f.kind == FieldKind::StringVector ? string_at(child)
                                                               : table_at(child, *f.table);
                    }
                    if (!trace_element(ok, i, element)) return false;
                }
                return true;
            }
            case FieldKind::Union: break;
        }
        return true;
    }

    bool union_field(const Table& t, const FieldDesc& f) {
        bool type_present = false, value_present = false;
        std::size_t type_pos = 0, value_pos = 0;
        if (!lookup(t, f.slot, type_present, type_pos)) return false;
        if (!lookup(t, static_cast<std::uint16_t>(f.slot + 2), value_present, value_pos)) return false;
        if (!type_present && !value_present) return true;
        if (type_present != value_present) {
            fault_.kind = FaultKind::InconsistentUnion;
            fault_.type_name = f.name;
            fault_.value_name = f.value_name;
            return false;
        }
        if (!trace_field(in_buffer(type_pos, Scalar::U8), f.name, type_pos)) return false;
        const std::uint8_t type = buf_[type_pos];
        for (const UnionVariantDesc& v : f.union_desc->variants) {
            if (v.type != type) continue;
            std::size_t target = 0;
            bool ok = offset_at(value_pos, target) && table_at(target, *v.table);
            ok = trace(ok, TraceEntry::Kind::UnionVariant, v.name, 0, value_pos);
            return trace_field(ok, f.value_name, value_pos);
        }
        return true;
    }

    const std::uint8_t* buf_;
    std::size_t len_;
    const VerifyOptions& opts_;
    Fault& fault_;
    std::size_t depth_ = 0;
    std::size_t tables_ = 0;
    std::size_t apparent_ = 0;
};

}  // namespace

bool verify_buffer_fault(std::span<const std::byte> buffer, const TableDesc& root,
                         const VerifyOptions& options, Fault& fault) {
    fault = Fault{};
    Engine engine(buffer, options, fault);
    return engine.root(root);
}

platform::Status verify_buffer(std::span<const std::byte> buffer, const TableDesc& root,
                               const VerifyOptions& options) {
    Fault fault;
    if (verify_buffer_fault(buffer, root, options, fault)) return {};
    return platform::fail(fault.text());
}

platform::Status verify_buffer(std::span<const std::byte> buffer, const TableDesc& root) {
    return verify_buffer(buffer, root, VerifyOptions::for_length(buffer.size()));
}

}  // namespace zemt::schema
