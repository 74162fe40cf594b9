/*
 * Checks FileQueryCache on a real temporary tree, comparing each entry kind, existence, link
 * target and canonical path with lstat, access and realpath. A cache made on the stack becomes the
 * thread's active one. The free query functions go through the innermost active cache, or straight
 * to the system when none is active or an UncachedFileQueries is in scope. Each cache sums the
 * cost of its questions in spent() and counts the questions refused past its budget in
 * unanswered(). The tests bound both counts to show where answers come without questions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileQueryCache.h"
#include "support/TestSupport.h"

namespace brask::platform {
namespace {

using test::makeDirs;
using test::TempDir;
using test::writeFile;

// realpath with a null buffer allocates its result, which is copied and then freed. Any failure
// gives nullopt.
std::optional<std::string> systemRealpath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// lstat does not follow a final link, so a dangling link is still reported as a link.
EntryKind systemKind(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::missing;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
}

void link(const std::string& target, const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0); }

// Appends depth components named part: nested("/t/p0", 2) is "/t/p0/d/d".
std::string nested(const std::string& base, int depth, const std::string& part = "d") {
    std::string path = base;
    for (int i = 0; i < depth; ++i) path += "/" + part;
    return path;
}

// One folder of many plain files with a link, a folder and a link to a folder among them.
class FileQueryCacheTest : public ::testing::Test {
protected:
    // Makes 105 names in one folder: sub, f0 to f99, ReadMe, and three links, to a file outside,
    // to a folder outside and to nothing.
    void SetUp() override {
        folder = dir / "many";
        makeDirs(folder + "/sub");
        makeDirs(dir / "elsewhere");
        writeFile(dir / "elsewhere/secret", "x");
        for (int i = 0; i < 100; ++i) writeFile(folder + "/f" + std::to_string(i), "");
        link(dir / "elsewhere/secret", folder + "/f50-link");
        link(dir / "elsewhere", folder + "/folder-link");
        link(dir / "nowhere", folder + "/dangling");
        writeFile(folder + "/ReadMe", "");
    }

    TempDir dir;
    std::string folder;
};

TEST_F(FileQueryCacheTest, AnswersLikeTheSystemForEveryNameOfAListedFolder) {
    FileQueryCache cache;
    // Besides every listed name, this asks case variants, absent names, and paths through a file,
    // a folder and a link to a folder.
    std::vector<std::string> names{"sub", "f50-link", "folder-link", "dangling", "ReadMe", "readme", "README",
                                   "nothing", "f100", "sub/x", "folder-link/secret", "f3/x"};
    for (int i = 0; i < 100; ++i) names.push_back("f" + std::to_string(i));
    for (const auto& name : names) {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(cache.entry(path), systemKind(path)) << name;
        EXPECT_EQ(queryExists(path), ::access(path.c_str(), F_OK) == 0) << name;
        EXPECT_EQ(queryCanonicalPath(path), systemRealpath(path)) << name;
    }
    // The folder was listed: a question per name would cost more than a hundred.
    EXPECT_LT(cache.spent(), 40);
    EXPECT_EQ(cache.unanswered(), 0);
}

TEST_F(FileQueryCacheTest, ALinkAmongManyNamesIsStillALinkAndAMissingNameIsNone) {
    FileQueryCache cache;
    // Asking for each file gets the folder listed. Its cost is recorded so later answers can be
    // shown to be free.
    for (int i = 0; i < 100; ++i) cache.entry(folder + "/f" + std::to_string(i));
    const int64_t listed = cache.spent();
    // A name that only extends a listed name is absent from the listing, so its kind and its lack
    // of a link target both come without a question.
    EXPECT_EQ(cache.entry(folder + "/f50-linked"), EntryKind::missing);
    EXPECT_EQ(queryLink(folder + "/f50-linked"), std::nullopt);
    EXPECT_EQ(cache.spent(), listed);  // the listing told both
    EXPECT_EQ(cache.entry(folder + "/f50-link"), EntryKind::link);
    EXPECT_EQ(queryLink(folder + "/f50-link"), dir / "elsewhere/secret");
    EXPECT_EQ(cache.entry(folder + "/folder-link"), EntryKind::link);
    EXPECT_EQ(queryCanonicalPath(folder + "/folder-link/secret"), dir / "elsewhere/secret");
    EXPECT_EQ(cache.entry(folder + "/dangling"), EntryKind::link);
    EXPECT_FALSE(queryExists(folder + "/dangling"));
}

TEST_F(FileQueryCacheTest, ANameThatDiffersOnlyInLetterCaseIsAskedOfTheSystem) {
    FileQueryCache cache;
    for (int i = 0; i < 10; ++i) cache.entry(folder + "/f" + std::to_string(i));
    int64_t before = cache.spent();
    EXPECT_EQ(cache.entry(folder + "/nothing-like-it"), EntryKind::missing);
    EXPECT_EQ(cache.spent(), before);  // the listing tells
    // ReadMe, f1 and sub are listed, and these names differ from them only in case. Each one costs
    // exactly one question.
    for (const char* name : {"README", "readme", "F1", "Sub"}) {
        before = cache.spent();
        EXPECT_EQ(cache.entry(folder + "/" + name), systemKind(folder + "/" + name)) << name;
        // A file system that ignores case would find it: only the system can tell.
        EXPECT_EQ(cache.spent(), before + 1) << name;
    }
}

TEST_F(FileQueryCacheTest, AFolderTooBigToListIsAskedNameByName) {
    const std::string big = dir / "big";
    makeDirs(big);
    // With 4200 entries the folder is too big to list, so each name is asked on its own.
    for (int i = 0; i < 4200; ++i) writeFile(big + "/n" + std::to_string(i), "");
    link(dir / "elsewhere/secret", big + "/link");
    FileQueryCache cache;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cache.entry(big + "/n" + std::to_string(i)), EntryKind::other);
    EXPECT_EQ(cache.entry(big + "/link"), EntryKind::link);
    EXPECT_EQ(cache.entry(big + "/n99999"), EntryKind::missing);
    // Each name cost one question, beside the one try at a listing.
    EXPECT_GE(cache.spent(), 22);
    EXPECT_EQ(cache.unanswered(), 0);
}

struct BudgetCase {
    int64_t budget;
    std::vector<int> depths;  // one path each, that many folders below the test folder
    int64_t spent;
    int64_t unanswered;
};

TEST_F(FileQueryCacheTest, TheBudgetAnswersUpToItsLimitAndNoFurther) {
    // A question about a path of up to 15 components costs one unit, one more for each 16
    // beyond; the test folder's own path has 2, so 2 folders below it cost 1 and 40 cost 3.
    // Each path lies in folders of its own: nothing else is asked for it.
    const std::vector<BudgetCase> cases{
        {3, {2, 2}, 2, 0},           // below the limit
        {3, {2, 2, 2}, 3, 0},        // at it
        {3, {2, 2, 2, 2}, 3, 1},     // one past it
        {3, {2, 2, 2, 2, 2}, 3, 2},  //
        {0, {2}, 0, 1},              // no budget
        {4, {40, 2}, 4, 0},          // a deep path costs 3
        {3, {40, 2}, 3, 1},          //
        {2, {40, 2}, 1, 1},          // too costly; a cheaper question after it is still answered
    };
    // For example, with budget 2 and depths {40, 2}, the deep path would cost 3 and is refused
    // without spending. The shallow one then costs 1, leaving spent at 1 with one question
    // refused.
    for (const auto& c : cases) {
        // A fresh cache per case is the active one until the iteration ends, so the free query
        // below goes through it.
        FileQueryCache cache(c.budget);
        int64_t answered = 0;
        for (size_t i = 0; i < c.depths.size(); ++i) {
            const std::string path = nested(dir / ("p" + std::to_string(i)), c.depths[i]);
            // entry gives nullopt for a refused question. An answered one must say missing, since
            // the p folders are never made.
            if (const auto kind = cache.entry(path)) {
                EXPECT_EQ(*kind, EntryKind::missing);
                ++answered;
            }
        }
        EXPECT_EQ(cache.spent(), c.spent) << c.budget;
        EXPECT_EQ(answered, static_cast<int64_t>(c.depths.size()) - c.unanswered) << c.budget;
        EXPECT_EQ(cache.unanswered(), c.unanswered) << c.budget;
        // Through the free functions an unanswered question looks like a missing entry, and
        // is counted again.
        EXPECT_EQ(queryEntry(nested(dir / "p0", c.depths[0])), EntryKind::missing);
    }
}

TEST_F(FileQueryCacheTest, AnswersGivenBeforeTheBudgetRanOutStayFree) {
    // A budget of two is used up before the dangling link is asked about.
    FileQueryCache cache(2);
    const std::string link = folder + "/f50-link";
    EXPECT_EQ(cache.entry(link), EntryKind::link);
    EXPECT_EQ(queryLink(link), dir / "elsewhere/secret");
    EXPECT_EQ(cache.entry(folder + "/dangling"), std::nullopt);
    const int64_t unanswered = cache.unanswered();
    EXPECT_GT(unanswered, 0);
    // Recalling what was learned before the budget ran out is free, so the refused count stays
    // where it was.
    EXPECT_EQ(cache.entry(link), EntryKind::link);
    EXPECT_EQ(queryLink(link), dir / "elsewhere/secret");
    EXPECT_EQ(cache.unanswered(), unanswered);
}

TEST_F(FileQueryCacheTest, ADeepFolderIsResolvedAtTheCostOfAFewQuestions) {
    const std::string deep = nested(dir / "deep", 300);
    makeDirs(deep);
    writeFile(deep + "/file", "");
    FileQueryCache cache;
    // queryCanonicalPath gives no path of 1025 bytes or more. deep is 605 bytes longer than the
    // test folder's path, so the expected result depends on where the temporary folder lies.
    EXPECT_EQ(queryCanonicalPath(deep), deep.size() < 1025 ? std::optional(deep) : std::nullopt);
    // The outer optional says the question was answered and the inner one holds the path. Through
    // the cache, the file's full path comes back.
    EXPECT_EQ(cache.canonical(deep + "/file"), std::optional<std::optional<std::string>>(deep + "/file"));
    for (int up = 1; up < 64; ++up) {
        const std::string part = nested(dir / "deep", 300 - up);
        EXPECT_EQ(cache.canonical(part), std::optional<std::optional<std::string>>(part)) << up;
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(cache.entry(deep + "/x" + std::to_string(i)), EntryKind::missing);
    // 115 questions about paths some 300 components deep stay under 200 units, so most are
    // answered without a question of their own.
    EXPECT_LT(cache.spent(), 200);
    EXPECT_EQ(cache.unanswered(), 0);
}

TEST_F(FileQueryCacheTest, BelowAMissingFolderEverythingIsMissingAfterAFewQuestions) {
    const std::string gone = nested(dir / "gone", 300);
    FileQueryCache cache;
    // The folder is never made. Settling 200 names in under 200 units means a missing folder
    // higher up answers most of them.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(cache.entry(gone + "/x" + std::to_string(i)), EntryKind::missing);
    for (int up = 0; up < 64; ++up) EXPECT_EQ(queryCanonicalPath(nested(dir / "gone", 300 - up)), std::nullopt);
    EXPECT_LT(cache.spent(), 200);
    EXPECT_EQ(cache.unanswered(), 0);
}

TEST_F(FileQueryCacheTest, LinksAnywhereOnThePathResolveAsTheSystemResolvesThem) {
    makeDirs(dir / "real/inner");
    writeFile(dir / "real/inner/file", "");
    link(dir / "real", dir / "via");
    // A relative target is read from the link's own folder, and the loop pair makes resolution
    // fail as it does for realpath.
    link("inner/../inner", dir / "real/relative");
    link(dir / "loop-b", dir / "loop-a");
    link(dir / "loop-a", dir / "loop-b");
    writeFile(dir / "plain", "");
    FileQueryCache cache;
    for (const std::string name : {"via", "via/inner", "via/inner/file", "real/relative/file", "via/relative",
                                   "loop-a", "loop-a/x", "plain/x", "via/missing", "via/inner/file/x"}) {
        const std::string path = dir / name;
        EXPECT_EQ(cache.entry(path), systemKind(path)) << name;
        EXPECT_EQ(queryCanonicalPath(path), systemRealpath(path)) << name;
        EXPECT_EQ(queryExists(path), ::access(path.c_str(), F_OK) == 0) << name;
    }
}

TEST_F(FileQueryCacheTest, OnlyTheInnermostCacheOfTheThreadIsAskedAndItCanBeSetAside) {
    EXPECT_EQ(FileQueryCache::active(), nullptr);
    EXPECT_EQ(queryEntry(folder + "/sub"), EntryKind::folder);  // straight to the system
    FileQueryCache outer;
    {
        // A zero budget refuses every question. Through queryEntry the refusal reads as missing
        // and is counted once.
        FileQueryCache inner(0);
        EXPECT_EQ(FileQueryCache::active(), &inner);
        EXPECT_EQ(queryEntry(folder + "/sub"), EntryKind::missing);
        EXPECT_EQ(unansweredQueries(), 1);
        {
            // For its scope, the same question reaches the system and is answered.
            UncachedFileQueries direct;
            EXPECT_EQ(FileQueryCache::active(), nullptr);
            EXPECT_EQ(queryEntry(folder + "/sub"), EntryKind::folder);
        }
        EXPECT_EQ(FileQueryCache::active(), &inner);
    }
    // Destroying the inner cache makes the outer one active again, with its own refused count of
    // zero.
    EXPECT_EQ(FileQueryCache::active(), &outer);
    EXPECT_EQ(queryEntry(folder + "/sub"), EntryKind::folder);
    EXPECT_EQ(unansweredQueries(), 0);
}

TEST_F(FileQueryCacheTest, AResultWorkedOutFromUnansweredQuestionsCountsAsUnansweredWhenRecalled) {
    FileQueryCache cache;
    using Memo = FileQueryCache::Memo;
    cache.remember(Memo::resolution, "complete", std::string("/a"), true);
    cache.remember(Memo::resolution, "partial", std::nullopt, false);
    EXPECT_EQ(cache.remembered(Memo::resolution, "complete"), std::optional<std::optional<std::string>>(std::string("/a")));
    // Memo tables are kept apart, so a key stored under resolution is unknown to folderSecrets.
    EXPECT_EQ(cache.remembered(Memo::folderSecrets, "complete"), std::nullopt);  // another table
    EXPECT_EQ(cache.unanswered(), 0);
    const auto noPath = std::make_optional(std::optional<std::string>());
    // Each recall of a result stored as incomplete counts one unanswered question, so two recalls
    // give two.
    EXPECT_EQ(cache.remembered(Memo::resolution, "partial"), noPath);
    EXPECT_EQ(cache.remembered(Memo::resolution, "partial"), noPath);
    EXPECT_EQ(cache.unanswered(), 2);
    EXPECT_EQ(cache.remembered(Memo::resolution, "never"), std::nullopt);
}

}  // namespace
}  // namespace brask::platform
