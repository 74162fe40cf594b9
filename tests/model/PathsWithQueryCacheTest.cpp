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

void link(const std::string& target, const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0); }

class PathsWithQueryCache : public ::testing::Test {
protected:
    void SetUp() override {
        makeDirs(home + "/.ssh");
        makeDirs(home + "/project/src");
        makeDirs(dir / "elsewhere/inner");
        writeFile(home + "/.ssh/id_rsa", "key");
        for (int i = 0; i < 30; ++i) writeFile(home + "/project/src/f" + std::to_string(i), "");
        link(home + "/.ssh/id_rsa", home + "/project/src/notes.txt");
        link("../../.ssh", home + "/project/src/keys");
        link(dir / "elsewhere", home + "/project/out");
        link(dir / "missing/file", home + "/project/dangling");
        link("dangling-relative/x", home + "/project/src/rel");
        link(dir / "loop2", dir / "loop1");
        link(dir / "loop1", dir / "loop2");
        deep = home + "/deep";
        for (int i = 0; i < 200; ++i) deep += "/d";
        makeDirs(deep);
    }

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
    EXPECT_EQ(cache.unanswered(), 0);
    EXPECT_EQ(Paths::symlinkTarget(home + "/project/src/notes.txt"), home + "/.ssh/id_rsa");
}

TEST_F(PathsWithQueryCache, AProjectRootIsFoundThroughTheCache) {
    makeDirs(home + "/project/.git");
    platform::FileQueryCache cache;
    EXPECT_EQ(Paths::projectRoot(home + "/project/src"), home + "/project");
    EXPECT_EQ(Paths::projectRoot(deep), deep);
}

TEST_F(PathsWithQueryCache, WithTheBudgetSpentALinkIsNotFoundAndTheQuestionCounts) {
    platform::FileQueryCache cache(0);
    EXPECT_EQ(Paths::symlinkTarget(home + "/project/src/notes.txt"), std::nullopt);
    EXPECT_GT(platform::unansweredQueries(), 0);
    // A resolution worked out from unanswered questions counts again when it is recalled.
    Paths::resolve(home + "/project/out/inner", false);
    const int64_t before = platform::unansweredQueries();
    Paths::resolve(home + "/project/out/inner", false);
    EXPECT_GT(platform::unansweredQueries(), before);
}

}  // namespace
}  // namespace brask
