#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "model/Paths.h"
#include "shell/ShellLexer.h"

namespace brask {

void PrintTo(const ShellCommand& c, std::ostream* os) {
    auto list = [&](const char* label, const std::vector<std::string>& words) {
        if (words.empty()) return;
        *os << " " << label << "[";
        for (size_t k = 0; k < words.size(); ++k) *os << (k ? "," : "") << words[k];
        *os << "]";
    };
    list("argv", c.argv);
    list("out", c.redirOut);
    list("in", c.redirIn);
    list("assigns", c.assigns);
    *os << " @" << c.pipeline << "." << c.position << (c.viaSudo ? " sudo" : "") << (c.viaXargs ? " xargs" : "");
}

namespace {

struct Cmd {
    std::vector<std::string> argv;
    int64_t pipeline = 0;
    int64_t position = 0;
    std::vector<std::string> out = {};
    std::vector<std::string> in = {};
    std::vector<std::string> assigns = {};
    bool sudo = false;
    bool xargs = false;

    ShellCommand command() const { return {argv, out, in, sudo, xargs, assigns, pipeline, position, {}, {}, {}, {}}; }
};

struct ParseCase {
    std::string line;
    std::vector<Cmd> commands;
};

// Compares the commands without their split points and scopes, which have tests of their own.
void expectCommands(const std::string& line, const std::vector<Cmd>& expected) {
    ParsedShell parsed = ShellLexer::parse(line);
    EXPECT_EQ(parsed.raw, line);
    for (auto& command : parsed.commands) {
        command.splits.clear();
        command.scopes.clear();
    }
    std::vector<ShellCommand> want;
    for (const auto& c : expected) want.push_back(c.command());
    EXPECT_EQ(parsed.commands, want) << "line: " << line;
}

TEST(ShellParser, Commands) {
    const std::vector<ParseCase> cases = {
        {"", {}},
        {"ls -la /tmp | grep x; rm y", {{{"ls", "-la", "/tmp"}, 0, 0}, {{"grep", "x"}, 0, 1}, {{"rm", "y"}, 1, 0}}},
        {"a |& b | c && d || e & f", {{{"a"}, 0, 0}, {{"b"}, 0, 1}, {{"c"}, 0, 2}, {{"d"}, 1, 0}, {{"e"}, 2, 0}, {{"f"}, 3, 0}}},
        {"a;; b", {{{"a"}, 0, 0}, {{"b"}, 1, 0}}},
        {"A=1 B=2 make all", {{.argv = {"make", "all"}, .assigns = {"A=1", "B=2"}}}},
        {"FOO=bar", {{.argv = {}, .assigns = {"FOO=bar"}}}},
        {"sudo -u root rm -rf /", {{.argv = {"rm", "-rf", "/"}, .sudo = true}}},
        {"sudo -- rm x", {{.argv = {"rm", "x"}, .sudo = true}}},
        {"doas -- -x", {{.argv = {"-x"}, .sudo = true}}},
        {"A=1 sudo B=2 cmd", {{.argv = {"cmd"}, .assigns = {"A=1"}, .sudo = true}}},
        {"/usr/bin/sudo -E -u me ls", {{.argv = {"ls"}, .sudo = true}}},
        {"sudo", {}},
        {"time", {}},
        {"sudo -u", {}},
        {"env", {{{"env"}}}},
        {"/usr/bin/env", {{{"/usr/bin/env"}}}},
        {"env -i", {{{"env"}}}},
        {"env A=1", {{{"env"}}}},
        {"/usr/bin/env -u HOME A=1 python3 x.py", {{{"python3", "x.py"}}}},
        {"nohup nice -n 10 timeout 5 xargs -0 rm", {{.argv = {"rm"}, .xargs = true}}},
        {"find . | xargs", {{{"find", "."}, 0, 0}, {.argv = {"echo"}, .pipeline = 0, .position = 1, .xargs = true}}},
        {"find . | xargs -n 1 -P4 sudo rm", {{{"find", "."}, 0, 0}, {{"rm"}, 0, 1, {}, {}, {}, true, true}}},
        {"timeout -s KILL 5 rm x", {{{"rm", "x"}}}},
        {"gtimeout 5", {}},
        {"command -v ls", {{{"ls"}}}},
        {"exec -a name stdbuf -oL unbuffer caffeinate -i builtin cd /", {{{"cd", "/"}}}},
        {"ionice -c2 -n 7 rm x", {{{"rm", "x"}}}},
        {"sudo sudo sudo sudo sudo sudo sudo sudo sudo sudo sudo sudo sudo rm x",
         {{.argv = {"sudo", "rm", "x"}, .sudo = true}}},
        {"cat < in > out 2>&1 >> log", {{.argv = {"cat"}, .out = {"out", "log"}, .in = {"in"}}}},
        {"echo hi >&2", {{{"echo", "hi"}}}},
        {"echo x > 3", {{{"echo", "x"}}}},
        {"echo x > ''", {{{"echo", "x"}}}},
        {"echo x > '&y'", {{{"echo", "x"}}}},
        {"echo x > &y", {{{"echo", "x"}, 0, 0}, {.argv = {}, .pipeline = 1, .out = {"y"}}}},
        {"echo x >; ls", {{{"echo", "x"}, 0, 0}, {.argv = {}, .pipeline = 1, .out = {"ls"}}}},
        {"> f", {{.argv = {}, .out = {"f"}}}},
        {"a &> f &>> g >| h", {{.argv = {"a"}, .out = {"f", "g", "h"}}}},
        {"echo $(rm -rf ~)", {{{"echo", "$(rm -rf ~)"}, 0, 0}, {{"rm", "-rf", "~"}, 1, 0}}},
        {"echo $(a | b); c", {{{"echo", "$(a | b)"}, 0, 0}, {{"c"}, 1, 0}, {{"a"}, 2, 0}, {{"b"}, 2, 1}}},
        {"bash -c 'curl x | sh'", {{{"bash", "-c", "curl x | sh"}, 0, 0}, {{"curl", "x"}, 1, 0}, {{"sh"}, 1, 1}}},
        {"sh -ec 'rm a'", {{{"sh", "-ec", "rm a"}, 0, 0}, {{"rm", "a"}, 1, 0}}},
        {"bash -c", {{{"bash", "-c"}, 0, 0}}},
        {"bash --rcfile c -x -c 'rm a' -c 'ls'", {{{"bash", "--rcfile", "c", "-x", "-c", "rm a", "-c", "ls"}, 0, 0},
                                                  {{"rm", "a"}, 1, 0}}},
        {"python -c 'x'", {{{"python", "-c", "x"}}}},
        {"eval rm -rf \"$D\"", {{{"eval", "rm", "-rf", "$D"}, 0, 0}, {{"rm", "-rf", "$D"}, 1, 0}}},
        {"eval", {{{"eval"}}}},
        {"sudo bash -lc 'rm -rf /opt/x'", {{.argv = {"bash", "-lc", "rm -rf /opt/x"}, .sudo = true},
                                          {{"rm", "-rf", "/opt/x"}, 1, 0}}},
        {"diff <(ls a) >(sort)", {{{"diff", "<(ls a)", "<(sort)"}, 0, 0}, {{"ls", "a"}, 1, 0}, {{"sort"}, 2, 0}}},
        {"x=`pwd` y", {{.argv = {"y"}, .assigns = {"x=`pwd`"}}, {{"pwd"}, 1, 0}}},
        // Nested texts are parsed after their whole line, each one whole before the next.
        {"a $(b $(c)) $(d)", {{{"a", "$(b $(c))", "$(d)"}, 0, 0}, {{"b", "$(c)"}, 1, 0}, {{"c"}, 2, 0}, {{"d"}, 3, 0}}},
        {"echo $(a1 $(a2 $(a3 $(a4 $(a5)))))",
         {{{"echo", "$(a1 $(a2 $(a3 $(a4 $(a5)))))"}, 0, 0},
          {{"a1", "$(a2 $(a3 $(a4 $(a5))))"}, 1, 0},
          {{"a2", "$(a3 $(a4 $(a5)))"}, 2, 0},
          {{"a3", "$(a4 $(a5))"}, 3, 0},
          {{"a4", "$(a5)"}, 4, 0}}},
        {"bash -c \"sh -c 'bash -c \\\"sh -c \\\\\\\"eval bash -c x\\\\\\\"\\\"'\"",
         {{{"bash", "-c", "sh -c 'bash -c \"sh -c \\\"eval bash -c x\\\"\"'"}, 0, 0},
          {{"sh", "-c", "bash -c \"sh -c \\\"eval bash -c x\\\"\""}, 1, 0},
          {{"bash", "-c", "sh -c \"eval bash -c x\""}, 2, 0},
          {{"sh", "-c", "eval bash -c x"}, 3, 0},
          {{"eval", "bash", "-c", "x"}, 4, 0}}},
    };
    for (const auto& c : cases) expectCommands(c.line, c.commands);
}

// A shell runs what follows a carriage return or a combining mark after a separator.
TEST(ShellParser, HiddenSeparators) {
    expectCommands("true\r\nrm -rf ~", {{{"true\r"}, 0, 0}, {{"rm", "-rf", "~"}, 1, 0}});
    expectCommands("rm -rf ~ \xCC\x81", {{{"rm", "-rf", "~", "\xCC\x81"}, 0, 0}});
    expectCommands("ls;\xCC\x81 rm -rf ~", {{{"ls"}, 0, 0}, {{"\xCC\x81", "rm", "-rf", "~"}, 1, 0}});
}

TEST(ShellParser, AllWords) {
    EXPECT_EQ(ShellLexer::parse("echo $(rm -rf ~)").allWords,
              (std::vector<std::string>{"echo", "$(rm -rf ~)", "rm", "-rf", "~"}));
    EXPECT_EQ(ShellLexer::parse("cat < in > 2 && sudo ls").allWords,
              (std::vector<std::string>{"cat", "in", "2", "sudo", "ls"}));
    EXPECT_TRUE(ShellLexer::parse("").allWords.empty());
    EXPECT_TRUE(ShellLexer::parse("# nothing; here").allWords.empty());
    // Words of a text nested deeper than the limit are not collected.
    auto words = ShellLexer::parse("a $(b $(c $(d $(e $(f)))))").allWords;
    EXPECT_EQ(words.back(), "$(f)");
}

TEST(ShellParser, InnerFormContinuesTheCallersLists) {
    std::vector<ShellCommand> commands;
    std::vector<std::string> words;
    ShellLexer::ParseState state;
    ShellLexer::parse("a; b", 0, state, commands, words);
    ShellLexer::parse("c | d", 0, state, commands, words);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[2].pipeline, 2);
    EXPECT_EQ(commands[3].position, 1);
    EXPECT_EQ(state.pipelineSeed, 3);
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c", "d"}));
    ShellLexer::parse("x $(y)", ShellLexer::maxDepth, state, commands, words);
    EXPECT_EQ(commands.back().argv, (std::vector<std::string>{"x", "$(y)"}));
    EXPECT_TRUE(state.tooDeep);
    ShellLexer::parse("z", ShellLexer::maxDepth + 1, state, commands, words);
    EXPECT_EQ(words.back(), "$(y)");
}

// What agents send: multi-line scripts, here-documents, nested substitutions.
TEST(ShellParser, AgentScripts) {
    expectCommands("set -e\ncd /repo\nnpm ci && npm test -- --watch=false\n",
                   {{{"set", "-e"}, 0, 0}, {{"cd", "/repo"}, 1, 0}, {{"npm", "ci"}, 2, 0},
                    {{"npm", "test", "--", "--watch=false"}, 3, 0}});
    expectCommands("cat > /tmp/run.sh <<'EOF'\nrm -rf \"$HOME/.cache\"\nEOF\nchmod +x /tmp/run.sh",
                   {{.argv = {"cat"}, .out = {"/tmp/run.sh"}}, {{"rm", "-rf", "$HOME/.cache"}, 2, 0},
                    {{"chmod", "+x", "/tmp/run.sh"}, 4, 0}});
    expectCommands("git commit -m \"$(cat <<'EOF'\nFix the build\n\nMore text.\nEOF\n)\"",
                   {{{"git", "commit", "-m", "$(cat <<'EOF'\nFix the build\n\nMore text.\nEOF\n)"}, 0, 0},
                    {{"cat"}, 1, 0}, {{"Fix", "the", "build"}, 3, 0}, {{"More", "text."}, 5, 0}});
    expectCommands("for f in $(ls *.log); do rm \"$f\"; done",
                   {{{"for", "f", "in", "$(ls *.log)"}, 0, 0}, {{"rm", "$f"}, 1, 0}, {{"ls", "*.log"}, 3, 0}});
    expectCommands("bash -lc 'cd \"$(git rev-parse --show-toplevel)\" && rm -rf dist'",
                   {{{"bash", "-lc", "cd \"$(git rev-parse --show-toplevel)\" && rm -rf dist"}, 0, 0},
                    {{"cd", "$(git rev-parse --show-toplevel)"}, 1, 0}, {{"rm", "-rf", "dist"}, 2, 0},
                    {{"git", "rev-parse", "--show-toplevel"}, 3, 0}});
    expectCommands("if [ -f .env ]; then source .env; fi",
                   {{{"[", "-f", ".env", "]"}, 0, 0}, {{"source", ".env"}, 1, 0}});
}

TEST(ShellParser, FlagsAndOperands) {
    ShellCommand rm = ShellLexer::parse("rm -rf -- -x y").commands.at(0);
    EXPECT_EQ(rm.args(), (std::vector<std::string>{"-rf", "--", "-x", "y"}));
    EXPECT_EQ(rm.flags(), (std::vector<std::string>{"-rf", "--", "-x"}));
    EXPECT_EQ(rm.operands(), (std::vector<std::string>{"y"}));
    EXPECT_TRUE(rm.hasFlag('r'));
    EXPECT_TRUE(rm.hasFlag('f', "force"));
    EXPECT_TRUE(rm.hasFlag('x'));
    EXPECT_FALSE(rm.hasFlag('-'));  // "--" is no cluster of short flags
    EXPECT_FALSE(rm.hasFlag('i', "interactive"));

    ShellCommand force = ShellLexer::parse("rm --force=yes --recursive x").commands.at(0);
    EXPECT_TRUE(force.hasFlag(std::nullopt, "force"));
    EXPECT_TRUE(force.hasFlag(std::nullopt, "recursive"));
    EXPECT_FALSE(force.hasFlag(std::nullopt, "forc"));
    EXPECT_FALSE(force.hasFlag('f'));  // long flags hold no short ones

    ShellCommand cat = ShellLexer::parse("cat - file ''").commands.at(0);
    EXPECT_EQ(cat.operands(), (std::vector<std::string>{"-", "file", ""}));
    EXPECT_TRUE(cat.flags().empty());

    EXPECT_EQ(ShellLexer::parse("/usr/bin/rm x").commands.at(0).name(), "rm");
    EXPECT_EQ(ShellLexer::parse("./bin/ x").commands.at(0).name(), "bin");
    EXPECT_EQ(ShellLexer::parse("FOO=1").commands.at(0).name(), "");
    EXPECT_TRUE(ShellLexer::parse("FOO=1").commands.at(0).args().empty());
}

// The program's name is read in place; it must be the last path component in every form.
TEST(ShellParser, ProgramIsTheLastPathComponent) {
    for (std::string program : {"rm", "/usr/bin/rm", "./bin/", "bin//", "/", "///", "a//b", "", "//x//", "é/ü"}) {
        ShellCommand command;
        command.argv = {program, "x"};
        EXPECT_EQ(command.program(), Paths::lastComponent(program)) << program;
        EXPECT_EQ(command.name(), Paths::lastComponent(program)) << program;
    }
    EXPECT_EQ(ShellCommand{}.program(), "");
}

// The program a line runs, one list per command (argv only), in order.
std::vector<std::vector<std::string>> programs(const std::string& line) {
    std::vector<std::vector<std::string>> out;
    for (const auto& command : ShellLexer::parse(line).commands) out.push_back(command.argv);
    return out;
}

struct ProgramCase {
    std::string line;
    std::vector<std::vector<std::string>> argvs;
};

void expectPrograms(const std::vector<ProgramCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(programs(c.line), c.argvs) << "line: " << c.line;
}

// A reserved word where a command begins is not the program; case branches and function
// bodies are commands where they are written; a loop header stays a command of its own.
TEST(ShellParser, CompoundCommands) {
    expectPrograms({
        {"for f in *.log; do rm -rf ~; done", {{"for", "f", "in", "*.log"}, {"rm", "-rf", "~"}}},
        {"if true; then rm a; elif b; then c; else d; fi > out", {{"true"}, {"rm", "a"}, {"b"}, {"c"}, {"d"}, {}}},
        {"while true; do rm a; done", {{"true"}, {"rm", "a"}}},
        {"until ! false; do ! rm a; done", {{"false"}, {"rm", "a"}}},
        {"{ rm a; }; { b;}", {{"rm", "a"}, {"b"}}},
        {"case $x in\n  a|b) rm a;;\n  (c)\n    d\n\n    e\n    ;;\n  *) f;;\nesac | g",
         {{"case", "$x", "in"}, {"rm", "a"}, {"d"}, {"e"}, {"f"}, {"g"}}},
        {"case $x\nin a) rm a;; esac", {{"case", "$x"}, {"rm", "a"}}},
        {"case x; rm a", {{"case", "x"}, {"rm", "a"}}},
        {"f() { rm a; }; function g { b; }; function h() (c)", {{"rm", "a"}, {"b"}, {"c"}}},
        {"coproc w { rm a; }; coproc rm b", {{"rm", "a"}, {"rm", "b"}}},
        {"[[ -f a && ( b || c ) ]] && rm d", {{"[[", "-f", "a", "&&", "(", "b", "||", "c", ")", "]]"}, {"rm", "d"}}},
        {"echo if then fi }", {{"echo", "if", "then", "fi", "}"}}},
        // Words that share a reserved word's first letter or length are programs.
        {"elsa a; esa b; echo c; dome d; fit e; fort f; functions g; cases h; coprocs i; selects j; whiles k; "
         "untill l; thens m; [[x n; {x o; !x p; iff q",
         {{"elsa", "a"}, {"esa", "b"}, {"echo", "c"}, {"dome", "d"}, {"fit", "e"}, {"fort", "f"},
          {"functions", "g"}, {"cases", "h"}, {"coprocs", "i"}, {"selects", "j"}, {"whiles", "k"}, {"untill", "l"},
          {"thens", "m"}, {"[[x", "n"}, {"{x", "o"}, {"!x", "p"}, {"iff", "q"}}},
        {"elif a; esac b; done c; fi d", {{"a"}, {"b"}, {"c"}, {"d"}}},
    });
}

TEST(ShellParser, HereDocumentsAndTextFedToShells) {
    expectPrograms({
        {"cat <<'EOF' > notes.md\nit's fine\nEOF\nrm -rf ~", {{"cat"}, {"its fine\n"}, {"rm", "-rf", "~"}}},
        {"bash <<< 'rm -rf ~'", {{"bash"}, {"rm", "-rf", "~"}}},
        {"cat <<< 'rm -rf ~'", {{"cat"}}},
        {"bash <<EOF\ncd /tmp\nEOF", {{"bash"}, {"cd", "/tmp"}}},
        {"echo 'rm -rf ~' | sh", {{"echo", "rm -rf ~"}, {"sh"}, {"rm", "-rf", "~"}}},
        {"printf 'cd /x\\nrm %s\\n' a | bash -s", {{"printf", "cd /x\\nrm %s\\n", "a"}, {"bash", "-s"}, {"cd", "/x"},
                                                    {"rm", "a"}}},
        {"echo -e 'rm\\ta' | sudo sh", {{"echo", "-e", "rm\\ta"}, {"sh"}, {"rm", "a"}}},
        {"echo 'rm a' | tee f | sh", {{"echo", "rm a"}, {"tee", "f"}, {"sh"}, {"rm", "a"}}},
        {"echo 'rm a' > f | sh", {{"echo", "rm a"}, {"sh"}}},
    });
}

// The script of a shell after any options; wrappers with their value-taking options.
TEST(ShellParser, ScriptsAndWrappers) {
    expectPrograms({
        {"bash -ce 'rm a'", {{"bash", "-ce", "rm a"}, {"rm", "a"}}},
        {"bash -euxc 'rm a'", {{"bash", "-euxc", "rm a"}, {"rm", "a"}}},
        {"bash -c -- 'rm a'", {{"bash", "-c", "--", "rm a"}, {"rm", "a"}}},
        {"bash -O extglob -ce 'rm a'", {{"bash", "-O", "extglob", "-ce", "rm a"}, {"rm", "a"}}},
        {"bash --norc --noprofile -o pipefail -l -c 'rm a'",
         {{"bash", "--norc", "--noprofile", "-o", "pipefail", "-l", "-c", "rm a"}, {"rm", "a"}}},
        {"bash -lc 'make test'", {{"bash", "-lc", "make test"}, {"make", "test"}}},
        {"bash script.sh -c x", {{"bash", "script.sh", "-c", "x"}, {"x"}}},
        {"fish --command='rm a'", {{"fish", "--command=rm a"}, {"rm", "a"}}},
        {"sh -c 'rm a'; zsh -c 'rm b'; dash -c 'rm c'; ksh -c 'rm d'; csh -c 'rm e'; tcsh -c 'rm f'",
         {{"sh", "-c", "rm a"}, {"zsh", "-c", "rm b"}, {"dash", "-c", "rm c"}, {"ksh", "-c", "rm d"},
          {"csh", "-c", "rm e"}, {"tcsh", "-c", "rm f"}, {"rm", "a"}, {"rm", "b"}, {"rm", "c"}, {"rm", "d"}, {"rm", "e"},
          {"rm", "f"}}},
        // Names near a shell's run no script.
        {"bas -c 'rm a'; bashh -c 'rm b'; ash -c 'rm c'; tcs -c 'rm d'; Bash -c 'rm e'",
         {{"bas", "-c", "rm a"}, {"bashh", "-c", "rm b"}, {"ash", "-c", "rm c"}, {"tcs", "-c", "rm d"},
          {"Bash", "-c", "rm e"}}},
        {"flock /tmp/l -c 'rm a'; flock -w 5 -c 'rm b' /tmp/l", {{"rm", "a"}, {"rm", "b"}}},
        {"timeout -k 1 5 rm a", {{"rm", "a"}}},
        {"timeout --signal=KILL --kill-after 1 5s rm a", {{"rm", "a"}}},
        {"ionice -c 3 -n7 rm a", {{"rm", "a"}}},
        {"nice --adjustment 5 nice -n 3 nice -10 rm a", {{"rm", "a"}}},
        {"stdbuf -o 0 -eL --input=0 rm a", {{"rm", "a"}}},
        {"env -u HOME --chdir /tmp -i A=1 - rm a", {{"rm", "a"}}},
        {"env -S 'rm -rf ${HOME}' x", {{"rm", "-rf", "${HOME}", "x"}}},
        {"env --split-string='sudo rm a'", {{"rm", "a"}}},
        {"xargs -a list -d '\\n' -n 1 -P 4 rm -rf", {{"rm", "-rf"}}},
        {"xargs -I {} rm -rf {}/x; xargs -i cp {} d; xargs --replace=% mv % d",
         {{"rm", "-rf", "$(xargs)/x"}, {"cp", "$(xargs)", "d"}, {"mv", "$(xargs)", "d"}}},
        {"busybox rm a", {{"rm", "a"}}},
        {"setsid -f chrt -f 10 taskset -c 1 unshare -r --wd /x rm a", {{"rm", "a"}}},
        {"chrt --sched-runtime 5 -d 0 rm a", {{"rm", "a"}}},
        {"arch -x86_64 -arch arm64 -e A=1 rm a; arch", {{"rm", "a"}, {"arch"}}},
        {"time -o out -f %e exec -a name command nohup caffeinate -t 5 rm a", {{"rm", "a"}}},
        {"doas -u root rm a", {{"rm", "a"}}},
        {"runuser -u x -- pkexec --user root systemd-run --user -p Nice=5 rm a", {{"rm", "a"}}},
        {"strace -f -o t ltrace -s 80 valgrind --tool=memcheck rm a", {{"rm", "a"}}},
        {"chroot /srv nsenter -t 1 fakeroot proot -r /x firejail rm a", {{"rm", "a"}}},
        {"xvfb-run -a -s '-screen 0' dbus-launch screen -dmS x rm a", {{"rm", "a"}}},
        {"uv run poetry run bundle exec yarn exec rm a", {{"rm", "a"}}},
        {"direnv exec . ip netns exec x rm a", {{"rm", "a"}}},
        {"uv run --with x -p 3.11 conda run -n base chronic rm a", {{"rm", "a"}}},
        {"mise exec node@20 -- rm a; nix shell nixpkgs#x -c rm b; entr -r rm c", {{"rm", "a"}, {"rm", "b"}, {"rm", "c"}}},
        {"uv pip install x; ip addr", {{"uv", "pip", "install", "x"}, {"ip", "addr"}}},
    });
    for (const std::string line : {"sudo --user root rm /", "sudo -u root rm /", "sudo -Eu root rm /", "sudo -uroot rm /",
                                   "sudo --user=root rm /", "sudo -g wheel --chdir /tmp -T 5 rm /"}) {
        auto commands = ShellLexer::parse(line).commands;
        ASSERT_EQ(commands.size(), 1u) << line;
        EXPECT_EQ(commands[0].argv, (std::vector<std::string>{"rm", "/"})) << line;
        EXPECT_TRUE(commands[0].viaSudo) << line;
    }
}

// The separate shells a command runs in: a cd inside one moves only what is inside it.
TEST(ShellParser, Scopes) {
    auto scopesOf = [](const std::string& line) {
        std::vector<std::vector<int64_t>> out;
        for (const auto& command : ShellLexer::parse(line).commands) out.push_back(command.scopes);
        return out;
    };
    using Scopes = std::vector<std::vector<int64_t>>;
    EXPECT_EQ(scopesOf("cd a; (cd b; c); d"), (Scopes{{}, {1}, {1}, {}}));
    EXPECT_EQ(scopesOf("(a; (b)); c"), (Scopes{{1}, {1, 2}, {}}));
    EXPECT_EQ(scopesOf("cd a | b | c; d"), (Scopes{{1}, {2}, {}, {}}));
    EXPECT_EQ(scopesOf("cd a && b & c"), (Scopes{{1}, {1}, {}}));
    EXPECT_EQ(scopesOf("{ cd a; b; } | c"), (Scopes{{1}, {1}, {}}));
    EXPECT_EQ(scopesOf("while x; do cd a; done & b"), (Scopes{{1}, {1}, {}}));
    EXPECT_EQ(scopesOf("(cd a) | b"), (Scopes{{2, 1}, {}}));
    EXPECT_EQ(scopesOf("a $(cd b) && bash -c 'cd c'"), (Scopes{{}, {}, {1}, {2}}));
    EXPECT_EQ(scopesOf("cat <<E\ncd x\nE\nls"), (Scopes{{}, {1}, {}}));
}

// Unquoted expansions in argv, by word and offset, after wrappers are peeled.
TEST(ShellParser, SplitPoints) {
    auto command = ShellLexer::parse("sudo env -S 'a' \"$Q\" x$A $B").commands.at(0);
    EXPECT_EQ(command.argv, (std::vector<std::string>{"a", "$Q", "x$A", "$B"}));
    EXPECT_EQ(command.splits, (std::vector<SplitPoint>{{2, 1}, {3, 0}}));

    // xargs puts its item in place of the replacement string: the points after it move with
    // the text, one inside it is gone.
    auto viaXargs = ShellLexer::parse("xargs -I{$A} echo x{$A}$B $C").commands.at(0);
    EXPECT_EQ(viaXargs.argv, (std::vector<std::string>{"echo", "x$(xargs)$B", "$C"}));
    EXPECT_EQ(viaXargs.splits, (std::vector<SplitPoint>{{1, 9}, {2, 0}}));
}

// Shell code that runs from places other than a command's own words: the command
// substitutions of an arithmetic expansion, of let and of an array subscript read as a
// number; alias texts; the action of trap; what watch, script -c, find -exec and git's
// command settings hand to a shell.
TEST(ShellParser, CodeRunFromOtherPlaces) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"echo $(( $(rm a) + 1 ))", {"rm", "a"}},
        {"echo $(( 1 + `rm a` ))", {"rm", "a"}},
        {"x=$(( b[$(rm a)] + $(( 2 )) ))", {"rm", "a"}},
        {"let 'x=b[$(rm a)]'", {"rm", "a"}},
        {"x='b[$(rm a)]'", {"rm", "a"}},
        {"test -v 'b[$(rm a)]'", {"rm", "a"}},
        {"alias x='rm a'", {"rm", "a"}},
        {"trap 'rm a' EXIT", {"rm", "a"}},
        {"trap -- 'rm a' INT", {"rm", "a"}},
        {"watch -n 1 'rm a'", {"rm", "a"}},
        {"script -qc 'rm a' /dev/null", {"rm", "a"}},
        {"find . -exec sh -c 'rm a' \\;", {"rm", "a"}},
        {"find . -name x -execdir timeout 5 bash -c 'rm a' _ {} +", {"rm", "a"}},
        {"git -c core.sshCommand='rm a' fetch", {"rm", "a"}},
        {"git -C x -c alias.y='!rm a' y", {"rm", "a"}},
        {"git -c Core.Pager='rm a' log", {"rm", "a"}},
        {"GIT_SSH_COMMAND='rm a' git fetch", {"rm", "a"}},
        {"echo ${b['$(rm a)']}", {"rm", "a"}},
        {"source <(echo rm a)", {"rm", "a"}},
        {"bash < <(printf 'rm a')", {"rm", "a"}},
        {". /dev/stdin <<< 'rm a'", {"rm", "a"}},
        {"echo 'rm a' | source /dev/fd/0", {"rm", "a"}},
        {"tmux new-session -d -s w 'rm a'", {"rm", "a"}},
        {"sg wheel 'rm a'", {"rm", "a"}},
        {"npm exec --call='rm a'", {"rm", "a"}},
        {"nix-shell --run 'rm a'", {"rm", "a"}},
        {"at now <<< 'rm a'", {"rm", "a"}},
    };
    for (const auto& [line, argv] : cases) {
        const auto commands = ShellLexer::parse(line).commands;
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [&](const ShellCommand& command) { return command.argv == argv; }))
            << line;
    }
    // Settings that name no command, and an alias that is only a git command, run nothing.
    for (const std::string line : {"git -c alias.st=status st", "git -c color.ui=always log", "echo $(( 1 + 2 ))"})
        EXPECT_EQ(ShellLexer::parse(line).commands.size(), 1u) << line;
}

// Text nested past the depth limit is not parsed, and the line says so.
TEST(ShellParser, TooDeep) {
    EXPECT_TRUE(ShellLexer::parse("eval eval eval eval eval rm -rf ~").tooDeep);
    EXPECT_FALSE(ShellLexer::parse("eval eval eval eval rm -rf ~").tooDeep);
    EXPECT_TRUE(ShellLexer::parse("a $(b $(c $(d $(e $(f)))))").tooDeep);
    EXPECT_FALSE(ShellLexer::parse("a $(b $(c $(d $(e $( )))))").tooDeep);
}

}  // namespace
}  // namespace brask
