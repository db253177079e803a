// keep_loaded_libraries: a library loaded before the call stays mapped after
// every handle to it is closed; one loaded after it is unloaded as usual.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/libraries.hpp"
#include "platform/testing_skip.hpp"

namespace {

// Libraries of the window's X stack that no test program links.
constexpr const char* kKept = "libXtst.so.6";
constexpr const char* kLater = "libXxf86vm.so.1";

bool loaded(const char* name) { return ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD) != nullptr; }

TEST(KeepLoadedLibraries, ALibraryLoadedBeforeStaysAfterItsLastClose) {
    if (loaded(kKept) || loaded(kLater)) ZEMT_SKIP_HERE("the test libraries are already loaded");
    void* kept = ::dlopen(kKept, RTLD_LAZY);
    if (!kept) ZEMT_NEEDS_INSTALL(kKept << " is not installed (package libxtst6)");
    EXPECT_GE(platform::keep_loaded_libraries(), 2);  // at least libc and the one just opened
    void* later = ::dlopen(kLater, RTLD_LAZY);
    ASSERT_EQ(::dlclose(kept), 0);
    EXPECT_TRUE(loaded(kKept));
    if (later) {
        ASSERT_EQ(::dlclose(later), 0);
        EXPECT_FALSE(loaded(kLater));
    }
}

}  // namespace
