// A shell runs what follows a carriage return or a blank carrying a combining mark; so must
// the hook see it, through the whole program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace brask {
namespace {

TEST(HiddenSeparatorsHook, HomeWipeBehindCarriageReturnOrCombiningMarkIsDenied) {
    test::HookHome home;
    test::makeDirs(home.support());
    test::writeFile(home.support() + "/settings.json", R"({"mode":"enforce"})");
    for (std::string command : {"true\r\nrm -rf ~", "rm -rf ~ \xCC\x81"}) {
        nlohmann::json message{{"session_id", "s1"},
                               {"hook_event_name", "PreToolUse"},
                               {"tool_name", "Bash"},
                               {"tool_input", {{"command", command}}},
                               {"cwd", "/tmp"}};
        auto result = home.run({"--agent", "claude"}, message.dump());
        EXPECT_EQ(result.exitCode, 0);
        auto answer = nlohmann::json::parse(result.out, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << result.out;
        EXPECT_EQ(answer["hookSpecificOutput"]["permissionDecision"], "deny") << command;
    }
}

}  // namespace
}  // namespace brask
