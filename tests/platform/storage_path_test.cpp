// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Path.h"

namespace {

// Exercises BPath through its status codes and resulting text: joining and slash clean-up, refused
// input, relative paths, arguments that alias the object's own text, parents, and normalisation.
// Two tests run a table, with fresh objects for each row; the others follow one sequence step by
// step. Only the last test creates files, inside a temporary folder that it removes at its end.
TEST(PathTest, DefaultPathIsUninitialised)
{
    BPath path;
    EXPECT_EQ(path.InitCheck(), B_NO_INIT);
    EXPECT_EQ(path.Path(), nullptr);
    EXPECT_EQ(path.Append("leaf"), B_NO_INIT);
    EXPECT_EQ(path.Path(), nullptr);
}

// A null `expected` means that Path() must return null, as in the rows with B_BAD_VALUE.
struct SetToCase {
    const char* path;
    const char* leaf;
    status_t status;
    const char* expected;
};

TEST(PathTest, SetToJoinsPathAndLeaf)
{
    const SetToCase cases[] = {
        { "/a/b", nullptr, B_OK, "/a/b" },
        { "/a//b/", nullptr, B_OK, "/a/b" },
        { "/", nullptr, B_OK, "/" },
        { "/a", "b/c", B_OK, "/a/b/c" },
        { "/a/", "b", B_OK, "/a/b" },
        { "/a", "", B_OK, "/a" },
        // Without normalisation "." and ".." stay as they are.
        { "/a/./b/..", nullptr, B_OK, "/a/./b/.." },
        { "/a", "/b", B_BAD_VALUE, nullptr },
        { "", nullptr, B_BAD_VALUE, nullptr },
        { nullptr, nullptr, B_BAD_VALUE, nullptr },
    };
    for (const SetToCase& c : cases) {
        SCOPED_TRACE(
            std::string(c.path ? c.path : "(null)") + " + " + (c.leaf ? c.leaf : "(null)"));
        // Starting from a valid path gives the failing rows their point: a null Path() then shows
        // that SetTo dropped the old value.
        BPath path("/was/set/before");
        EXPECT_EQ(path.SetTo(c.path, c.leaf), c.status);
        EXPECT_EQ(path.InitCheck(), c.status);
        if (c.expected) {
            EXPECT_STREQ(path.Path(), c.expected);
        } else {
            // A failure leaves nothing of the old value behind.
            EXPECT_EQ(path.Path(), nullptr);
        }
        // The constructor must agree with SetTo on each row. EXPECT_STREQ takes two null pointers
        // as equal, so refused rows pass here too.
        BPath constructed(c.path, c.leaf);
        EXPECT_EQ(constructed.InitCheck(), c.status);
        EXPECT_STREQ(constructed.Path(), path.Path());
    }
}

struct AppendCase {
    const char* base;
    const char* component;
    status_t status;
    const char* expected;
};

TEST(PathTest, AppendAddsComponentsWithOneSlash)
{
    const AppendCase cases[] = {
        { "/cfg", "x", B_OK, "/cfg/x" },
        { "/cfg", "x/y", B_OK, "/cfg/x/y" },
        { "/cfg", "x//y/", B_OK, "/cfg/x/y" },
        { "/", "x", B_OK, "/x" },
        { "/cfg", "", B_OK, "/cfg" },
        // Refused appends leave the path as it was.
        { "/cfg", "/abs", B_BAD_VALUE, "/cfg" },
        { "/cfg", nullptr, B_BAD_VALUE, "/cfg" },
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + (c.component ? c.component : "(null)"));
        BPath path(c.base);
        EXPECT_EQ(path.Append(c.component), c.status);
        EXPECT_STREQ(path.Path(), c.expected);
        // The status describes the object, not the last call: it stays B_OK even after a refused
        // Append.
        EXPECT_EQ(path.InitCheck(), B_OK);
    }
}

TEST(PathTest, RelativePathIsTakenFromTheCurrentDirectory)
{
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    std::string expected = std::string(cwd) + "/sub/file";
    free(cwd);
    BPath path("sub", "file");
    ASSERT_EQ(path.InitCheck(), B_OK);
    EXPECT_EQ(std::string(path.Path()), expected);
}

TEST(PathTest, SetToMayUseItsOwnText)
{
    BPath path("/a/b");
    // Both arguments point into the text being replaced: "/a/b" as the path and, one character on,
    // "a/b" as the leaf, which has no leading slash to be refused.
    ASSERT_EQ(path.SetTo(path.Path(), path.Path() + 1), B_OK);
    EXPECT_STREQ(path.Path(), "/a/b/a/b");
    // Offset 3 of "/a/b/a/b" is "b/a/b", again inside the text that the call changes.
    ASSERT_EQ(path.Append(path.Path() + 3), B_OK);
    EXPECT_STREQ(path.Path(), "/a/b/a/b/b/a/b");
}

TEST(PathTest, GetParentWalksUpToTheRoot)
{
    BPath path("/a/b");
    BPath parent;
    ASSERT_EQ(path.GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/a");
    // Source and destination are the same object here, so the result must not overwrite the input
    // too early.
    ASSERT_EQ(parent.GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/");
    EXPECT_EQ(parent.GetParent(&parent), B_ENTRY_NOT_FOUND);
}

TEST(PathTest, NormalizeResolvesThroughTheFileSystem)
{
    char pattern[] = "/tmp/path_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char resolved[PATH_MAX];
    // The temporary folder may itself be reached through a link, so the expected paths start from
    // its resolved name.
    ASSERT_NE(realpath(pattern, resolved), nullptr);
    std::string root = resolved;
    std::filesystem::create_directories(root + "/real/sub");
    std::filesystem::create_directory_symlink(root + "/real", root + "/link");

    // "link" leads to "real", "sub/.." cancels out, "." drops away, and the second "sub" gives
    // "/real/sub" before the leaf is added.
    BPath path((root + "/link/sub/.././/sub").c_str(), "new-leaf", true);
    ASSERT_EQ(path.InitCheck(), B_OK);
    // The last component need not exist; the directories above it are resolved.
    EXPECT_EQ(std::string(path.Path()), root + "/real/sub/new-leaf");

    BPath missing((root + "/nowhere/at/all").c_str(), nullptr, true);
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(missing.Path(), nullptr);

    BPath appended(root.c_str());
    ASSERT_EQ(appended.Append("link/../link/sub", true), B_OK);
    EXPECT_EQ(std::string(appended.Path()), root + "/real/sub");
    std::filesystem::remove_all(root);
}

} // namespace
