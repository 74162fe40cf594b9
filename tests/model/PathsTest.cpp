/*
 * Tests the Paths helpers that build the program's file locations from environment overrides, and
 * that clean, normalize, resolve and inspect paths. Each test sets the variables it needs through
 * ScopedEnv; HomeFixture points the home override at a temporary folder and clears the support and
 * socket overrides, so every derived path falls under that folder. The other tests use the real
 * file system for links, project roots, folder creation and the caches under several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "model/Paths.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::ScopedEnv;
using test::TempDir;

// One temporary home per test, with the support and socket overrides cleared.
struct HomeFixture : ::testing::Test {
    TempDir dir;
    ScopedEnv home{"KESTRO_HOME_OVERRIDE", dir.path()};
    ScopedEnv support{"KESTRO_SUPPORT_OVERRIDE", std::nullopt};
    ScopedEnv socket{"KESTRO_SOCKET_OVERRIDE", std::nullopt};
};

TEST(Paths, HomeOverrideIsCleanedAndEmptyCountsAsUnset) {
    ScopedEnv support("KESTRO_SUPPORT_OVERRIDE", std::nullopt);
    {
        // Doubled and trailing slashes are cleaned off the home override, and support and the
        // files below it follow the cleaned home.
        ScopedEnv home("KESTRO_HOME_OVERRIDE", "/tmp/h//");
        EXPECT_EQ(Paths::home(), "/tmp/h");
        EXPECT_EQ(Paths::support(), "/tmp/h/Library/Application Support/Kestro");
        EXPECT_EQ(Paths::settingsFile(), "/tmp/h/Library/Application Support/Kestro/settings.json");
        EXPECT_EQ(Paths::installedHook(), "/tmp/h/Library/Application Support/Kestro/bin/kestro-hook");
    }
    // An empty override counts as unset, so home falls back to the real home, cleaned.
    ScopedEnv empty("KESTRO_HOME_OVERRIDE", "");
    // env is given the variable name after the program's prefix.
    EXPECT_EQ(Paths::env("HOME_OVERRIDE"), std::nullopt);
    EXPECT_EQ(Paths::home(), Paths::clean(Paths::realHome()));
}

// home follows the second value at once and never gives the first one again.
TEST(Paths, HomeCacheFollowsTheOverride) {
    ScopedEnv a("KESTRO_HOME_OVERRIDE", "/first");
    EXPECT_EQ(Paths::home(), "/first");
    ScopedEnv b("KESTRO_HOME_OVERRIDE", "/second/");
    EXPECT_EQ(Paths::home(), "/second");
}

TEST(Paths, SupportAndSocketOverridesAreUsedVerbatim) {
    ScopedEnv home("KESTRO_HOME_OVERRIDE", "/h");
    // The support override is used without cleaning, and the socket path without its own override
    // is the support text with the socket name appended.
    ScopedEnv support("KESTRO_SUPPORT_OVERRIDE", "/s//x/");
    {
        ScopedEnv socket("KESTRO_SOCKET_OVERRIDE", std::nullopt);
        EXPECT_EQ(Paths::support(), "/s//x/");
        EXPECT_EQ(Paths::socket(), "/s//x/brask.sock");
    }
    ScopedEnv socket("KESTRO_SOCKET_OVERRIDE", "/run//k.sock");
    EXPECT_EQ(Paths::socket(), "/run//k.sock");
}

TEST(Paths, Clean) {
    // clean only merges repeated slashes and drops a trailing one; dot and dot-dot parts stay.
    EXPECT_EQ(Paths::clean(""), "");
    EXPECT_EQ(Paths::clean("/"), "/");
    EXPECT_EQ(Paths::clean("a//b/"), "a/b");
    EXPECT_EQ(Paths::clean("//a/./../b"), "/a/./../b");
}

TEST(Paths, IsPlainRelative) {
    // Plain relative means non-empty, with no leading or trailing slash, no empty part and no . or
    // .. part; ... is an ordinary name.
    for (auto yes : {"a/b", "...", "a"}) EXPECT_TRUE(Paths::isPlainRelative(yes)) << yes;
    for (auto no : {"", "/a", "a/", "a//b", "./a", "a/../b", ".", ".."}) EXPECT_FALSE(Paths::isPlainRelative(no)) << no;
}

TEST_F(HomeFixture, Normalize) {
    const std::string h = dir.path();
    struct Case {
        std::string path;
        std::optional<std::string> cwd;
        std::string expected;
    };
    // Quotes around the path are stripped; ~, $HOME and ${HOME} expand to home, $HOMEDIR reads as
    // home followed by DIR, and ~user is left alone. .. never climbs above the root: ../../../../a
    // from /b gives /a. A relative cwd is rooted (a in rel gives /rel/a), an empty path gives the
    // cwd, and a lone quote leaves nothing but the cwd.
    const std::vector<Case> cases = {
        {"\"~/x/./y/../z\"", std::nullopt, h + "/x/z"},
        {"${HOME}", "/w", h},
        {"$HOME", "/w", h},
        {"$HOMEDIR", "/w", h + "DIR"},
        {"${HOME}/a", "/w", h + "/a"},
        {"~", "/w", h},
        {"~user/x", "/w", "/w/~user/x"},
        {"../../../../a", "/b", "/a"},
        {"a", "rel", "/rel/a"},
        {"", "/w/", "/w"},
        {"/", "/w", "/"},
        {"'/a/b\"", "/w", "/a/b"},
        {"'", "/w", "/w"},
        {"a/b", "/w//x/", "/w/x/a/b"},
        {"./a", "/w", "/w/a"},
        {"/a//b/../c/.", std::nullopt, "/a/c"},
        {"a", "/", "/a"},
        {"a/b", "/w/./x/../y", "/w/y/a/b"},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> cwd;
        if (c.cwd) cwd = *c.cwd;
        EXPECT_EQ(Paths::normalize(c.path, cwd), c.expected) << c.path;
        // A folder prepared once gives the same paths.
        if (c.cwd) {
            // BaseFolder prepares the cwd once, and the results must equal those of the plain
            // call.
            EXPECT_EQ(Paths::normalize(c.path, Paths::BaseFolder(*c.cwd)), c.expected) << c.path;
        }
    }
}

TEST(Paths, NormalizeWithoutWorkingFolderUsesTheCurrentFolder) {
    TempDir dir;
    std::string before = platform::currentDirectory();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // here is read back after the chdir rather than taken from dir, since the reported current
    // folder may be spelled differently.
    std::string here = platform::currentDirectory();
    // An empty working folder counts as none, and both calls use the process's current folder.
    EXPECT_EQ(Paths::normalize("a", std::string_view("")), here + "/a");
    EXPECT_EQ(Paths::normalize("a"), here + "/a");
    // Puts back the folder the test started in.
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST_F(HomeFixture, ResolveFollowsLinksOfTheExistingPrefix) {
    test::makeDirs(dir / "real/sub");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    // A relative path, or one whose first part does not exist, comes back unchanged.
    EXPECT_EQ(Paths::resolve("relative/path", false), "relative/path");
    EXPECT_EQ(Paths::resolve("/nonexistent-kestro-root/x", false), "/nonexistent-kestro-root/x");
    // Links in the existing prefix are followed, while the missing tail, with its .. part, stays
    // as written.
    EXPECT_EQ(Paths::resolve(dir / "link/sub/missing/../x", false), dir / "real/sub/missing/../x");
    // With true the final link is kept as it is; with false it is followed to real.
    EXPECT_EQ(Paths::resolve(dir / "link", true), dir / "link");
    EXPECT_EQ(Paths::resolve(dir / "link", false), dir / "real");
    EXPECT_EQ(Paths::resolve("/", true), "/");
    EXPECT_EQ(Paths::resolve("/", false), "/");
    EXPECT_EQ(Paths::resolve("", false), "");
}

TEST(Paths, ResolveKeepsTheHomeSpellingWhenHomeIsBehindALink) {
    TempDir dir;
    test::makeDirs(dir / "actual/home/docs");
    ASSERT_EQ(::symlink((dir / "actual/home").c_str(), (dir / "home").c_str()), 0);
    ScopedEnv home("KESTRO_HOME_OVERRIDE", dir / "home");
    // Home is behind a link, so a path under its real spelling is given back in the home spelling,
    // and a missing file under home keeps that spelling.
    EXPECT_EQ(Paths::resolve(dir / "actual/home/docs", false), dir / "home/docs");
    EXPECT_EQ(Paths::resolve(dir / "home/docs/new.txt", false), dir / "home/docs/new.txt");
}

TEST_F(HomeFixture, SymlinkTarget) {
    test::makeDirs(dir / "folder");
    test::writeFile(dir / "folder/file", "x");
    ASSERT_EQ(::symlink("../x", (dir / "folder/dangling").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "folder/file").c_str(), (dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("self", (dir / "self").c_str()), 0);
    // A relative link text is read against the link's own folder, so ../x in folder gives x in
    // dir.
    EXPECT_EQ(Paths::symlinkTarget(dir / "folder/dangling"), dir / "x");
    EXPECT_EQ(Paths::symlinkTarget(dir / "to-file"), dir / "folder/file");
    EXPECT_EQ(Paths::symlinkTarget(dir / "folder/file"), std::nullopt);
    EXPECT_EQ(Paths::symlinkTarget("relative"), std::nullopt);
    EXPECT_EQ(Paths::symlinkTarget(dir / "missing"), std::nullopt);
    // A plain file, a relative path, a missing path, a link to itself, the root and the empty path
    // all give nullopt.
    EXPECT_EQ(Paths::symlinkTarget(dir / "self"), std::nullopt);
    EXPECT_EQ(Paths::symlinkTarget("/"), std::nullopt);
    EXPECT_EQ(Paths::symlinkTarget(""), std::nullopt);
    // A link text that is not UTF-8 is read with the replacement character.
    ASSERT_EQ(::symlink("gone\xff", (dir / "folder/odd\xfe").c_str()), 0);
    EXPECT_EQ(Paths::symlinkTarget(dir / "folder/odd\xfe"), dir / "folder/gone\xEF\xBF\xBD");
}

TEST(Paths, ProjectRootLooksUpAtMost29Levels) {
    TempDir dir;
    test::makeDirs(dir / ".git");
    std::string deep = dir.path();
    for (int i = 0; i < 30; ++i) {
        deep += "/d";
        test::makeDirs(deep);
        if (i == 28) {
            // 29 levels below the .git folder the root is still found.
            EXPECT_EQ(Paths::projectRoot(deep), dir.path()) << "29 levels below";
        }
    }
    // At 30 levels the search stops and the start folder is its own root; an empty path gives
    // empty.
    EXPECT_EQ(Paths::projectRoot(deep), deep) << "30 levels below";
    EXPECT_EQ(Paths::projectRoot(""), "");
}

TEST(Paths, ProjectRootAcceptsAGitFile) {
    TempDir dir;
    test::makeDirs(dir / "app/src");
    test::writeFile(dir / "app/.git", "gitdir: ../x");
    // A .git file counts like a folder, and a folder that holds it is its own root.
    EXPECT_EQ(Paths::projectRoot(dir / "app/src"), dir / "app");
    EXPECT_EQ(Paths::projectRoot(dir / "app"), dir / "app");
}

TEST_F(HomeFixture, Tildify) {
    const std::string h = dir.path();
    // Only home itself, or a path under home after a slash, takes the tilde; h + "x" is a sibling
    // folder.
    EXPECT_EQ(Paths::tildify(h), "~");
    EXPECT_EQ(Paths::tildify(h + "/a"), "~/a");
    EXPECT_EQ(Paths::tildify(h + "x"), h + "x");
    EXPECT_EQ(Paths::tildify("/other"), "/other");
}

TEST_F(HomeFixture, EnsureSupportCreatesPrivateFoldersAndKeepsExistingModes) {
    // events already exists with mode 0755 and must keep it, while the folders ensureSupport
    // creates get 0700; the support folder itself was made here, so its mode is not checked.
    test::makeDirs(dir / "Library/Application Support/Kestro/events");
    ::chmod((dir / "Library/Application Support/Kestro/events").c_str(), 0755);
    Paths::ensureSupport();
    for (auto name : {"", "/backups", "/bin"}) {
        auto st = platform::statPath(Paths::support() + name);
        ASSERT_TRUE(st && st->isDirectory) << name;
        if (std::string(name) != "") {
            EXPECT_EQ(st->mode, 0700u) << name;
        }
    }
    EXPECT_EQ(platform::statPath(Paths::eventsDir())->mode, 0755u);
}

TEST(Paths, EnsureSupportWithAnOverlongSupportFolderGivesUp) {
    TempDir dir;
    std::string deep = dir / "deep";
    while (deep.size() < 120000) deep += "/a";
    // With more than 120000 bytes of path, ensureSupport gives up before making even the first
    // folder.
    ScopedEnv support("KESTRO_SUPPORT_OVERRIDE", deep);
    Paths::ensureSupport();
    EXPECT_FALSE(platform::exists(dir / "deep"));
}

TEST(Paths, CachesHoldTogetherAcrossThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread's base has a ./ part and t * 7 x's, so the bases differ in text and
            // length; every later result must equal the one computed at the start, and any
            // mismatch counts as wrong.
            std::string base = "/base" + std::to_string(t) + "/./" + std::string(t * 7, 'x');
            std::string expected = Paths::normalize(base + "/f", std::string_view("/"));
            for (int i = 0; i < 3000; ++i) {
                if (Paths::normalize("f", std::string_view(base)) != expected) ++wrong;
                if (Paths::resolvedHome() != Paths::resolvedHome()) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(Paths, ComponentHelpers) {
    // lastComponent ignores a trailing slash; the root stays the root, and empty stays empty.
    EXPECT_EQ(Paths::lastComponent("/code/app/"), "app");
    EXPECT_EQ(Paths::lastComponent("/"), "/");
    EXPECT_EQ(Paths::lastComponent(""), "");
    EXPECT_EQ(Paths::deletingLastComponent("/a/b"), "/a");
    EXPECT_EQ(Paths::deletingLastComponent("/a"), "/");
    // A path with no slash leaves nothing after the last part is deleted.
    EXPECT_EQ(Paths::deletingLastComponent("a"), "");
    // join keeps a single slash where the two parts meet.
    EXPECT_EQ(Paths::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(Paths::join("/", "b"), "/b");
}

}  // namespace
}  // namespace brask
