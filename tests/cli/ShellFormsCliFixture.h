#pragma once
// A private home in enforce mode with a project, SSH and AWS files, for running shell lines
// through the real hook: the decision, its reason and the rule the log names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask::test {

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

}  // namespace brask::test
