// The internal-fault helper: the thrown text, the recorded place, clearing.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/fault.hpp"

namespace {

TEST(Fault, ThrowsTheTextAndRecordsWhereItWasRaised) {
    platform::clear_last_fault();
    EXPECT_FALSE(platform::last_fault_text().has_value());
    int line = 0;
    try {
        line = __LINE__ + 1;
        platform::fault("a level cannot hold more than 4294967295 vertices");
        FAIL() << "fault returned";
    } catch (const platform::Fault& f) {
        EXPECT_STREQ(f.what(), "a level cannot hold more than 4294967295 vertices");
        EXPECT_EQ(f.text(), "a level cannot hold more than 4294967295 vertices");
    }
    const auto text = platform::last_fault_text();
    ASSERT_TRUE(text.has_value());
    const std::string want_tail = "assemble_fault_test.cpp:" + std::to_string(line);
    EXPECT_TRUE(text->starts_with("a level cannot hold more than 4294967295 vertices at ")) << *text;
    EXPECT_TRUE(text->ends_with(want_tail)) << *text;
}

TEST(Fault, IsAStdExceptionAndTheLastOneWins) {
    platform::clear_last_fault();
    auto raise = [](const char* t) {
        try {
            platform::fault(t);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("not thrown");
    };
    EXPECT_EQ(raise("first"), "first");
    // A fault on another thread is seen by the thread that reports it.
    std::string on_thread;
    std::thread t([&] { on_thread = raise("second"); });
    t.join();
    EXPECT_EQ(on_thread, "second");
    const auto text = platform::last_fault_text();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("second at ")) << *text;
    platform::clear_last_fault();
    EXPECT_FALSE(platform::last_fault_text().has_value());
}

}  // namespace
