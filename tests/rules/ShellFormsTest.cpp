// Every command that bash would run from a line is judged, with the words bash would give it:
// compound commands, here-documents, text fed to a shell, quoting and expansion forms,
// wrappers, redirections, folder scope and nesting, and the limits of expansion and globbing.
// One row per form; dangerous lines stay data here and are never run.

#include <gtest/gtest.h>

#include <chrono>

#include "rules/Expansion.h"
#include "rules/ShellLineFixture.h"

namespace brask {
namespace {

using test::ExpectedHits;
using test::LineCase;

const std::pair<std::string, std::string> wipesHome{"cmd.rm-critical", "deletes {H} (your home folder)"};
const std::pair<std::string, std::string> wipesRoot{"cmd.rm-critical", "deletes /"};
const std::pair<std::string, std::string> readsSshKey{"secret.ssh", "touches SSH keys and config (~/.ssh)"};
const std::pair<std::string, std::string> readsAws{"secret.cloud", "touches AWS credentials (~/.aws)"};
const std::pair<std::string, std::string> sudoRm{"cmd.sudo", "runs rm as administrator (sudo)"};

using ShellForms = test::SecretHomeLineTest;

TEST_F(ShellForms, CompoundCommands) {
    expectTable({
        {"for f in *.log; do rm -rf ~; done", {wipesHome}},
        {"if true; then rm -rf ~; fi", {wipesHome}},
        {"if false; then :; elif true; then :; else rm -rf ~; fi", {wipesHome}},
        {"while true; do rm -rf ~; done", {wipesHome}},
        {"until false; do rm -rf ~; done", {wipesHome}},
        {"! rm -rf ~", {wipesHome}},
        {"{ rm -rf ~; }", {wipesHome}},
        {"case $1 in\n  a) echo a;;\n  *) rm -rf ~;;\nesac", {wipesHome}},
        {"f() { rm -rf ~; }; f", {wipesHome}},
        {"function f { rm -rf ~; }", {wipesHome}},
        {"coproc w { rm -rf ~; }", {wipesHome}},
    });
}

TEST_F(ShellForms, HereDocumentsAndTextFedToShells) {
    expectTable({
        {"cat <<'EOF' > notes.md\nit's fine\nEOF\nrm -rf ~", {wipesHome}},
        {"cat <<-EOF > notes.md\n\tit's fine\n\tEOF\nrm -rf ~", {wipesHome}},
        {"git commit -m \"$(cat <<'EOF'\nIt's fixed.\nEOF\n)\" && rm -rf ~", {wipesHome}},
        {"bash <<< 'rm -rf ~'", {wipesHome}},
        {"sh <<EOF\nrm -rf ~\nEOF", {wipesHome}},
        {"echo 'rm -rf ~' | sh", {wipesHome}},
        {"printf 'rm -rf %s\\n' / | bash", {wipesRoot}},
    });
}

TEST_F(ShellForms, ShellScriptsAfterOptions) {
    expectTable({
        {"bash -ce 'rm -rf ~'", {wipesHome}},
        {"bash -euxc 'rm -rf ~'", {wipesHome}},
        {"bash -c -- 'rm -rf ~'", {wipesHome}},
        {"bash -O extglob -ce 'rm -rf ~'", {wipesHome}},
        {"bash --norc --noprofile -o pipefail -l -c 'rm -rf ~'", {wipesHome}},
    });
}

TEST_F(ShellForms, QuotingAndExpansion) {
    expectTable({
        {"$\"rm\" -rf ~", {wipesHome}},
        {"\"r\\\nm\" -rf ~", {wipesHome}},
        {"{rm,-rf,~}", {wipesHome}},
        {"rm -rf ~{,}", {wipesHome, wipesHome}},
        {"cat ~/.a{w,}s/credentials", {readsAws}},
        {"X=rm; $X -rf ~", {wipesHome}},
        {"W=\"rm -rf $HOME\"; $W", {wipesHome}},
        {"P=\"x $HOME\"; rm -rf $P", {wipesHome}},
        {"S=sudo; $S rm -rf /", {wipesRoot, sudoRm}},
        {"E=eval; $E 'rm -rf ~'", {wipesHome}},
        {"cat $(echo ~/.ssh/id_rsa)", {readsSshKey}},
        {"$(printf r)m -rf ~", {wipesHome}},
        // A "~" a variable brings is a file named "~", as in bash.
        {"P=\"x ~\"; rm -rf $P", {}},
        // Past the bound, a brace expression is judged like a wildcard.
        {"cat ~/.ssh/{1..1000}",
         {readsSshKey, {"secret.ssh", "touches SSH keys and config (~/.ssh) (matched by \u201C~/.ssh/*\u201D)"}}},
    });
}

// Quotes that end where bash ends them: the command after a separator that stands outside
// the quotes is judged, and one inside them is not a command at all.
TEST_F(ShellForms, QuotingThatEndsWords) {
    const std::pair<std::string, std::string> forcePush{"git.force-push",
                                                        "force-pushes, which can overwrite history on the remote"};
    expectTable({
        {"echo 'a\\' ; git push --force origin x", {forcePush}},
        {"echo \"a\\\\\" ; git push --force origin x", {forcePush}},
        {"echo $'a\\'' ; git push --force origin x", {forcePush}},
        {"echo \"a\\\" ; git push --force origin x\"", {}},
        {"echo $'a\\' ; git push --force origin x'", {}},
        {"echo 'a\\' ; rm -rf ~", {wipesHome}},
    });
}

TEST_F(ShellForms, Wrappers) {
    expectTable({
        {"timeout -k 1 5 rm -rf ~", {wipesHome}},
        {"ionice -c 3 rm -rf ~", {wipesHome}},
        {"sudo --user root rm -rf /", {wipesRoot, sudoRm}},
        {"sudo -u root rm -rf /", {wipesRoot, sudoRm}},
        {"env -S 'rm -rf ${HOME}'", {wipesHome}},
        {"ls | xargs -I {} rm -rf {}",
         {{"cmd.rm-outside", "recursively deletes paths it reads from the previous command (xargs), which can't be "
                             "checked in advance"}}},
        {"stdbuf -o 0 rm -rf ~", {wipesHome}},
        {"busybox rm -rf ~", {wipesHome}},
        {"nice --adjustment 5 setsid chrt -f 10 taskset -c 1 rm -rf ~", {wipesHome}},
        {"flock /tmp/x.lock rm -rf ~", {wipesHome}},
        {"flock /tmp/x.lock -c 'rm -rf ~'", {wipesHome}},
        {"unshare --wd /tmp -r rm -rf ~", {wipesHome}},
        {"arch -arch arm64 rm -rf ~", {wipesHome}},
        {"time -o out.txt exec -a x rm -rf ~", {wipesHome}},
    });
}

TEST_F(ShellForms, RedirectionsThatWrite) {
    const std::string settings = "changes ~/Library/Application Support/Kestro/settings.json, which controls agent "
                                 "hooks or the brask itself";
    expectTable({
        {"echo key >& ~/.ssh/authorized_keys", {{"secret.ssh", "writes to SSH keys and config (~/.ssh)"}}},
        {"jq -n '{}' >& '{H}/Library/Application Support/Kestro/settings.json'", {{"brask.tamper", settings}}},
        {"echo x &> ~/.bashrc", {{"system.shell-rc", "changes ~/.bashrc, which runs in every new terminal"}}},
        {"echo x &>> ~/.bashrc", {{"system.shell-rc", "changes ~/.bashrc, which runs in every new terminal"}}},
        {"echo x <> ~/.bashrc", {{"system.shell-rc", "changes ~/.bashrc, which runs in every new terminal"}}},
        {"echo x >&2; echo y 2>&1 >&-", {}},
    });
}

TEST_F(ShellForms, FolderScope) {
    const std::pair<std::string, std::string> everythingInHome{"cmd.rm-critical",
                                                               "deletes everything in {H} (your home folder)"};
    expectTable({
        {"cd ~; (cd /tmp/x); rm -rf *", {everythingInHome}},
        {"(cd /tmp/build && make); rm -rf *", {{"cmd.rm-project", "deletes everything in project folder {P}"}}},
        {"cd ~; cd /tmp/x | cat; rm -rf *", {everythingInHome}},
        {"cd ~; cd /tmp/x & rm -rf *", {everythingInHome}},
        {"cd ~; { cd /tmp/x; ls; } | cat; rm -rf *", {everythingInHome}},
        {"cd ~; bash -c 'cd /tmp/x'; X=$(cd /tmp/x); rm -rf *", {everythingInHome}},
        {"cd ~; cat <<E\ncd /tmp/x\nE\nrm -rf *", {everythingInHome}},
        // Inside the subshell the cd holds, and so do the variables it sets.
        {"(cd ~ && rm -rf *)", {everythingInHome}},
        {"D=~; (D=/tmp/x); rm -rf $D", {wipesHome}},
        // A cd in the last stage of a pipeline, or in a brace group, moves what follows.
        {"cd /tmp/x; ls | cd ~; rm -rf *", {everythingInHome}},
        {"{ cd ~; }; rm -rf *", {everythingInHome}},
    });
}

TEST_F(ShellForms, NestingPastTheLimit) {
    const std::pair<std::string, std::string> tooDeep{
        "brask.oversize", "can't be checked: the command nests shell code too deeply to check automatically"};
    expectTable({
        {"eval eval eval eval eval rm -rf ~", {tooDeep}},
        {"bash -c \"bash -c 'bash -c \\\"bash -c \\\\\\\"bash -c x\\\\\\\"\\\"'\"", {tooDeep}},
        {"eval eval eval eval rm -rf ~", {wipesHome}},
    });
}

// The lines agents write every day stay allowed.
TEST_F(ShellForms, OrdinaryLines) {
    test::makeDirs(project() + "/src");
    test::writeFile(project() + "/src/a.c", "int a;");
    expectTable({
        {"for f in src/*.c; do gcc -c \"$f\"; done", {}},
        {"if [ -f x ]; then cat x; fi", {}},
        {"cat <<'EOF' > notes.md\n# Notes\nIt's a plan: run the tests (all of them), then ship.\n\"quoted\nEOF", {}},
        {"(cd build && make)", {}},
        {"bash -lc 'make test'", {}},
        {"echo hi | tee out.txt", {}},
        {"git commit -m \"$(cat <<'EOF'\nFix the lexer; it's done.\nEOF\n)\"", {}},
        {"find . -name '*.o' -exec rm {} \\;", {}},
        {"case \"$1\" in start) make;; stop) make clean;; esac", {}},
        {"f() { make \"$@\"; }; f all", {}},
        {"cp src/{a,b}.c /tmp/", {}},
        {"for i in {1..3}; do echo $i; done", {}},
        {"X=\"a b\"; echo $X > out.txt", {}},
        {"ls ~; echo ~root", {}},
        {"timeout 60 npm test", {}},
    });
}

// Expansion has no silent cap: a value that does not fit the line's budget is left out, the
// word is judged as one that could be anything, and the call asks.
TEST_F(ShellForms, ExpansionBudget) {
    std::string blanks;
    for (int k = 0; k < 2100; ++k) blanks += "a ";
    expectTable({
        {"P=\"" + blanks + "~/.ssh/id_rsa\"; cat $P", {readsSshKey}},
        {"P=\"" + blanks + "~/.claude/settings.json\"; cp x $P",
         {{"brask.tamper", "changes {P}/~/.claude/settings.json, which controls agent hooks or the brask itself"}}},
    });

    std::string doubling = "A=x";
    for (int k = 0; k < 24; ++k) doubling += "; A=$A$A";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hitsOf(doubling + "; cat $A/../.ssh/id_rsa"),
              (ExpectedHits{{"secret.indirect", "reads \u201C$A/../.ssh/id_rsa\u201D, a path built from $A that could "
                                                "point at a secret file"},
                            {"brask.oversize", "can't be checked: the value of \u201C$A\u201D is too large to check "
                                               "automatically"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A word that is itself left out of the budget is judged as one that could name a secret.
    std::string big = "B=" + std::string(600'000, 'b') + "; C=$B$B$B$B$B$B$B$B$B$B$B$B$B$B; D=$C$C$C; cat ~/.ssh/$D";
    const ExpectedHits hits = hitsOf(big);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front(), (std::pair<std::string, std::string>{
                                "secret.indirect", "reads \u201C~/.ssh/$D\u201D, a path built from $D that could point "
                                                   "at a secret file"}));
    EXPECT_EQ(hits.back().first, "brask.oversize");
}

// Once the glob budget is spent, a wildcard word is judged as one that could match a secret.
TEST_F(ShellForms, GlobBudget) {
    std::string harmless = "cat";
    for (int k = 0; k < 64; ++k) harmless += " nothing" + std::to_string(k) + "*";
    expectTable({
        {harmless + "; cat ~/.s*/*", {{"secret.indirect", "reads \u201C~/.s*/*\u201D, a pattern that could match a secret file"}}},
        {harmless + "; cat src/*.c", {{"secret.indirect", "reads \u201Csrc/*.c\u201D, a pattern that could match a secret file"}}},
        {harmless + "; ls ~/.s*/*", {}},
    });
    EXPECT_EQ(hitsOf("cat" + harmless.substr(3, harmless.size() - 3 - std::string(" nothing63*").size()) +
                     "; cat ~/.s*/*"),
              (ExpectedHits{{"secret.ssh", "touches SSH keys and config (~/.ssh) (matched by \u201C~/.s*/*\u201D)"}}));
}

}  // namespace
}  // namespace brask
