#include <string>

#include <gtest/gtest.h>

#include "platform/buffered_writer.hpp"
#include "platform/file.hpp"
#include "platform/testing.hpp"

using namespace platform;
using platform::testutil::as_bytes;
using platform::testutil::TempDir;

namespace {

std::string contents(const fs::path& p) {
    auto bytes = read_file(p, 1 << 20);
    EXPECT_TRUE(bytes) << bytes.error().to_string();
    if (!bytes) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

TEST(BufferedWriter, HoldsSmallPiecesAndWritesLargeOnesInOrder) {
    TempDir dir;
    const fs::path p = dir / "out";
    auto f = File::open(p, Access::Truncate);
    ASSERT_TRUE(f) << f.error().to_string();
    ASSERT_TRUE(f->write_all_at(0, as_bytes("HEAD")));

    BufferedWriter w(4, 8);
    ASSERT_TRUE(w.write(*f, as_bytes("abc")));
    ASSERT_TRUE(w.write(*f, as_bytes("de")));
    EXPECT_EQ(contents(p), "HEAD") << "pieces that fit stay in the buffer";
    EXPECT_EQ(w.offset(), 9u);

    // Overflowing the buffer writes what is held first, then keeps the new piece.
    ASSERT_TRUE(w.write(*f, as_bytes("fghi")));
    EXPECT_EQ(contents(p), "HEADabcde");
    // A piece as large as the buffer goes straight after what is held.
    ASSERT_TRUE(w.write(*f, as_bytes("0123456789")));
    EXPECT_EQ(contents(p), "HEADabcdefghi0123456789");
    EXPECT_TRUE(w.empty());

    ASSERT_TRUE(w.write(*f, as_bytes("z")));
    ASSERT_TRUE(w.flush(*f));
    ASSERT_TRUE(w.flush(*f));
    EXPECT_EQ(contents(p), "HEADabcdefghi0123456789z");
    EXPECT_EQ(w.offset(), 24u);
}

TEST(BufferedWriter, WriteFailureIsReturned) {
    TempDir dir;
    const fs::path p = dir / "ro";
    ASSERT_TRUE(write_file_atomic(p, as_bytes("x")));
    auto f = File::open(p, Access::Read);
    ASSERT_TRUE(f) << f.error().to_string();

    BufferedWriter w(0, 4);
    ASSERT_TRUE(w.write(*f, as_bytes("ab")));
    const Status held = w.flush(*f);
    ASSERT_FALSE(held);
    EXPECT_NE(held.error().to_string().find(p.string()), std::string::npos) << held.error().to_string();
    EXPECT_FALSE(w.write(*f, as_bytes("abcdef"))) << "a piece past the buffer is written at once and fails";
}
