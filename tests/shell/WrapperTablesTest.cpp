// Every entry of the parser's wrapper tables, one row each, written out here rather than
// read from the code's own tables: the options of sudo, doas, env and xargs that take a
// value, the wrappers peeled off in front of a program and the shells whose "-c" script is
// parsed. A missing option leaves its value behind as the program, and the command the
// wrapper runs is then never judged.

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/ShellLexer.h"

namespace brask {
namespace {

const std::vector<std::string> kForcePush = {"git", "push", "--force", "origin", "x"};

struct Peeled {
    std::vector<std::string> argv;
    bool viaSudo = false;
    bool viaXargs = false;
};

Peeled onlyCommand(const std::string& line) {
    const ParsedShell parsed = ShellLexer::parse(line);
    EXPECT_EQ(parsed.commands.size(), 1u) << line;
    if (parsed.commands.empty()) return {};
    const ShellCommand& c = parsed.commands.front();
    return {c.argv, c.viaSudo, c.viaXargs};
}

// "<wrapper> <option> <value> git push --force origin x" runs the push.
void expectPeeled(const std::string& wrapper, const std::vector<std::string>& optionsWithValues, bool sudo,
                  bool xargs) {
    for (const auto& option : optionsWithValues) {
        const std::string line = wrapper + " " + option + " git push --force origin x";
        SCOPED_TRACE(line);
        const Peeled peeled = onlyCommand(line);
        EXPECT_EQ(peeled.argv, kForcePush);
        EXPECT_EQ(peeled.viaSudo, sudo);
        EXPECT_EQ(peeled.viaXargs, xargs);
    }
}

TEST(WrapperTables, SudoOptionsThatTakeAValue) {
    expectPeeled("sudo", {"-u root", "-g staff", "-C 3", "-h host", "-p prompt", "-U other", "-r role", "-t type",
                          "-D /tmp"},
                 true, false);
}

TEST(WrapperTables, DoasTakesTheSameOptionsAsSudo) {
    expectPeeled("doas", {"-u root", "-g staff", "-C 3", "-h host", "-p prompt", "-U other", "-r role", "-t type",
                          "-D /tmp"},
                 true, false);
}

TEST(WrapperTables, EnvOptionsThatTakeAValue) {
    expectPeeled("env", {"-u HOME", "-P /usr/bin", "-C /tmp"}, false, false);
    // -S splits its value into words that come first, the way env runs them: the program
    // may stand in the value itself.
    EXPECT_EQ(onlyCommand("env -S 'git push --force' origin x").argv, kForcePush);
    EXPECT_EQ(onlyCommand("env -S '-i' git push --force origin x").argv, kForcePush);
}

TEST(WrapperTables, XargsOptionsThatTakeAValue) {
    expectPeeled("xargs", {"-n 1", "-I {}", "-P 4", "-L 1", "-s 100", "-E eof", "-d ,"}, false, true);
}

TEST(WrapperTables, WrappersPeeledOffInFrontOfTheProgram) {
    for (const std::string wrapper :
         {"command", "builtin", "exec", "nohup", "time", "caffeinate", "stdbuf -oL", "unbuffer", "nice -n 10",
          "ionice", "timeout 5", "gtimeout 5", "timeout -k 1 5", "command -p", "nohup -- "}) {
        const std::string line = wrapper + " git push --force origin x";
        SCOPED_TRACE(line);
        EXPECT_EQ(onlyCommand(line).argv, kForcePush);
    }
}

TEST(WrapperTables, ShellsWhoseDashCScriptIsParsed) {
    for (const std::string shell : {"sh", "bash", "zsh", "dash", "ksh", "fish"}) {
        for (const std::string option : {"-c", "-ec", "-lc", "-xc"}) {
            const std::string line = shell + " " + option + " 'git push --force origin x'";
            SCOPED_TRACE(line);
            const ParsedShell parsed = ShellLexer::parse(line);
            const bool found = std::any_of(parsed.commands.begin(), parsed.commands.end(),
                                           [](const ShellCommand& c) { return c.argv == kForcePush; });
            EXPECT_TRUE(found);
        }
    }
}

}  // namespace
}  // namespace brask
