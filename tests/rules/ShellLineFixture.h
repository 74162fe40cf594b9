#pragma once
// A private home and project folder for running whole shell lines through the walker,
// tables of expected hits written with {P} (the project) and {H} (the home folder), and the
// first command of a line for the checks that take one command.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/ActionEvent.h"
#include "rules/RuleHit.h"
#include "rules/ShellRules.h"
#include "shell/ShellLexer.h"
#include "support/TestSupport.h"

namespace brask::test {

// The first command of a line; a line without one fails the test.
inline ShellCommand commandOf(const std::string& line) {
    auto parsed = ShellLexer::parse(line);
    EXPECT_FALSE(parsed.commands.empty()) << line;
    return parsed.commands.empty() ? ShellCommand{} : parsed.commands.front();
}

using ExpectedHits = std::vector<std::pair<std::string, std::string>>;

struct LineCase {
    std::string line;
    ExpectedHits hits;
};

inline std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.line; }

class ShellLineTest : public ::testing::Test {
protected:
    TempDir homeDir;
    ScopedEnv homeOverride{"KESTRO_HOME_OVERRIDE", homeDir.path()};
    TempDir projectDir;

    const std::string& home() const { return homeDir.path(); }
    const std::string& project() const { return projectDir.path(); }

    // {P} and {H} replaced by the project and home folders.
    std::string fill(const std::string& text) const { return replaceMarks(text, {{"{P}", project()}, {"{H}", home()}}); }

    ActionEvent shellEvent(const std::string& line, const std::string& cwd) const {
        ActionEvent event(Agent::claude, "PreToolUse", Phase::preAction, "Bash", ActionKind::shell, cwd, cwd);
        event.command = line;
        return event;
    }

    // The walker's raw hits for a line run in cwd (the project when empty).
    ExpectedHits hitsOf(const std::string& line, std::string cwd = {}) const {
        if (cwd.empty()) cwd = project();
        const std::string text = fill(line);
        ExpectedHits out;
        for (const RuleEngine::Hit& hit : RuleEngine::shellHits(ShellLexer::parse(text), shellEvent(text, cwd))) {
            out.emplace_back(hit.ruleId, hit.reason);
        }
        return out;
    }

    ExpectedHits filled(const ExpectedHits& hits) const {
        ExpectedHits out;
        for (const auto& [id, reason] : hits) out.emplace_back(id, fill(reason));
        return out;
    }

    void expectTable(const std::vector<LineCase>& table, const std::string& cwd = {}) const {
        for (const LineCase& c : table) EXPECT_EQ(hitsOf(c.line, cwd), filled(c.hits)) << c.line;
    }
};

// The same with an SSH key and AWS credentials in the home folder.
class SecretHomeLineTest : public ShellLineTest {
protected:
    void SetUp() override {
        makeDirs(home() + "/.ssh");
        writeFile(home() + "/.ssh/id_rsa", "key");
        makeDirs(home() + "/.aws");
        writeFile(home() + "/.aws/credentials", "[default]");
    }
};

}  // namespace brask::test
