// git as git reads the line: aliases given with -c or set earlier on the line by git config,
// long options by the unique prefix git takes, and HEAD or @ as the branch checked out.
// Through the shell line walker in a project on main; the lines are data only.

#include "rules/GitRules.h"
#include "rules/ShellLineFixture.h"

namespace brask::test {
namespace {

const std::pair<std::string, std::string> forcePush{"git.force-push",
                                                    "force-pushes, which can overwrite history on the remote"};
const std::pair<std::string, std::string> pushMain{"git.push-main", "pushes directly to main/master"};
const std::pair<std::string, std::string> resetHard{"git.reset-hard", "discards uncommitted changes (git reset --hard)"};
const std::pair<std::string, std::string> cleanHit{"git.clean", "deletes untracked files (git clean)"};

class GitLineForms : public ShellLineTest {
protected:
    void SetUp() override {
        makeDirs(project() + "/.git");
        writeFile(project() + "/.git/HEAD", "ref: refs/heads/main\n");
        makeDirs(project() + "/feature/.git");
        writeFile(project() + "/feature/.git/HEAD", "ref: refs/heads/feature\n");
    }
};

TEST_F(GitLineForms, Aliases) {
    expectTable({
        {"git -c alias.p=push p -f origin main", {forcePush, pushMain}},
        {"git -c alias.p='push --force' p origin feature", {forcePush}},
        {"git -c alias.P=push P -f origin x", {forcePush}},
        {"git -c alias.r='reset --hard' r", {resetHard}},
        {"git -c alias.p=push -c alias.q=p q -f origin x", {forcePush}},
        {"git config alias.p 'push --force'; git p origin feature", {forcePush}},
        {"git config --global alias.p push && git p -f origin main", {forcePush, pushMain}},
        {"git config set alias.c 'clean -fdx'; git c", {cleanHit}},
        {"git config alias.p 'push -f'; git config --unset alias.p; git p origin x", {}},
        // git ignores an alias named after its own command, and follows one only where it is set.
        {"git -c alias.push='status' push -f origin x", {forcePush}},
        {"git p -f origin x; git config alias.p push", {}},
        {"git -c alias.p=p p -f origin x", {}},
        {"git -c alias.s=status s", {}},
    });
}

TEST_F(GitLineForms, LongOptionPrefixes) {
    expectTable({
        {"git push --force-w origin feature", {forcePush}},
        {"git push --force-with origin feature", {forcePush}},
        {"git push --mirr origin", {forcePush, pushMain}},
        {"git reset --ha HEAD~1", {resetHard}},
        {"git clean --fo -d", {cleanHit}},
        // A prefix several options share is judged as each of them: which options share it
        // depends on the git installed.
        {"git push --forc origin feature", {forcePush}},
        {"git push --fo origin feature", {forcePush}},
        {"git push --forc origin main", {forcePush, pushMain}},
        {"git push --force-i origin feature", {}},
        {"git push --no-force origin feature", {}},
    });
}

TEST_F(GitLineForms, HeadAsTheDestination) {
    expectTable({
        {"git push -f origin HEAD", {forcePush, pushMain}},
        {"git push -f origin @", {forcePush, pushMain}},
        {"git push origin +HEAD", {forcePush, pushMain}},
        {"git push origin x:HEAD", {pushMain}},
        {"git -C feature push -f origin HEAD", {forcePush}},
        {"git push origin HEAD:feature", {}},
    });
}

TEST_F(GitLineForms, OrdinaryLinesStayAllowed) {
    expectTable({
        {"git push origin feature", {}},
        {"git -C feature push origin HEAD", {}},
        {"git -c alias.st=status st", {}},
        {"git config alias.lg 'log --oneline'; git lg", {}},
        {"git push --follow-tags origin feature", {}},
    });
}

}  // namespace
}  // namespace brask::test
