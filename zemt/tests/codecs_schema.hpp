#pragma once
// The level schema as the FlatBuffers schema parser reads zemt/schema/level.fbs,
// for tests that compare it with the format's own field tables or that walk
// finished section buffers field by field.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <flatbuffers/idl.h>
#include <gtest/gtest.h>

namespace zemt::codecstest {

// Parsed once per test binary.
inline const flatbuffers::Parser& level_schema() {
    static const std::unique_ptr<flatbuffers::Parser> parser = [] {
        auto p = std::make_unique<flatbuffers::Parser>();
        std::ifstream in(std::string(ZEMT_SOURCE_DIR) + "/zemt/schema/level.fbs");
        std::stringstream text;
        text << in.rdbuf();
        if (!p->Parse(text.str().c_str())) ADD_FAILURE() << "level.fbs: " << p->error_;
        return p;
    }();
    return *parser;
}

inline const flatbuffers::StructDef* schema_table(const std::string& name) {
    return level_schema().LookupStruct("zemt.fb." + name);
}

// A scalar's width as the generated builders sort fields: 8, 4, 2 or 1 bytes;
// offsets (strings, vectors, tables, union values) and inline structs count 4.
inline unsigned builder_size_class(const flatbuffers::Type& t) {
    using flatbuffers::BaseType;
    switch (t.base_type) {
        case BaseType::BASE_TYPE_LONG:
        case BaseType::BASE_TYPE_ULONG:
        case BaseType::BASE_TYPE_DOUBLE: return 8;
        case BaseType::BASE_TYPE_SHORT:
        case BaseType::BASE_TYPE_USHORT: return 2;
        case BaseType::BASE_TYPE_UTYPE:
        case BaseType::BASE_TYPE_BOOL:
        case BaseType::BASE_TYPE_CHAR:
        case BaseType::BASE_TYPE_UCHAR: return 1;
        default: return 4;
    }
}

}  // namespace zemt::codecstest
