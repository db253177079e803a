// Reads arbitrary bytes as a worker's request line, as a standard-error
// line and as a plain JSON value. A record that reads is written again: the
// text reads back to an equal record (unless the record held a non-finite
// float, which is written as null) and writes the same bytes once more.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zemt-proto/protocol.hpp"

namespace zp = zemt::proto;

namespace {

[[noreturn]] void broken(const char* what) {
    __builtin_printf("fuzz_protocol: %s\n", what);
    std::abort();
}

void request_round_trip(std::string_view text) {
    auto r = zp::read_request_json(text);
    if (!r) return;
    zp::JsonOut out;
    if (!zp::write_request_json(*r, out)) broken("a request that was read does not write");
    auto back = zp::read_request_json(out.text);
    if (out.non_finite == 0) {
        if (!back) broken("a written request does not read");
        if (!(*back == *r)) broken("a request reads back different");
    }
    if (back) {
        zp::JsonOut again;
        if (!zp::write_request_json(*back, again) || again.text != out.text) broken("a request writes other bytes");
    }
    // The tree form never fails where the text form did not.
    if (!zp::request_to_value(*r)) broken("the tree of a written request fails");
}

void wire_round_trip(std::string_view text) {
    auto w = zp::read_wire_json(text);
    if (!w) return;
    zp::JsonOut out;
    zp::write_wire_json(*w, out);
    auto back = zp::read_wire_json(out.text);
    if (out.non_finite == 0) {
        if (!back) broken("a written message does not read");
        if (!(*back == *w)) broken("a message reads back different");
    }
    if (back && zp::write_wire_json(*back) != out.text) broken("a message writes other bytes");
}

void value_round_trip(std::string_view text) {
    auto c = zp::parse_content(text);
    if (!c) return;
    const zp::JsonValue v = zp::value_from_content(*c);
    zp::JsonOut out;
    zp::write_json_value(out, v);
    auto again = zp::parse_content(out.text);
    if (!again) broken("a written tree does not parse");
    const zp::JsonValue w = zp::value_from_content(*again);
    if (!(w == v)) broken("a tree reads back different");
    zp::JsonOut out2;
    zp::write_json_value(out2, w);
    if (out2.text != out.text) broken("a tree writes other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    request_round_trip(text);
    wire_round_trip(text);
    value_round_trip(text);
    return 0;
}
