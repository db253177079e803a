// How a test ends when it cannot run here: a missing part of the install is a
// skip by hand and a failure under the test command; what this machine cannot
// do is a skip either way. Each case runs this program's child body in a
// process of its own and reads how it ended.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/testing_skip.hpp"

namespace {

constexpr const char* kChildVariable = "ZEMT_SKIP_TEST_CHILD";

TEST(TestSkip, ChildBody) {
    const char* what = std::getenv(kChildVariable);
    if (!what) ZEMT_SKIP_HERE("the body of the child process TestSkip.EachKindEndsItsTestAsTheRunAsks runs");
    if (std::string(what) == "install") ZEMT_NEEDS_INSTALL("frobnicator (package frob)");
    ZEMT_SKIP_HERE("this machine has no frobnicator port");
}

struct Ended {
    int code = -1;
    std::string out;
};

Ended run_child(const std::string& kind, const char* whole) {
    auto self = platform::current_executable();
    EXPECT_TRUE(self) << self.error().to_string();
    if (!self) return {};
    platform::SpawnOptions o;
    o.args = {"--gtest_filter=TestSkip.ChildBody"};
    o.env = {{kChildVariable, kind}, {"ZEMT_TEST_WHOLE_INSTALL", whole}};
    o.pipe_stdout = true;
    auto child = platform::spawn(*self, o);
    EXPECT_TRUE(child) << child.error().to_string();
    if (!child) return {};
    Ended e;
    std::byte buf[4096];
    for (;;) {
        auto n = child->read_stdout(buf);
        if (!n || *n == 0) break;
        e.out.append(reinterpret_cast<const char*>(buf), *n);
    }
    auto code = child->wait();
    e.code = code ? *code : -1;
    return e;
}

TEST(TestSkip, EachKindEndsItsTestAsTheRunAsks) {
    struct Case {
        const char* kind;
        const char* whole;  // ZEMT_TEST_WHOLE_INSTALL
        int code;
        std::string outcome;  // the line after the test's place
        const char* result;   // gtest's line for the test
    };
    const std::vector<Case> cases = {
        {"install", "1", 1, ": Failure\nmissing from the install: frobnicator (package frob)\n", "[  FAILED  ]"},
        {"install", "", 0, ": Skipped\nmissing from the install: frobnicator (package frob)\n", "[  SKIPPED ]"},
        {"install", "0", 0, ": Skipped\nmissing from the install: frobnicator (package frob)\n", "[  SKIPPED ]"},
        {"machine", "1", 0, ": Skipped\nnot run here: this machine has no frobnicator port\n", "[  SKIPPED ]"},
        {"machine", "", 0, ": Skipped\nnot run here: this machine has no frobnicator port\n", "[  SKIPPED ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " with ZEMT_TEST_WHOLE_INSTALL=" + c.whole);
        const Ended e = run_child(c.kind, c.whole);
        EXPECT_EQ(e.code, c.code) << e.out;
        EXPECT_NE(e.out.find(c.outcome), std::string::npos) << e.out;
        EXPECT_NE(e.out.find(std::string(c.result) + " TestSkip.ChildBody"), std::string::npos) << e.out;
    }
}

}  // namespace
