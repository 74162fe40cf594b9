#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include "model/ActionEvent.h"
#include "rules/GitRules.h"
#include "rules/HitPrinter.h"
#include "rules/ShellLineFixture.h"

namespace brask::RuleEngine {
namespace {

using test::commandOf;
using test::makeDirs;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

const Hit forcePush{"git.force-push", "force-pushes, which can overwrite history on the remote"};
const Hit pushMain{"git.push-main", "pushes directly to main/master"};
const Hit resetHard{"git.reset-hard", "discards uncommitted changes (git reset --hard)"};
const Hit cleanHit{"git.clean", "deletes untracked files (git clean)"};

ActionEvent eventIn(const std::string& cwd) {
    return ActionEvent(Agent::claude, "PreToolUse", Phase::preAction, "Bash", ActionKind::shell, cwd, "");
}

// A repository on the branch "feature", a repository on main beside it, one with a
// detached head, and a worktree whose ".git" file points into the main repository.
class GitRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeDirs(dir / "app/.git");
        makeDirs(dir / "app/src");
        writeFile(dir / "app/.git/HEAD", "ref: refs/heads/feature\n");
        makeDirs(dir / "other/.git/worktrees/wt");
        writeFile(dir / "other/.git/HEAD", "  ref: refs/heads/main\r\n");
        writeFile(dir / "other/.git/worktrees/wt/HEAD", "ref: refs/heads/master\n");
        makeDirs(dir / "detached/.git");
        writeFile(dir / "detached/.git/HEAD", "3f2a9c1d0e\n");
        makeDirs(dir / "wt");
        writeFile(dir / "wt/.git", "gitdir: ../other/.git/worktrees/wt\n");
        makeDirs(dir / "sub");
        writeFile(dir / "sub/.git", "gitdir: " + dir.path() + "/other/.git\n");
    }

    std::vector<Hit> hitsIn(const std::string& folder, const std::string& line) {
        return gitHits(commandOf(line), eventIn(dir / folder));
    }

    TempDir dir;
};

TEST_F(GitRulesTest, Pushes) {
    struct Case {
        std::string folder, line;
        std::vector<Hit> hits;
    };
    const std::vector<Case> cases{
        {"app", "git push --force", {forcePush}},
        {"app", "git push -f origin x", {forcePush}},
        {"app", "git push --force-with-lease", {forcePush}},
        {"app", "git push --force-with-lease=x:abc origin x", {forcePush}},
        {"app", "git push --mirror", {forcePush}},
        {"app", "git push origin +x", {forcePush}},
        {"app", "git push -uf origin x", {forcePush}},
        {"app", "git push --no-force", {}},
        {"app", "git push origin x", {}},
        {"app", "git push", {}},
        {"app", "git push origin main", {pushMain}},
        {"app", "git push origin HEAD:main", {pushMain}},
        {"app", "git push origin x:refs/heads/main", {pushMain}},
        {"app", "git push origin x:refs/heads/master:", {pushMain}},
        {"app", "git push origin x main-2", {}},
        {"app", "git push origin +main", {forcePush, pushMain}},
        {"app", "git push origin +master", {forcePush, pushMain}},
        {"app", "git push -f origin x main", {forcePush, pushMain}},
        {"other", "git push", {pushMain}},
        {"other", "git push origin", {pushMain}},
        {"other", "git push origin x", {}},
        {"detached", "git push", {}},
        {"app/src", "git push -C x", {}},
        {"app", "git -C ../other push", {pushMain}},
        {"other", "git -C ../app push", {}},
        {"app", "git -c push.default=current push", {}},
        {"other", "git -c push.default=current --no-pager push", {pushMain}},
        {"app", "git -C", {}},
        {"app", "git -c", {}},
        {"app", "git", {}},
        {"wt", "git push", {pushMain}},
        {"sub", "git push", {pushMain}},
    };
    for (const auto& c : cases) EXPECT_EQ(hitsIn(c.folder, c.line), c.hits) << c.folder << ": " << c.line;
}

TEST_F(GitRulesTest, ResetAndClean) {
    struct Case {
        std::string line;
        std::vector<Hit> hits;
    };
    const std::vector<Case> cases{
        {"git reset --hard HEAD~1", {resetHard}},
        {"git reset --hard", {resetHard}},
        {"git reset --soft", {}},
        {"git reset -h", {}},
        {"git clean -fd", {cleanHit}},
        {"git clean -fx", {cleanHit}},
        {"git clean -fdx", {cleanHit}},
        {"git clean --force -d", {cleanHit}},
        {"git clean -f -x", {cleanHit}},
        {"git clean -f", {}},
        {"git clean -n -d", {}},
        {"git clean --force --dry-run", {}},
        {"git status --hard", {}},
        {"git -C x reset --hard", {resetHard}},
    };
    for (const auto& c : cases) EXPECT_EQ(hitsIn("app", c.line), c.hits) << c.line;
}

TEST_F(GitRulesTest, CurrentBranch) {
    EXPECT_EQ(currentBranch(dir / "app"), "feature");
    EXPECT_EQ(currentBranch(dir / "app/src"), "feature");
    EXPECT_EQ(currentBranch(dir / "other"), "main");
    EXPECT_EQ(currentBranch(dir / "detached"), std::nullopt);
    EXPECT_EQ(currentBranch(dir / "wt"), "master");
    EXPECT_EQ(currentBranch(dir / "sub"), "main");
    EXPECT_EQ(currentBranch(dir / "missing"), std::nullopt);
    EXPECT_EQ(currentBranch(dir.path()), std::nullopt);
}

TEST_F(GitRulesTest, UnreadableHeadGivesNoBranch) {
    makeDirs(dir / "broken/.git/HEAD");  // a folder where the file should be
    EXPECT_EQ(currentBranch(dir / "broken"), std::nullopt);
    makeDirs(dir / "bad");
    writeFile(dir / "bad/.git", "gitdir: nowhere\n");
    EXPECT_EQ(currentBranch(dir / "bad"), std::nullopt);
    makeDirs(dir / "binary/.git");
    writeFile(dir / "binary/.git/HEAD", "ref: refs/heads/ma\xffin\n");
    EXPECT_EQ(currentBranch(dir / "binary"), std::nullopt);
    // A planted giant HEAD is not read at all (it would stall every call in the project).
    makeDirs(dir / "huge/.git");
    writeFile(dir / "huge/.git/HEAD", "ref: refs/heads/main\n");
    ASSERT_EQ(::truncate((dir / "huge/.git/HEAD").c_str(), off_t{8} << 30), 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(currentBranch(dir / "huge"), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(DockerHostMount, Descriptions) {
    TempDir home;
    ScopedEnv override("KESTRO_HOME_OVERRIDE", home.path());
    struct Case {
        std::string line;
        std::optional<std::string> description;
    };
    const std::vector<Case> cases{
        {"docker run -v /:/host image", "the whole disk (/)"},
        {"docker run --mount type=bind,source=" + home.path() + ",target=/x image", "your home folder"},
        {"docker run --mount type=bind,src=~,dst=/x image", "your home folder"},
        {"docker run --volume=$HOME:/h image", "your home folder"},
        {"docker create -v /var/run/docker.sock:/var/run/docker.sock image", "/var/run/docker.sock"},
        {"podman run -v/private/var/run/docker.sock:/s image", "/private/var/run/docker.sock"},
        {"nerdctl run --volume /Users:/u image", "/Users"},
        {"docker run -v /Users/../:/x image", "the whole disk (/)"},
        {"docker run -v ./data:/data image", std::nullopt},
        {"docker run -v myvolume:/data image", std::nullopt},
        {"docker run -v /srv/data:/data image", std::nullopt},
        {"docker run --mount type=bind,target=/x,source= image", std::nullopt},
        {"docker run --mount type=volume,dst=/x,source=/ image", "the whole disk (/)"},
        {"docker ps -v /:/x", std::nullopt},
        {"docker run image -v", std::nullopt},
        {"docker run -v /srv:/a -v /:/b image", "the whole disk (/)"},
    };
    for (const auto& c : cases) EXPECT_EQ(dockerHostMount(commandOf(c.line)), c.description) << c.line;
}

}  // namespace
}  // namespace brask::RuleEngine
