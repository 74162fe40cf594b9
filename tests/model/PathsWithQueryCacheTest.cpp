// Paths asks the file system through the analysis' cache when there is one: the answers
// must be those it gives without one.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "model/Paths.h"
#include "platform/FileQueryCache.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::makeDirs;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// Makes at a symbolic link whose stored text is target, relative or absolute as given; symlink
// returns 0 on success. A failing ASSERT in a void helper returns only from the helper.
void link(const std::string& target, const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0); }

class PathsWithQueryCache : public ::testing::Test {
protected:
    // Lays out one case for each way resolution can go: a link to a file, a relative link to a
    // folder, an absolute link out of home, links to missing targets, a two-link cycle and a very
    // deep folder.
    void SetUp() override {
        makeDirs(home + "/.ssh");
        makeDirs(home + "/project/src");
        makeDirs(dir / "elsewhere/inner");
        writeFile(home + "/.ssh/id_rsa", "key");
        for (int i = 0; i < 30; ++i) writeFile(home + "/project/src/f" + std::to_string(i), "");
        link(home + "/.ssh/id_rsa", home + "/project/src/notes.txt");
        // A relative target counts from the link's own folder: home/project/src plus ../../.ssh
        // reaches home/.ssh.
        link("../../.ssh", home + "/project/src/keys");
        link(dir / "elsewhere", home + "/project/out");
        link(dir / "missing/file", home + "/project/dangling");
        link("dangling-relative/x", home + "/project/src/rel");
        // loop1 and loop2 point at each other, so following them never reaches a real entry.
        link(dir / "loop2", dir / "loop1");
        link(dir / "loop1", dir / "loop2");
        deep = home + "/deep";
        for (int i = 0; i < 200; ++i) deep += "/d";
        makeDirs(deep);
    }

    // The order is fixed, because the first test pairs each entry with the answer at the same
    // index from an earlier call. The list includes the root, names below a missing folder, a name
    // below a file, and names through the cycle and the dangling links.
    std::vector<std::string> paths() const {
        std::vector<std::string> all{"/", home, home + "/.ssh/id_rsa", home + "/project/src/notes.txt",
                                     home + "/project/src/keys", home + "/project/src/keys/id_rsa",
                                     home + "/project/out", home + "/project/out/inner", home + "/project/out/new",
                                     home + "/project/dangling", home + "/project/src/rel", dir / "loop1",
                                     dir / "loop1/x", home + "/project/src/nothing", home + "/nothing/below/it",
                                     home + "/.ssh/id_rsa/x", deep, deep + "/x", deep + "/x/y"};
        for (int i = 0; i < 30; ++i) all.push_back(home + "/project/src/f" + std::to_string(i));
        return all;
    }

    // Declared first because home is built from it and members are made in declaration order.
    TempDir dir;
    std::string home = dir / "home";
    std::string deep;
    ScopedEnv homeOverride{"KESTRO_HOME_OVERRIDE", home};
};

TEST_F(PathsWithQueryCache, LinkTargetsAndResolutionsAreThoseWithoutTheCache) {
    struct Answers {
        std::optional<std::string> target;
        std::string resolved, resolvedKeepingLast, tildified;
    };
    auto answersFor = [](const std::string& path) {
        return Answers{Paths::symlinkTarget(path), Paths::resolve(path, false), Paths::resolve(path, true),
                       Paths::tildify(path)};
    };
    // These answers are taken before any cache exists, so they come straight from the file system;
    // making the cache first would compare it with itself.
    std::vector<Answers> direct;
    for (const auto& path : paths()) direct.push_back(answersFor(path));

    platform::FileQueryCache cache;
    const auto all = paths();
    for (int round = 0; round < 2; ++round) {  // asked, then remembered
        for (size_t i = 0; i < all.size(); ++i) {
            const Answers cached = answersFor(all[i]);
            EXPECT_EQ(cached.target, direct[i].target) << all[i];
            EXPECT_EQ(cached.resolved, direct[i].resolved) << all[i];
            EXPECT_EQ(cached.resolvedKeepingLast, direct[i].resolvedKeepingLast) << all[i];
            EXPECT_EQ(cached.tildified, direct[i].tildified) << all[i];
        }
    }
    // The cache reports no unanswered questions after both rounds.
    EXPECT_EQ(cache.unanswered(), 0);
    // A fixed known answer: if both sides had failed alike, the comparisons above would still
    // pass.
    EXPECT_EQ(Paths::symlinkTarget(home + "/project/src/notes.txt"), home + "/.ssh/id_rsa");
}

// The names of one folder resolved one after another are what resolving each on its own
// gives, with and without the cache, in a real folder, through links, below the home folder
// reached through a link, and where a name is the home folder's real place.
TEST_F(PathsWithQueryCache, NamesOfAFolderResolveAsEachOnItsOwn) {
    makeDirs(dir / "real/sub");
    link(dir / "real", dir / "linked");
    // x comes twice and names nothing; the others are links, folders or files in some of the
    // folders below and missing in the rest.
    const std::vector<std::string> names{"x", "id_rsa", "src", "keys", "notes.txt", "out", "real", "home", "x"};
    for (const bool viaLinkedHome : {false, true}) {
        ScopedEnv linkedHome{"KESTRO_HOME_OVERRIDE", viaLinkedHome ? dir / "linked" : home};
        for (const std::string& folder : {home + "/project/src", home + "/project", home + "/project/out", deep,
                                         std::string(dir / "linked/sub"), std::string(dir / "linked"),
                                         dir.path(), std::string("/"), home + "/nothing/here"}) {
            const Paths::BaseFolder base(folder);
            std::vector<std::string> each;
            // The expected answer for each name is worked out alone, without FolderNames and
            // before any cache is made.
            for (const auto& name : names) each.push_back(Paths::resolve(Paths::normalize(name, base), true));
            for (const bool cached : {false, true}) {
                std::optional<platform::FileQueryCache> cache;
                if (cached) cache.emplace();
                Paths::FolderNames folderNames(base);
                for (size_t i = 0; i < names.size(); ++i) {
                    SCOPED_TRACE(folder + " " + names[i] + (cached ? " cached" : "") + (viaLinkedHome ? " linked" : ""));
                    EXPECT_EQ(folderNames.path(names[i]), each[i]);
                    // folderOfLast may be empty; when it is not, it must be the folder that, with
                    // the name added, gives the same path.
                    const std::string_view in = folderNames.folderOfLast();
                    if (!in.empty()) {
                        EXPECT_EQ(std::string(in) + "/" + names[i], each[i]);
                    }
                }
            }
        }
        // A name that is the home folder's real place is written in the home spelling.
        platform::FileQueryCache cache;
        const Paths::BaseFolder base(dir.path());
        Paths::FolderNames folderNames(base);
        EXPECT_EQ(folderNames.path("x"), dir / "x");
        // With the home override at dir/linked, which points at dir/real, the name real is home's
        // real place, so it comes back as dir/linked and folderOfLast is empty. The later y shows
        // the object still works after that.
        EXPECT_EQ(folderNames.path("real"), viaLinkedHome ? dir / "linked" : dir / "real");
        EXPECT_EQ(folderNames.folderOfLast().empty(), viaLinkedHome);
        EXPECT_EQ(folderNames.path("y"), dir / "y");
    }
}

TEST_F(PathsWithQueryCache, AProjectRootIsFoundThroughTheCache) {
    makeDirs(home + "/project/.git");
    platform::FileQueryCache cache;
    // The .git folder marks home/project as the root for src below it; deep has no .git in it or
    // above it and gets itself back.
    EXPECT_EQ(Paths::projectRoot(home + "/project/src"), home + "/project");
    EXPECT_EQ(Paths::projectRoot(deep), deep);
}

TEST_F(PathsWithQueryCache, WithTheBudgetSpentALinkIsNotFoundAndTheQuestionCounts) {
    // A budget of 0 lets no question through: the link that exists is reported as none, and the
    // count platform::unansweredQueries gives rises.
    platform::FileQueryCache cache(0);
    EXPECT_EQ(Paths::symlinkTarget(home + "/project/src/notes.txt"), std::nullopt);
    EXPECT_GT(platform::unansweredQueries(), 0);
    // A resolution worked out from unanswered questions counts again when it is recalled.
    Paths::resolve(home + "/project/out/inner", false);
    // The first resolve above stores its result; asking again for the same path must still raise
    // the count.
    const int64_t before = platform::unansweredQueries();
    Paths::resolve(home + "/project/out/inner", false);
    EXPECT_GT(platform::unansweredQueries(), before);
}

}  // namespace
}  // namespace brask
