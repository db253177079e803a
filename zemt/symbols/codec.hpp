#pragma once
// The FlatBuffers side of the symbols: table descriptions for the verifier and
// the per-table conversions the decoder and encoder are made of.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "zemt/schema/verify.hpp"
#include "zemt/symbols/symbols.hpp"
#include "zemt/symbols/symbols_generated.h"

namespace zemt::symbols {

// The verifier's description of the root table (and, through it, of every table).
const schema::TableDesc& symbols_table_desc();

// (name, count) of a verified NameCount; absent fields read as "" and 0.
std::pair<std::string, std::uint32_t> next_name_count(const fb::NameCount& t);
// (name, names in stored order) of a verified NamedStringList.
std::pair<std::string, std::vector<std::string>> next_named_string_list(const fb::NamedStringList& t);
// One material of a verified SymbolMaterial table.
SymbolMaterial next_symbol_material(const fb::SymbolMaterial& t);

using StringVectorOffset = flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>>;

// A vector of NameCount tables in name order.
flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::NameCount>>> encode_name_counts(
    flatbuffers::FlatBufferBuilder& b, const std::map<std::string, std::uint32_t>& counts);
// A vector of strings in list order, empty texts included.
StringVectorOffset encode_string_list(flatbuffers::FlatBufferBuilder& b, const std::vector<std::string>& texts);

}  // namespace zemt::symbols
