// The dlopen handle and the rule that keeps bare names away from the working directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/dynamic_library.h"

namespace {

// Unset and empty lists reach nothing. An empty entry anywhere (a leading, trailing or doubled
// separator) reaches it, and so does any entry not starting with '/'. Both ':' and ';' split
// entries.
TEST(DynamicLibrary, SearchListsThatReachTheWorkingDirectory) {
    struct Case {
        const char* value;
        bool reaches;
    } cases[] = {
        {nullptr, false},
        {"", false},  // an empty variable adds nothing
        {"/usr/lib", false},
        {"/a:/b;/c", false},
        {":", true},
        {"/a:", true},
        {":/a", true},
        {"/a::/b", true},
        {"/a;;/b", true},
        {".", true},
        {"lib", true},
        {"/a:./b", true},
        {"$ORIGIN/lib", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(os::SearchPathReachesWorkingDirectory(c.value), c.reaches);
    }
}

// Opens each variant by full path; only the first exports extlib_create, and neither has
// no_such_symbol.
TEST(DynamicLibrary, LoadsByFullPathFindsExportsAndCloses) {
    struct Case {
        const char* path;
        bool hasCreate;
    } cases[] = {{EXTLIB_ACCEPTED, true}, {EXTLIB_NO_EXPORT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto library = os::TDynamicLibrary::Open(c.path);
        ASSERT_TRUE(library.Loaded());
        EXPECT_NE(library.HandleValue(), 0u);
        EXPECT_EQ(library.Symbol("extlib_create") != nullptr, c.hasCreate);
        EXPECT_EQ(library.Symbol("no_such_symbol"), nullptr);
        EXPECT_EQ(std::filesystem::canonical(library.FilePath()), std::filesystem::canonical(c.path));
        // Moving hands the handle over and leaves the source unloaded; after Close the handle is
        // zero and lookups give null.
        auto moved = std::move(library);
        EXPECT_FALSE(library.Loaded());
        EXPECT_TRUE(moved.Loaded());
        moved.Close();
        EXPECT_EQ(moved.HandleValue(), 0u);
        EXPECT_EQ(moved.Symbol("extlib_create"), nullptr);
    }
}

// An empty path, a missing file, a bare name that is not found and a file that is not a library
// all end unloaded, with handle 0 and an empty path.
TEST(DynamicLibrary, FailuresGiveAnEmptyHandle) {
    for (const char* path : {"", "/nonexistent/libimgext.so", "libpicview-no-such-library.so", "/etc/passwd"}) {
        SCOPED_TRACE(path);
        const auto library = os::TDynamicLibrary::Open(path);
        EXPECT_FALSE(library.Loaded());
        EXPECT_EQ(library.HandleValue(), 0u);
        EXPECT_EQ(library.FilePath(), "");
    }
}

}  // namespace
