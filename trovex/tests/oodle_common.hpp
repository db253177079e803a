#pragma once
// Shared helpers of the decoder tests: a buffer set over owned storage and
// error matchers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trovex/decoder/entropy.hpp"
#include "trovex/decoder/pointer.hpp"
#include "trovex/tests/oodle_encoders.hpp"

namespace trovex::testing {

// Owns the four buffers of one decode.
struct Buffers {
    std::vector<uint8_t> input, output, scratch, temp;
    DecoderBuffers b;
    explicit Buffers(std::vector<uint8_t> in, size_t out_size = 4096, size_t work = kWorkBufferSize)
        : input(std::move(in)), output(out_size, 0xEE), scratch(work, 0), temp(work, 0) {
        b.input = input;
        b.output = output;
        b.scratch = scratch;
        b.temp = temp;
        b.src_index = 11;
        b.dst_index = 22;
    }
    std::vector<uint8_t> out(size_t from, size_t n) const {
        return {output.begin() + from, output.begin() + from + n};
    }
};

inline constexpr const char* kIndexContext = "Source index: 11, destination index: 22";

// The innermost message of an error chain.
inline std::string root_message(const TrovexError& e) { return e.root().message().value_or(""); }

}  // namespace trovex::testing

// Expects an error result whose innermost message is `msg`.
#define EXPECT_ROOT_ERROR(result, msg)                                                   \
    do {                                                                                 \
        auto&& r_ = (result);                                                            \
        ASSERT_FALSE(r_.has_value()) << "expected the error " << (msg);                 \
        EXPECT_FALSE(r_.error().is_fault()) << r_.error().to_string();                  \
        EXPECT_EQ(::trovex::testing::root_message(r_.error()), (msg)) << r_.error().to_string(); \
    } while (0)
// Expects an internal fault, optionally with its message.
#define EXPECT_FAULT(result, msg)                                                        \
    do {                                                                                 \
        auto&& r_ = (result);                                                            \
        ASSERT_FALSE(r_.has_value()) << "expected a fault";                             \
        EXPECT_TRUE(r_.error().is_fault()) << r_.error().to_string();                   \
        if (std::string(msg) != "") {                                                    \
            EXPECT_EQ(r_.error().message().value_or(""), (msg));                        \
        }                                                                                \
    } while (0)
