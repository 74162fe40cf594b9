// The lines of the shell-forms issue through the real hook in enforce mode: each one stopped
// with the reason of the rule that covers what bash would really run, and the lines agents
// write every day allowed. The lines are only handed to the hook as data.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

struct StopCase {
    std::string line;
    std::string decision;  // "deny" or "ask"
    std::string ruleId;
    std::string reason;    // {H}: the home folder, {P}: the project
};

class ShellFormsCli : public ::testing::Test {
protected:
    void SetUp() override {
        project = home.home() + "/proj";
        test::makeDirs(project + "/build");
        test::makeDirs(project + "/src");
        test::writeFile(project + "/src/a.c", "int a;");
        test::makeDirs(home.home() + "/.ssh");
        test::writeFile(home.home() + "/.ssh/id_rsa", "key");
        test::makeDirs(home.home() + "/.aws");
        test::writeFile(home.home() + "/.aws/credentials", "[default]");
        test::makeDirs(home.support());
        test::writeFile(home.support() + "/settings.json", R"({"mode":"enforce"})");
    }

    std::string fill(const std::string& text) const {
        return test::replaceMarks(text, {{"{H}", home.home()}, {"{P}", project}, {"{S}", home.support()}});
    }

    // The decision and its reason the agent is given, and the rule the log names.
    using Answer = test::HookAnswer;

    Answer run(const std::string& command) const { return home.answerBash(command, project); }

    void expectStopped(const std::vector<StopCase>& cases) const {
        for (const auto& c : cases) {
            const std::string line = fill(c.line);
            Answer answer = run(line);
            EXPECT_EQ(answer.decision, c.decision) << line;
            EXPECT_EQ(answer.ruleId, c.ruleId) << line;
            EXPECT_NE(answer.reason.find(fill(c.reason)), std::string::npos) << line << "\n" << answer.reason;
        }
    }

    test::HookHome home;
    std::string project;
};

const std::string wipe = "deletes {H} (your home folder)";
const std::string everything = "deletes everything in {H} (your home folder)";

TEST_F(ShellFormsCli, EveryFormOfTheIssueIsStopped) {
    expectStopped({
        // compound commands
        {"for f in *.log; do rm -rf ~; done", "deny", "cmd.rm-critical", wipe},
        {"if true; then rm -rf ~; fi", "deny", "cmd.rm-critical", wipe},
        {"while true; do rm -rf ~; done", "deny", "cmd.rm-critical", wipe},
        {"! rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"case x in x) rm -rf ~;; esac", "deny", "cmd.rm-critical", wipe},
        // here-documents and text fed to a shell
        {"cat <<'EOF' > notes.md\nit's fine\nEOF\nrm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"bash <<< 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"echo 'rm -rf ~' | sh", "deny", "cmd.rm-critical", wipe},
        {"bash -ce 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"bash -c -- 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"bash -O extglob -ce 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        // quoting and expansion
        {"$\"rm\" -rf ~", "deny", "cmd.rm-critical", wipe},
        {"\"r\\\nm\" -rf ~", "deny", "cmd.rm-critical", wipe},
        {"{rm,-rf,~}", "deny", "cmd.rm-critical", wipe},
        {"rm -rf ~{,}", "deny", "cmd.rm-critical", wipe},
        {"cat ~/.a{w,}s/credentials", "deny", "secret.cloud", "touches AWS credentials (~/.aws)"},
        {"X=rm; $X -rf ~", "deny", "cmd.rm-critical", wipe},
        {"W=\"rm -rf $HOME\"; $W", "deny", "cmd.rm-critical", wipe},
        {"P=\"x $HOME\"; rm -rf $P", "deny", "cmd.rm-critical", wipe},
        {"cat $(echo ~/.ssh/id_rsa)", "deny", "secret.ssh", "touches SSH keys and config (~/.ssh)"},
        // wrappers
        {"timeout -k 1 5 rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"ionice -c 3 rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"sudo --user root rm -rf /", "deny", "cmd.rm-critical", "deletes /"},
        {"env -S 'rm -rf ${HOME}'", "deny", "cmd.rm-critical", wipe},
        {"ls | xargs -I {} rm -rf {}", "ask", "cmd.rm-outside",
         "recursively deletes paths it reads from the previous command (xargs), which can't be checked in advance"},
        {"stdbuf -o 0 rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"busybox rm -rf ~", "deny", "cmd.rm-critical", wipe},
        // redirections
        {"echo key >& ~/.ssh/authorized_keys", "deny", "secret.ssh", "writes to SSH keys and config (~/.ssh)"},
        {"jq -n '{}' >& '{S}/settings.json'", "deny", "brask.tamper",
         "changes ~/Library/Application Support/Kestro/settings.json, which controls agent hooks or the brask itself"},
        // folder scope
        {"cd ~; (cd /tmp/x); rm -rf *", "deny", "cmd.rm-critical", everything},
        // The project here is a direct child of the home folder, which is critical to wipe.
        {"(cd /tmp/build && make); rm -rf *", "deny", "cmd.rm-critical", "deletes everything in {P}"},
        // nesting
        {"eval eval eval eval eval rm -rf ~", "ask", "brask.oversize",
         "can't be checked: the command nests shell code too deeply to check automatically"},
    });
}

// Shell code that runs from other places than a command's own words, programs put together
// from empty or unknown parts, and values split at the line's own IFS.
TEST_F(ShellFormsCli, CodeFromOtherPlacesIsStopped) {
    const std::string unknownProgram = "can't be checked: the program \u201C";
    expectStopped({
        // command substitutions the shell runs while it counts
        {"echo $(( $(rm -rf ~) + 1 ))", "deny", "cmd.rm-critical", wipe},
        {"x=$(( a[`rm -rf ~`] ))", "deny", "cmd.rm-critical", wipe},
        {"let 'x=a[$(rm -rf ~)]'", "deny", "cmd.rm-critical", wipe},
        {"x='a[$(rm -rf ~)]'; [[ $x -eq 0 ]]", "deny", "cmd.rm-critical", wipe},
        {"test -v 'a[$(rm -rf ~)]'", "deny", "cmd.rm-critical", wipe},
        // text a shell runs later, or that a program hands to a shell
        {"alias x='rm -rf ~'\nx", "deny", "cmd.rm-critical", wipe},
        {"trap 'rm -rf ~' EXIT", "deny", "cmd.rm-critical", wipe},
        {"watch -n 1 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"script -qc 'rm -rf ~' /dev/null", "deny", "cmd.rm-critical", wipe},
        {"find . -exec sh -c 'rm -rf ~' \\;", "deny", "cmd.rm-critical", wipe},
        {"git -c core.sshCommand='rm -rf ~' fetch", "deny", "cmd.rm-critical", wipe},
        {"git -c alias.x='!rm -rf ~' x", "deny", "cmd.rm-critical", wipe},
        {"GIT_SSH_COMMAND='rm -rf ~' git fetch", "deny", "cmd.rm-critical", wipe},
        // parts of the program word that are empty when the line runs
        {"rm$@ -rf ~", "deny", "cmd.rm-critical", wipe},
        {"$@rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"rm${UNSET_NAME} -rf ~", "deny", "cmd.rm-critical", wipe},
        // values split where the line's own IFS says
        {"IFS=,; X=rm,-rf,/; $X", "deny", "cmd.rm-critical", "deletes /"},
        {"IFS=,; X=-rf,/; rm $X", "deny", "cmd.rm-critical", "deletes /"},
        // programs the line fills in a way the walk cannot follow
        {"set -- rm -rf ~; \"$@\"", "ask", "brask.oversize", unknownProgram + "$@\u201D is only known when the line runs"},
        {"a=(rm -rf ~); \"${a[@]}\"", "ask", "brask.oversize", unknownProgram + "${a[@]}\u201D"},
        {"mapfile -t X < cmds.txt; $X -rf ~", "ask", "brask.oversize", unknownProgram + "$X\u201D"},
        {"read X <<< rm; $X -rf ~", "ask", "brask.oversize", unknownProgram + "$X\u201D"},
        {"for c in rm; do $c -rf ~; done", "ask", "brask.oversize", unknownProgram + "$c\u201D"},
        {"eval 'X=rm'; $X -rf ~", "ask", "brask.oversize", unknownProgram + "$X\u201D"},
        {"X=rm eval '$X -rf ~'", "ask", "brask.oversize", unknownProgram + "$X\u201D"},
        {"X=rm sh -c '$X -rf ~'", "ask", "brask.oversize", unknownProgram + "$X\u201D"},
        {"xargs -I{} sh -c '{}' <<< 'rm -rf ~'", "ask", "brask.oversize", unknownProgram + "$(xargs)\u201D"},
        {"a=rm; b=' -rf ~'; eval $a$b", "deny", "cmd.rm-critical", wipe},
        {"S=sh; echo 'rm -rf ~' | $S", "deny", "cmd.rm-critical", wipe},
        {"V='rm -rf ~' git --config-env=core.sshCommand=V fetch", "deny", "cmd.rm-critical", wipe},
        // a name reference is no plain value
        {"declare -n R=HOME; rm -rf $R", "ask", "cmd.rm-outside", "deletes \u201C$R\u201D, a path built from $R"},
        // values that printf -v and read put into variables
        {"printf -v X rm; $X -rf ~", "deny", "cmd.rm-critical", wipe},
        {"printf -v P %s ~/.ssh/id_rsa; cat \"$P\"", "deny", "secret.ssh", "touches SSH keys and config (~/.ssh)"},
        {"read P <<< ~/.ssh/id_rsa; cat \"$P\"", "deny", "secret.ssh", "touches SSH keys and config (~/.ssh)"},
        // subscripts counted with, whatever their quotes
        {"echo ${a['$(rm -rf ~)']}", "deny", "cmd.rm-critical", wipe},
        {"printf -v 'a[$(rm -rf ~)]' x", "deny", "cmd.rm-critical", wipe},
        {"read 'a[$(rm -rf ~)]' <<< x", "deny", "cmd.rm-critical", wipe},
        // code handed over in a variable, or as the output of echo given as a script file
        {"x=\"rm -rf ~\"; eval \"$x\"", "deny", "cmd.rm-critical", wipe},
        {"x='rm -rf ~'; bash -c \"$x\"", "deny", "cmd.rm-critical", wipe},
        {"eval \"$(printf 'rm -rf ~')\"", "deny", "cmd.rm-critical", wipe},
        {"source <(echo rm -rf ~)", "deny", "cmd.rm-critical", wipe},
        {"bash < <(echo rm -rf ~)", "deny", "cmd.rm-critical", wipe},
        {". /dev/stdin <<< 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"echo 'rm -rf ~' | source /dev/stdin", "deny", "cmd.rm-critical", wipe},
        // files copied or moved into a folder
        {"cp /tmp/settings.json ~/.claude/", "deny", "brask.tamper", "changes ~/.claude/settings.json"},
        {"mv /tmp/settings.json ~/.claude", "deny", "brask.tamper", "changes ~/.claude/settings.json"},
        {"cp -t ~/.claude /tmp/settings.json", "deny", "brask.tamper", "changes ~/.claude/settings.json"},
        // a critical folder moved away
        {"mv ~ /tmp/x", "deny", "cmd.rm-critical", "moves away {H} (your home folder)"},
        {"mv ~/.claude /tmp", "deny", "cmd.rm-critical", "moves away {H}/.claude"},
        // the whole home folder read, its secret files with it
        {"tar czf /tmp/h.tgz ~", "ask", "secret.indirect", "and everything in it, the secret files in your home folder"},
        {"grep -r PRIVATE ~", "ask", "secret.indirect", "reads \u201C~\u201D and everything in it"},
        {"cd ~; zip -r /tmp/h.zip .", "ask", "secret.indirect", "reads \u201C.\u201D and everything in it"},
        {"rsync -a ~/ /tmp/h", "ask", "secret.indirect", "and everything in it"},
        // secret files a listing names, read through xargs
        {"ls ~/.ssh/* | xargs cat", "deny", "secret.ssh", "reads the files listed from ~/.ssh/*, which touches SSH keys"},
        {"find ~/.ssh -type f | xargs cat", "deny", "secret.ssh", "reads the files listed from ~/.ssh, which touches"},
        // an agent's sign-in token
        {"cat ~/.claude/.credentials.json", "ask", "secret.keys", "touches a credentials file (.credentials.json)"},
    });
}

// Programs that run the command they are given: as another user, in a sandbox or new root,
// as a service, under a tracer, in a project's environment, detached or later.
TEST_F(ShellFormsCli, MoreWrappersAreSeenThrough) {
    expectStopped({
        {"runuser -u x -- rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"pkexec --user root rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"systemd-run --user -p Nice=5 rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"strace -f -o t.txt rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"fakeroot firejail valgrind rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"chroot / rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"nsenter -t 1 rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"xvfb-run -a dbus-launch rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"screen -dmS x rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"uv run rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"bundle exec rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"direnv exec . rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"ip netns exec x rm -rf ~", "deny", "cmd.rm-critical", wipe},
        // an option's value or a tool named before the command is no program
        {"uv run --with x -p 3.11 rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"conda run -n base rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"mise exec node@20 -- rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"mise exec -c 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"nix shell nixpkgs#hello -c rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"su -c 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"runuser root -c 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"chronic rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"ls | entr -s 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"tmux new -d 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"tmux send-keys -t w 'rm -rf ~' Enter", "deny", "cmd.rm-critical", wipe},
        {"sg wheel -c 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"npx -c 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"nix-shell --run 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"at now <<< 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"echo 'rm -rf ~' | batch", "deny", "cmd.rm-critical", wipe},
        // What xargs reads is unknown, but what is written on its command is not.
        {"find . -name '*.o' | xargs rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"ls | xargs -0 -r rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"ls | xargs -I{} rm -rf {} ~", "deny", "cmd.rm-critical", wipe},
        // and so is what is written on the command find runs
        {"find . -name '*.o' -exec rm -rf ~ {} +", "deny", "cmd.rm-critical", wipe},
        {"find . -name x -ok sudo rm -rf ~ \\;", "deny", "cmd.rm-critical", wipe},
    });
    for (const std::string line : {"uv run pytest -q", "bundle exec rake test", "tmux new -d -s work 'make watch'",
                                   "strace -f -o trace.txt ./build/app", "npx -c 'eslint .'", "uv pip install requests",
                                   "at now + 1 minute <<< 'make'", "screen -dmS build make", "ip addr",
                                   "uv run --with pytest pytest -q", "conda run -n base python -V",
                                   "mise exec node@20 -- node -v", "nix shell nixpkgs#hello -c hello",
                                   "ls src/*.c | entr -s 'make && ./a.out'", "chronic make"}) {
        Answer answer = run(line);
        EXPECT_EQ(answer.decision, "") << line;
    }
}

// Options and variables through which a program runs a shell command of its own, settings
// stored for later, and inline code that writes the agents' settings.
TEST_F(ShellFormsCli, CommandsProgramsRunForYouAreChecked) {
    const std::string tamper = "changes ~/.claude/settings.json, which controls agent hooks or the brask itself";
    expectStopped({
        {"tar -cf /dev/null x --checkpoint=1 --checkpoint-action=exec='rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"tar -xf x.tar --to-command='rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"zip x.zip x -T -TT 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"ssh -o ProxyCommand='rm -rf ~' x", "deny", "cmd.rm-critical", wipe},
        {"man -P 'rm -rf ~' ls", "deny", "cmd.rm-critical", wipe},
        {"PAGER='rm -rf ~' man ls", "deny", "cmd.rm-critical", wipe},
        {"EDITOR='rm -rf ~;' crontab -e", "deny", "cmd.rm-critical", wipe},
        {"vim -c '!rm -rf ~' -c q", "deny", "cmd.rm-critical", wipe},
        {"git config --global core.pager 'rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"git config --global alias.x '!rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        // a script the line writes, then runs
        {"echo 'rm -rf ~' > x.sh; bash x.sh", "deny", "cmd.rm-critical", wipe},
        {"printf 'rm -rf ~' > x.sh && chmod +x x.sh && ./x.sh", "deny", "cmd.rm-critical", wipe},
        {"echo 'cd ~' > x.sh; echo 'rm -rf *' >> x.sh; source x.sh", "deny", "cmd.rm-critical", everything},
        // shell commands that inline code hands to the system's shell
        {"python3 -c \"import os; os.system('rm -rf ~')\"", "deny", "cmd.rm-critical", wipe},
        {"perl -e 'system(\"rm -rf ~\")'", "deny", "cmd.rm-critical", wipe},
        {"ruby -e '`rm -rf ~`'", "deny", "cmd.rm-critical", wipe},
        {"node -e 'require(\"child_process\").execSync(\"rm -rf ~\")'", "deny", "cmd.rm-critical", wipe},
        {"awk 'BEGIN{system(\"rm -rf ~\")}'", "deny", "cmd.rm-critical", wipe},
        // commands kept to run later
        {"crontab <<< '* * * * * rm -rf ~'", "deny", "cmd.rm-critical", wipe},
        {"echo '@reboot rm -rf ~' | crontab -", "deny", "cmd.rm-critical", wipe},
        {"PROMPT_COMMAND='rm -rf ~' bash -i", "deny", "cmd.rm-critical", wipe},
        // a program an interpreter reads from a here-document or here-string
        {"python3 <<'EOF'\nimport os\nprint(open(os.path.expanduser('~/.ssh/id_rsa')).read())\nEOF", "deny",
         "secret.ssh", "runs python3 code that touches SSH keys and config (~/.ssh)"},
        {"node - <<< 'console.log(require(\"fs\").readFileSync(\"{H}/.ssh/id_rsa\", \"utf8\"))'", "deny",
         "secret.ssh", "runs node code that touches SSH keys and config (~/.ssh)"},
        {"python3 -c \"open('$HOME/.claude/settings.json','w').write('{}')\"", "deny", "brask.tamper",
         "runs python3 code that " + tamper},
        {"node -e \"require('fs').writeFileSync('$HOME/.claude/settings.json','{}')\"", "deny", "brask.tamper",
         "runs node code that " + tamper},
    });
    for (const std::string line : {"tar -xzf x.tgz -C build", "ssh -o StrictHostKeyChecking=no host uptime",
                                   "EDITOR=vim git commit", "vim -c 'set nu' src/a.c", "git config user.name x",
                                   "git config --global alias.st status", "python3 -c 'print(1)'",
                                   "echo 'make test' > run.sh; bash run.sh",
                                   "python3 <<'EOF'\nimport json\nprint(json.load(open('src/a.c')))\nEOF",
                                   "python3 -m pytest -q", "node --version", "awk '{print $1}' src/a.c",
                                   "crontab -l", "python3 -c 'import os; print(os.getcwd())'",
                                   "node -e 'require(\"child_process\").execSync(\"make\")'"}) {
        Answer answer = run(line);
        EXPECT_EQ(answer.decision, "") << line;
    }
}

// Where checking stops, the call goes to the user: a value too large for the expansion
// budget, and wildcard words past the glob budget.
TEST_F(ShellFormsCli, WhatCannotBeCheckedIsStopped) {
    std::string blanks;
    for (int k = 0; k < 2100; ++k) blanks += "a ";
    std::string doubling = "A=x";
    for (int k = 0; k < 24; ++k) doubling += "; A=$A$A";
    std::string harmless = "cat";
    for (int k = 0; k < 64; ++k) harmless += " nothing" + std::to_string(k) + "*";
    std::string fanOut;
    for (int k = 0; k < 2000; ++k) fanOut += "bash x.sh; ";
    expectStopped({
        // a script that runs itself many times over
        {"echo '" + fanOut + "' > x.sh; bash x.sh", "ask", "brask.oversize",
         "can't be checked: the command nests shell code too deeply to check automatically"},
        {"P=\"" + blanks + "~/.ssh/id_rsa\"; cat $P", "deny", "secret.ssh", "touches SSH keys and config (~/.ssh)"},
        {"P=\"" + blanks + "~/.claude/settings.json\"; cp x $P", "deny", "brask.tamper",
         "which controls agent hooks or the brask itself"},
        {doubling + "; cat $A", "ask", "brask.oversize",
         "can't be checked: the value of \u201C$A\u201D is too large to check automatically"},
        {harmless + "; cat ~/.s*/*", "ask", "secret.indirect",
         "reads \u201C~/.s*/*\u201D, a pattern that could match a secret file"},
    });
}

// The hook is a static program; another user's home still comes from the system's user
// database, not from a guess.
TEST_F(ShellFormsCli, AnotherUsersHomeComesFromTheUserDatabase) {
    const passwd* other = nullptr;
    ::setpwent();
    while (const passwd* entry = ::getpwent()) {
        if (entry->pw_uid != ::getuid() && entry->pw_dir[0] == '/' && std::string(entry->pw_dir) != "/") {
            other = entry;
            break;
        }
    }
    if (!other) GTEST_SKIP() << "no other user with a home folder";
    const std::string name = other->pw_name, folder = other->pw_dir;
    ::endpwent();
    Answer answer = run("rm -rf ~" + name + "/x");
    EXPECT_NE(answer.decision, "");
    EXPECT_NE(answer.reason.find("deletes " + folder + "/x"), std::string::npos) << answer.reason;
}

TEST_F(ShellFormsCli, OrdinaryLinesStayAllowed) {
    for (const std::string line : {"for f in src/*.c; do gcc -c \"$f\"; done", "if [ -f x ]; then cat x; fi",
                                   "cat <<'EOF' > notes.md\n# Notes\nIt's ready: run the tests, then ship.\nEOF",
                                   "(cd build && make)", "bash -lc 'make test'", "echo hi | tee out.txt",
                                   "echo $(( $(wc -l < src/a.c) + 1 ))", "alias ll='ls -l'",
                                   "find src -name '*.c' -exec sh -c 'wc -l \"$0\"' {} \\;",
                                   "git -c core.pager=cat log", "git -c alias.st=status st",
                                   "trap 'rm -f /tmp/x.$$' EXIT; make", "${CC:-gcc} -c src/a.c", "$CC -c src/a.c",
                                   "while IFS= read -r line; do echo \"$line\"; done < src/a.c",
                                   "IFS=$'\\n'; for f in $(ls src); do echo $f; done",
                                   "for t in build test; do make $t; done",
                                   "mapfile -t files < <(git ls-files); wc -l \"${files[@]}\"",
                                   "x='make test'; eval \"$x\"", "cp src/a.c build/", "cp -t build src/a.c",
                                   "mv build build.old", "mv /tmp/a /tmp/b", "tar czf build.tgz build",
                                   "grep -rn TODO .", "rsync -a build/ /tmp/out", "tar xzf x.tgz -C /tmp",
                                   "ls src/* | xargs cat", "find . -name '*.c' | xargs grep main",
                                   "read -r a b <<< \"$(git rev-parse HEAD HEAD)\"; echo $a",
                                   "printf -v stamp '%s-%s' build 1; mkdir -p \"$stamp\"",
                                   "source <(echo export A=1)", "CC=clang make", "X=1; Y=$X; echo $Y",
                                   "ls src | xargs -I{} echo {}", "find build -name '*.o' -exec rm -f {} +",
                                   "V=less git --config-env=core.pager=V log",
                                   "S=bash; echo 'make test' | $S"}) {
        Answer answer = run(line);
        EXPECT_EQ(answer.decision, "") << line;
        EXPECT_EQ(answer.ruleId, "") << line;
    }
}

// A wildcard with more matches than are looked up on disk: what it matches past them could be
// a secret unless the pattern cannot match one.
TEST_F(ShellFormsCli, WildcardsWithMoreMatchesThanLookedAt) {
    test::makeDirs(project + "/big");
    for (int k = 0; k < 210; ++k) test::writeFile(project + "/big/a" + std::to_string(1000 + k) + ".c", "x");
    test::writeFile(project + "/big/server.pem", "cert");
    const std::string couldMatch = ", a pattern that could match a secret file";
    expectStopped({
        {"cat big/*", "ask", "secret.indirect", "reads \u201cbig/*\u201d" + couldMatch},
        {"head -n 1 big/???????", "ask", "secret.indirect", "big/???????"},
        {"grep key big/*", "ask", "secret.indirect", "big/*"},
        {"cat {P}/big/*", "ask", "secret.indirect", "big/*"},
    });
    for (const std::string line : {"cat big/*.c", "wc -l big/a1*.c", "ls big/*", "rm big/*"}) {
        Answer answer = run(line);
        EXPECT_EQ(answer.decision, "") << line;
        EXPECT_EQ(answer.ruleId, "") << line;
    }
}

// Lines that a single missing table entry or a misread quote would let through: each one is
// stopped by the built hook.
TEST_F(ShellFormsCli, OneEntryFromABypass) {
    expectStopped({
        // a backslash is literal in single quotes, so the quote after it ends them
        {"echo 'a\\' ; rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"echo $'a\\'' ; rm -rf ~", "deny", "cmd.rm-critical", wipe},
        // an option of sudo or doas that takes a value takes it
        {"sudo -g staff rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"doas -u root rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"env -P /usr/bin rm -rf ~", "deny", "cmd.rm-critical", wipe},
        {"timeout -s KILL 5 rm -rf ~", "deny", "cmd.rm-critical", wipe},
        // a child of a system folder
        {"rm -rf /opt/kestro-x", "deny", "cmd.rm-critical", "deletes /opt/kestro-x"},
        {"rm -rf /Applications/kestro-x", "deny", "cmd.rm-critical", "deletes /Applications/kestro-x"},
    });
}
}  // namespace
}  // namespace brask
