// A hook started below an agent launched with its safety prompts off tells the app so in
// the question it asks.
#include <mutex>
#include <unistd.h>

#include "SocketTestSupport.h"
#include "ipc/BraskServer.h"
#include "support/Processes.h"

namespace brask {
namespace {

// Adds nothing to SocketTest; dir and socketPath come from its SetUp.
class HookAskUnsafeLaunchTest : public test::SocketTest {};

TEST_F(HookAskUnsafeLaunchTest, TheQuestionCarriesTheReasons) {
    test::HookHome home;
    json rule{{"id", "t"},         {"name", "Test ask"}, {"kind", "commandPattern"}, {"pattern", "kestro-ask-me"},
              {"action", "ask"},   {"severity", "high"}, {"agents", json::array()},  {"enabled", true}};
    test::makeDirs(home.support());
    test::writeFile(home.support() + "/settings.json",
                    json{{"mode", "enforce"}, {"customRules", json::array({rule})}}.dump());

    std::mutex lock;
    std::vector<AskRequest> asked;
    auto server = BraskServer::create(socketPath, [&](const AskRequest& request, BraskServer::ReplyFunction send) {
        {
            std::lock_guard guard(lock);
            asked.push_back(request);
        }
        send(AskReply{"allow", AskReply::Scope::once, std::nullopt});
    });
    server->start();
    json message{{"hook_event_name", "PreToolUse"},
                 {"tool_name", "Bash"},
                 {"tool_input", {{"command", "echo kestro-ask-me"}}},
                 {"cwd", dir.path()}};
    // Runs the hook beneath shells started with --dangerously-skip-permissions, so the hook finds
    // that argument among its ancestors.
    auto result = test::runHookBelowShells(home, {{"--dangerously-skip-permissions"}}, message.dump(), {},
                                           {{"KESTRO_SOCKET_OVERRIDE", socketPath}});
    server->stop();

    // The expected reasons depend on who runs the test. When the effective uid is 0, "agent runs
    // as root" is inserted before the flag reason, so order matters in the comparison.
    std::vector<std::string> reasons{"started with --dangerously-skip-permissions"};
    if (geteuid() == 0) reasons.insert(reasons.begin(), "agent runs as root");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::lock_guard guard(lock);
    ASSERT_EQ(asked.size(), 1u) << result.out << result.err;
    EXPECT_EQ(asked[0].unsafe, reasons);
    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 1u);
    // The log record carries the same list under "unsafe", and via "user" shows the app's reply
    // was used.
    EXPECT_EQ(JSONFile::decode(lines[0])->value("unsafe", json()), json(reasons));
    EXPECT_EQ(JSONFile::decode(lines[0])->value("via", ""), "user");
}

}  // namespace
}  // namespace brask
