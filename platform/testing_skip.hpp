#pragma once
// How a test ends when it cannot run here.
//
// A test that needs a part of the install that is not there (a program such
// as Xvfb or zenity, a library, OpenArena's data, the baked test levels):
//
//   if (!platform::find_on_path("zenity")) ZEMT_NEEDS_INSTALL("zenity (package zenity)");
//
// Run by hand it is skipped. Under the test command (scripts/setup.sh test
// sets ZEMT_TEST_WHOLE_INSTALL=1) it fails: the set-up installs every such
// part, so a green run has run every test that needs one. The message is
// "missing from the install: <what>", which the test command names in its
// closing lines.
//
// A test this machine or this tree cannot run (no AVX2, no right to mount a
// tmpfs, a case the other build tree runs, the body of a child process its
// parent test runs) is skipped always:
//
//   if (!have_avx2()) ZEMT_SKIP_HERE("this processor has no AVX2");
//
// The message is "not run here: <why>". The test command lists every test
// that did not run with its reason, and fails on a skip whose message does
// not start so: a plain GTEST_SKIP in a test is a missing part it cannot tell.

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace platform::testutil {

// Whether every part of the install the tests need must be there
// (ZEMT_TEST_WHOLE_INSTALL=1).
inline bool whole_install_required() {
    const char* v = std::getenv("ZEMT_TEST_WHOLE_INSTALL");
    return v && std::string_view(v) == "1";
}

// How a missing part ends the test: a fatal failure under the test command,
// a skip by hand.
inline ::testing::TestPartResult::Type missing_part_result() {
    return whole_install_required() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

}  // namespace platform::testutil

// One statement, as GTEST_SKIP is: it returns from the test with the result.
#define ZEMT_NEEDS_INSTALL(what) \
    return GTEST_MESSAGE_("", ::platform::testutil::missing_part_result()) << "missing from the install: " << what

#define ZEMT_SKIP_HERE(why) GTEST_SKIP() << "not run here: " << why
