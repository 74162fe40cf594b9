// "--ping" and "approvals" of the real kestro-hook against a real server.
#include <mutex>

#include "SocketTestSupport.h"
#include "ipc/BraskServer.h"

namespace brask {
namespace {

class AppCommandsTest : public test::SocketTest {
protected:
    test::ProcessResult hook(const std::vector<std::string>& args, const std::string& input = "") {
        return home.run(args, input, {{"KESTRO_SOCKET_OVERRIDE", socketPath}});
    }

    // Starts the app; its control handler, when given, answers every control message.
    void startApp(std::optional<json> controlAnswer) {
        server = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
        if (controlAnswer)
            server->setControl([this, answer = *controlAnswer](const json& message) {
                std::lock_guard guard(lock);
                messages.push_back(message);
                return answer;
            });
        server->start();
    }

    void TearDown() override {
        if (server) server->stop();
        test::SocketTest::TearDown();
    }

    std::vector<json> received() {
        std::lock_guard guard(lock);
        return messages;
    }

    test::HookHome home;
    std::shared_ptr<BraskServer> server;
    std::mutex lock;
    std::vector<json> messages;
};

void expectOutput(const test::ProcessResult& result, const std::string& out, int exitCode) {
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, exitCode);
}

TEST_F(AppCommandsTest, WithoutTheApp) {
    expectOutput(hook({"--ping"}), "Kestro is not running\n", 3);
    expectOutput(hook({"approvals"}), "Kestro is not running.\n", 3);
    for (const char* word : {"allow", "project", "block"})
        expectOutput(hook({"approvals", word, "ABC"}), "Kestro is not running.\n", 3);
}

TEST_F(AppCommandsTest, PingWherever) {
    startApp(std::nullopt);
    expectOutput(hook({"--ping"}), "Kestro is running\n", 0);
    // Standard input is never read, so this does not wait for it.
    expectOutput(hook({"--agent", "claude", "--ping"}, "{\"tool_name\":\"Bash\"}"), "Kestro is running\n", 0);
    expectOutput(hook({"approvals", "--ping"}), "Kestro is running\n", 0);
    auto version = hook({"--ping", "--version"});
    EXPECT_EQ(version.out.rfind("kestro-hook (Kestro) ", 0), 0u) << version.out;
    EXPECT_EQ(version.exitCode, 0);
}

TEST_F(AppCommandsTest, ListWithoutAControlHandlerShowsNothingPending) {
    startApp(std::nullopt);
    expectOutput(hook({"approvals"}), "No pending approvals.\n", 0);
    expectOutput(hook({"approvals", "allow", "ABC"}), "No pending approval matches ABC.\n", 1);
}

TEST_F(AppCommandsTest, ListPrintsEachPendingApproval) {
    json pending = json::array({
        json{{"id", "0F3C2A1B-1111-2222-3333-444455556666"},
             {"agent", "claude"},
             {"rule", "secret.ssh"},
             {"summary", "cat ~/.ssh/id_ed25519"},
             {"project", "/work/p"}},
        json{{"id", "AB12C"}, {"agent", 7}, {"summary", "ls"}, {"project", nullptr}},
        json{{"id", 42}, {"agent", "gemini"}, {"rule", "r"}, {"summary", "é"}, {"project", "/q"}},
    });
    startApp(json{{"pending", pending}});
    expectOutput(hook({"approvals"}),
                 "0F3C2A1B  claude  secret.ssh\n"
                 "          cat ~/.ssh/id_ed25519\n"
                 "          in /work/p\n"
                 "AB12C  7  \n"
                 "          ls\n"
                 "          in null\n"
                 "  gemini  r\n"
                 "          é\n"
                 "          in /q\n",
                 0);
    EXPECT_EQ(received(), (std::vector<json>{json{{"type", "list"}}}));
}

TEST_F(AppCommandsTest, ListOfAnythingButObjectsIsEmpty) {
    for (json answer : {json{{"pending", json::array()}}, json{{"other", 1}},
                        json{{"pending", json::array({json::object(), 3})}}, json{{"pending", "x"}}}) {
        startApp(answer);
        expectOutput(hook({"approvals"}), "No pending approvals.\n", 0);
        server->stop();
        server.reset();
    }
}

TEST_F(AppCommandsTest, ResolveSendsTheWordsDecisionAndScope) {
    startApp(json{{"ok", true}});
    expectOutput(hook({"approvals", "allow", "0f3c"}), "Done.\n", 0);
    expectOutput(hook({"approvals", "project", "id/with space"}), "Done.\n", 0);
    expectOutput(hook({"approvals", "block", "X"}), "Done.\n", 0);
    auto resolve = [](const char* id, const char* decision, const char* scope) {
        return json{{"type", "resolve"}, {"id", id}, {"decision", decision}, {"scope", scope}};
    };
    EXPECT_EQ(received(), (std::vector<json>{resolve("0f3c", "allow", "once"),
                                             resolve("id/with space", "allow", "project"),
                                             resolve("X", "block", "once")}));
}

TEST_F(AppCommandsTest, ResolveNeedsOkTrue) {
    for (json answer : {json{{"ok", false}}, json{{"ok", 1}}, json{{"ok", "true"}}, json::object()}) {
        startApp(answer);
        expectOutput(hook({"approvals", "block", "ID-9"}), "No pending approval matches ID-9.\n", 1);
        server->stop();
        server.reset();
    }
}

TEST_F(AppCommandsTest, WrongUseShowsTheUsage) {
    const std::string usage = "usage: kestro-hook approvals [allow|project|block <id>]\n";
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"approvals", "list"}, {"approvals", "allow"}, {"approvals", "allow", "A", "B"},
             {"approvals", "Allow", "A"}, {"approvals", "list", "A"}})
        expectOutput(hook(args), usage, 64);
}

TEST_F(AppCommandsTest, ApprovalsElsewhereIsNoCommand) {
    startApp(json{{"ok", true}});
    auto usage = hook({"--explain", "approvals"});
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "usage: kestro-hook --agent claude|codex|cursor|gemini|windsurf|cline\n");
    EXPECT_EQ(usage.exitCode, 0);
    auto run = hook({"--agent", "codex", "approvals"}, "{}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace brask
