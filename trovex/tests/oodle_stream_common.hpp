#pragma once
// Helpers of the stream tests: running a stream, splitting display texts and
// comparing error chains link by link.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trovex/stream.hpp"
#include "trovex/tests/oodle_encoders.hpp"

namespace trovex::testing {

using testenc::Bytes;

inline Result<uint64_t> run_stream(const Bytes& stream, Bytes& out) {
    StreamDecoder d = new_stream_decoder();
    return decompress_stream(d, stream, out);
}
inline Result<uint64_t> run_stream(const Bytes& stream, size_t out_size) {
    Bytes out(out_size, 0);
    return run_stream(stream, out);
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// One link of an error chain: "" stands for an absent message or context.
struct Link {
    std::string message;
    std::string context;
};

inline void expect_chain(const TrovexError& e, const std::vector<Link>& links) {
    std::vector<const TrovexError*> got;
    for (const TrovexError* x = &e; x; x = x->source()) got.push_back(x);
    ASSERT_EQ(got.size(), links.size()) << e.display();
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(got[i]->message().value_or(""), links[i].message) << "link " << i << "\n" << e.display();
        EXPECT_EQ(got[i]->context().value_or(""), links[i].context) << "link " << i << "\n" << e.display();
        EXPECT_EQ(got[i]->message().has_value(), !links[i].message.empty()) << "link " << i;
        EXPECT_EQ(got[i]->context().has_value(), !links[i].context.empty()) << "link " << i;
    }
    EXPECT_FALSE(e.is_fault());
}

// Round-trip data by kind: 0 random, 1 skewed over 12 values, 2 text-like.
inline Bytes lz_test_data(size_t n, int kind, uint32_t seed) {
    switch (kind) {
        case 0: return testenc::random_bytes(n, seed);
        case 1: return testenc::skewed(n, seed, 12);
        default: return testenc::text_like(n, seed);
    }
}

// Decodes `stream` into data.size() bytes and expects exactly `data`.
inline void expect_stream_decodes_to(const Bytes& stream, const Bytes& data) {
    Bytes out(data.size(), 0xEE);
    auto r = run_stream(stream, out);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, data.size());
    EXPECT_TRUE(out == data) << "size " << data.size();
}

// A seed of fuzz_oodle_stream: three bytes naming the output length, then a
// stream of `size` output bytes.
struct StreamSeed {
    std::string name;
    Bytes prefix;
    size_t size;
    Bytes stream;
};

// Each seed must decode. With ZEMT_OODLE_SEED_DIR set the seeds are written
// there, those under 40000 bytes also for the seek walk and the parallel
// decode (the top two bits of the first byte).
inline void check_stream_seeds(const std::vector<StreamSeed>& seeds) {
    const char* dir = std::getenv("ZEMT_OODLE_SEED_DIR");
    for (const StreamSeed& s : seeds) {
        SCOPED_TRACE(s.name);
        Bytes out(s.size);
        auto r = run_stream(s.stream, out);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        if (!dir) continue;
        for (uint8_t entry : {0, 2, 3}) {
            if (entry && s.stream.size() > 40000) continue;
            Bytes file = s.prefix;
            file[0] = uint8_t(file[0] | entry << 6);
            file.insert(file.end(), s.stream.begin(), s.stream.end());
            const std::string name = s.name + (entry == 2 ? "_walk" : entry == 3 ? "_parallel" : "");
            FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
}

// A Kraken block (restart set) of 32 output bytes whose offset unpacker meets
// a length code of more than 12 leading zero bits: an internal fault.
inline Bytes kraken_fault_stream() {
    Bytes payload = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 0x00, 0x00, 0x80, 0x00,
                     0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x40};
    const uint32_t h = 0x800000u | 1u << 19 | uint32_t(payload.size());
    Bytes q = {uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    q.insert(q.end(), payload.begin(), payload.end());
    const uint32_t v = uint32_t(q.size() - 1);
    Bytes s = {0x8C, 0x06, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    s.insert(s.end(), q.begin(), q.end());
    return s;
}

}  // namespace trovex::testing
