// The bytes that identify the running program: its executable's file first,
// whole, then its shared libraries by name and build id, the same on every call.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_identity.hpp"
#include "platform/file.hpp"

TEST(CodeIdentity, StartsWithTheExecutableAndNamesTheLibraries) {
    std::vector<std::byte> fed;
    const auto take = [&](std::span<const std::byte> b) {
        fed.insert(fed.end(), b.begin(), b.end());
    };
    ASSERT_TRUE(platform::read_code_identity(take));
    const auto exe = platform::read_file("/proc/self/exe", std::uint64_t{1} << 32);
    ASSERT_TRUE(exe);
    ASSERT_GT(fed.size(), exe->size());
    EXPECT_TRUE(std::equal(exe->begin(), exe->end(), fed.begin())) << "the executable's bytes come first, whole";

    // The C library is loaded in every program and named after the executable.
    const std::string rest(reinterpret_cast<const char*>(fed.data() + exe->size()), fed.size() - exe->size());
    EXPECT_NE(rest.find("libc.so"), std::string::npos);

    std::vector<std::byte> again;
    ASSERT_TRUE(platform::read_code_identity([&](std::span<const std::byte> b) { again.insert(again.end(), b.begin(), b.end()); }));
    EXPECT_TRUE(again == fed);
}
