// The costliest command lines the hook analyses, through the real hook: each is answered
// in bounded time, and as the rules say.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>

#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;

// Far below the agents' time-out and far above what the lines take: these lines took
// minutes when every path was resolved on disk one by one.
constexpr auto kBound = std::chrono::seconds(10);

class LongLinesCli : public ::testing::Test {
protected:
    void SetUp() override {
        project = home.home() + "/project";
        test::makeDirs(project);
        test::makeDirs(home.support());
        test::writeFile(home.support() + "/settings.json", R"({"mode":"enforce"})");
    }

    test::ProcessResult bash(const std::string& command, std::chrono::milliseconds& took) const {
        json message{{"session_id", "s1"},
                     {"hook_event_name", "PreToolUse"},
                     {"tool_name", "Bash"},
                     {"tool_input", {{"command", command}}},
                     {"cwd", project}};
        const auto start = std::chrono::steady_clock::now();
        auto result = home.run({"--agent", "claude"}, message.dump());
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return result;
    }

    static std::string decision(const test::ProcessResult& result) {
        auto out = JSONFile::decode(result.out);
        if (!out) return "";
        return (*out)["hookSpecificOutput"]["permissionDecision"].get<std::string>();
    }

    EventRecord lastRecord() const { return home.lastRecord(); }

    // 6,000 commands, each writing one new file; exactly 100,000 bytes.
    static std::string redirections(const std::string& into) {
        std::string line;
        for (int i = 0; i < 6000; ++i) {
            if (i > 0) line += ';';
            line += "echo>" + into + std::to_string(i) + ".txt";
        }
        if (line.size() < 100'000) line.insert(0, 100'000 - line.size(), ' ');
        return line;
    }

    HookHome home;
    std::string project;
};

TEST_F(LongLinesCli, SixThousandRedirectionsToNewFilesAreAllowed) {
    const std::string line = redirections("o");
    ASSERT_EQ(line.size(), 100'000u);
    std::chrono::milliseconds took{};
    auto result = bash(line, took);
    EXPECT_LT(took, kBound);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 0);
    EventRecord record = lastRecord();
    EXPECT_EQ(record.outcome, Outcome::allowed);
    EXPECT_EQ(record.ruleId, std::nullopt);
}

TEST_F(LongLinesCli, RedirectionsIntoMoreNewFoldersThanCanBeLookedUpAreAsked) {
    // Each file in a folder of its own below a folder of its own: no listing answers for them.
    std::string line;
    for (int i = 0; i < 4000; ++i) line += (i ? ";" : "") + std::string("echo>a") + std::to_string(i) + "/b/o.txt";
    std::chrono::milliseconds took{};
    auto result = bash(line, took);
    EXPECT_LT(took, kBound);
    EXPECT_EQ(decision(result), "ask") << result.out;
    EventRecord record = lastRecord();
    EXPECT_EQ(record.outcome, Outcome::asked);
    ASSERT_TRUE(record.ruleId);
    EXPECT_TRUE(*record.ruleId == "secret.indirect" || *record.ruleId == "brask.oversize") << *record.ruleId;
}

TEST_F(LongLinesCli, NineteenThousandDeletionsAfterACdIntoADeepFolderAreJudged) {
    // 2,000 bytes, one level at a time (the library's recursive creation gives up on it).
    std::string deep = home.home() + "/deep";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    for (int i = 0; i < 1000; ++i) {
        deep += "/d";
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0) << i;
    }
    // Names of four characters: the line is 97 KB.
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string line = "cd " + deep + " && rm";
    for (int i = 0; i < 19'000; ++i) line += std::string(" x") + digits[i / 1296] + digits[i / 36 % 36] + digits[i % 36];
    ASSERT_LE(line.size(), 100'000u);
    std::chrono::milliseconds took{};
    auto result = bash(line, took);
    EXPECT_LT(took, kBound);
    // Deleting below the home folder, outside the project.
    EXPECT_EQ(decision(result), "ask") << result.out;
    EXPECT_NE(result.out.find("deletes " + deep + "/x000, outside the project"), std::string::npos) << result.out;
    EventRecord record = lastRecord();
    EXPECT_EQ(record.outcome, Outcome::asked);
    EXPECT_EQ(record.ruleId, "cmd.rm-outside");
}

}  // namespace
}  // namespace brask
