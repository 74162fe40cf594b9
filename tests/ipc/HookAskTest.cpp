// Whole hook calls whose winning rule asks, against a real app socket: every way the app
// can answer, stay silent or be missing ends in the right answer and record.
#include <mutex>

#include "SocketTestSupport.h"
#include "ipc/BraskServer.h"

namespace brask {
namespace {

// kReason is the text every record's "reason" must equal and every message embeds. The curly
// quotes are part of it, so the hook's wording has to match byte for byte.
const std::string kReason = "matches your rule “Test ask”";
// The deny text built on kReason. kNoApp and kNoAnswer extend it, so a change here changes the
// expected message of every blocked row except the declined ones.
const std::string kBlocked = "Kestro blocked this action because it " + kReason +
                             " (rule: Test ask). Do not try to work around this. Tell the user what you needed and "
                             "why, and let them decide.";
// Expected reason when the hook hands the question to the agent's own prompt (Answer::ask). Only
// Claude rows produce it.
const std::string kAskText = "Kestro: this action " + kReason + " (rule: Test ask). Approve only if you expected it.";
const std::string kNoApp = kBlocked +
                           " Kestro needs the user's approval for this, but the app isn't running. Ask the user to "
                           "open Kestro and try again.";
const std::string kNoAnswer = kBlocked + " (No answer in time.)";
const std::string kDeclined =
    "The user declined this action in Kestro (Test ask). Do not retry it another way; ask the user how to proceed.";

// How the fake app behaves. With missing, nothing listens at socketPath. With replies, a real
// BraskServer answers with the row's reply. With closesSilently and sendsGarbage, a ScriptedServer
// writes "" or "garbage\n" and closes.
enum class App { missing, replies, closesSilently, sendsGarbage };
// What the agent is shown. For Claude, allow means empty stdout and allowExplicit means an
// explicit allow decision with a fixed reason. Gemini prints "{}" for both. Deny and ask carry the
// row's message.
enum class Answer { allow, allowExplicit, deny, ask };

// One scenario: settings merged over the base rule, the fake app and its reply, the outcome and
// via expected in the last log record, and the answer expected on the agent's side.
struct Row {
    const char* name;
    Agent agent;
    json settings;
    App app;
    AskReply reply;
    Outcome outcome;
    Via via;
    Answer answer;
    std::string message;
};

// Leaving timedOut empty omits the field. "user allowed" passes false explicitly, while "user
// allowed, gemini" leaves it out.
AskReply reply(const char* decision, std::optional<bool> timedOut = std::nullopt) {
    return AskReply{decision, AskReply::Scope::once, timedOut};
}

class HookAskTest : public test::SocketTest {
protected:
    // The base settings enforce one custom rule, id "t", that asks on any command matching
    // kestro-ask-me. json::update replaces top-level keys only, so a row can add options but
    // cannot change the rule. Each row rewrites settings.json before its call.
    void writeSettings(const json& extra) {
        json settings{{"mode", "enforce"},
                      {"customRules", json::array({json{{"id", "t"},
                                                        {"name", "Test ask"},
                                                        {"kind", "commandPattern"},
                                                        {"pattern", "kestro-ask-me"},
                                                        {"action", "ask"},
                                                        {"severity", "high"},
                                                        {"agents", json::array()},
                                                        {"enabled", true}}})}};
        settings.update(extra);
        test::makeDirs(home.support());
        test::writeFile(home.support() + "/settings.json", settings.dump());
    }

    // Runs the hook binary once on a shell command the rule matches. The event is shaped as
    // Claude's PreToolUse or Gemini's BeforeTool, and KESTRO_SOCKET_OVERRIDE points the hook at
    // this test's socket.
    test::ProcessResult call(Agent agent) {
        json message = agent == Agent::claude
                           ? json{{"hook_event_name", "PreToolUse"},
                                  {"tool_name", "Bash"},
                                  {"tool_input", {{"command", "echo kestro-ask-me"}}},
                                  {"cwd", dir.path()}}
                           : json{{"hook_event_name", "BeforeTool"},
                                  {"tool_name", "run_shell_command"},
                                  {"tool_input", {{"command", "echo kestro-ask-me"}}},
                                  {"cwd", dir.path()}};
        return home.run({"--agent", std::string(rawValue(agent))}, message.dump(),
                        {{"KESTRO_SOCKET_OVERRIDE", socketPath}});
    }

    // The log holds one JSON object per line; this returns the newest one, or a null json when
    // nothing was logged.
    json lastRecord() {
        auto lines = home.logLines();
        if (lines.empty()) return json();
        return *JSONFile::decode(lines.back());
    }

    test::HookHome home;
};

// Gemini signals a deny with a JSON line holding decision and reason, the same message on stderr,
// and exit code 2; every other answer is "{}" with exit code 0. Claude always exits 0 with empty
// stderr and prints nothing for a plain allow.
void expectAnswer(const test::ProcessResult& result, Agent agent, Answer answer, const std::string& message,
                  const std::string& name) {
    SCOPED_TRACE(name);
    if (agent == Agent::gemini) {
        bool deny = answer == Answer::deny;
        std::string out = deny ? JSONFile::encodeLine(json{{"decision", "deny"}, {"reason", message}}) : "{}";
        EXPECT_EQ(result.out, out + "\n");
        EXPECT_EQ(result.err, deny ? message + "\n" : "");
        EXPECT_EQ(result.exitCode, deny ? 2 : 0);
        return;
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    if (answer == Answer::allow) {
        EXPECT_EQ(result.out, "");
        return;
    }
    const char* decision = answer == Answer::deny ? "deny" : answer == Answer::ask ? "ask" : "allow";
    // allowExplicit always shows "Approved in Kestro.", so those rows pass "" as their message.
    std::string reason = answer == Answer::allowExplicit ? "Approved in Kestro." : message;
    json expected{{"hookSpecificOutput",
                   {{"hookEventName", "PreToolUse"}, {"permissionDecision", decision},
                    {"permissionDecisionReason", reason}}}};
    EXPECT_EQ(JSONFile::decode(result.out), expected) << result.out;
}

// The rows pin the precedence between settings and the app. A reply from the app wins over
// timeoutAction: "app timed out with block" denies even with allowAfterSilence set. Silence, a
// close or garbage falls to timeoutAction, and empty settings then block. With no app, Claude rows
// still ask even under noAppFallback block.
TEST_F(HookAskTest, EveryWayTheAskCanEnd) {
    const json allowAfterSilence{{"timeoutAction", "allow"}};
    const json blockWithoutApp{{"noAppFallback", "block"}};
    // Placeholder reply for rows where no BraskServer runs; it is never sent.
    const AskReply kUnused = reply("unused");
    // "capital Allow declines" shows the decision is compared exactly: any string other than
    // "allow" counts as a refusal.
    const std::vector<Row> rows{
        {"no app, the agent can ask", Agent::claude, blockWithoutApp, App::missing, kUnused, Outcome::asked,
         Via::fallback, Answer::ask, kAskText},
        {"no app, fallback allow", Agent::gemini, json{{"noAppFallback", "allow"}}, App::missing, kUnused,
         Outcome::allowed, Via::fallback, Answer::allow, ""},
        {"no app, fallback block", Agent::gemini, blockWithoutApp, App::missing, kUnused, Outcome::blocked,
         Via::fallback, Answer::deny, kNoApp},
        {"closed unanswered, allow", Agent::claude, allowAfterSilence, App::closesSilently, kUnused, Outcome::allowed,
         Via::timeout, Answer::allow, ""},
        {"garbage, allow", Agent::gemini, allowAfterSilence, App::sendsGarbage, kUnused, Outcome::allowed, Via::timeout,
         Answer::allow, ""},
        {"closed unanswered, block", Agent::gemini, json::object(), App::closesSilently, kUnused, Outcome::blocked,
         Via::timeout, Answer::deny, kNoAnswer},
        {"garbage, block", Agent::claude, json::object(), App::sendsGarbage, kUnused, Outcome::blocked, Via::timeout,
         Answer::deny, kNoAnswer},
        {"app timed out with allow", Agent::claude, json::object(), App::replies, reply("allow", true),
         Outcome::allowed, Via::timeout, Answer::allowExplicit, ""},
        {"app timed out with block", Agent::gemini, allowAfterSilence, App::replies, reply("block", true),
         Outcome::blocked, Via::timeout, Answer::deny, kNoAnswer},
        {"user allowed", Agent::claude, json::object(), App::replies, reply("allow", false), Outcome::allowed,
         Via::user, Answer::allowExplicit, ""},
        {"user allowed, gemini", Agent::gemini, json::object(), App::replies, reply("allow"), Outcome::allowed,
         Via::user, Answer::allow, ""},
        {"user declined", Agent::gemini, json::object(), App::replies, reply("block"), Outcome::blocked, Via::user,
         Answer::deny, kDeclined},
        {"capital Allow declines", Agent::claude, json::object(), App::replies, reply("Allow"), Outcome::blocked,
         Via::user, Answer::deny, kDeclined},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeSettings(row.settings);
        // The handler runs on a server connection thread, so asked is only touched under this
        // lock.
        std::mutex lock;
        std::vector<AskRequest> asked;
        std::shared_ptr<BraskServer> server;
        std::unique_ptr<test::ScriptedServer> scripted;
        if (row.app == App::replies) {
            // Records the request, then answers at once with the row's reply.
            server = BraskServer::create(socketPath, [&](const AskRequest& request, BraskServer::ReplyFunction send) {
                {
                    std::lock_guard guard(lock);
                    asked.push_back(request);
                }
                send(row.reply);
            });
            server->start();
        } else if (row.app != App::missing) {
            // The scripted app accepts, reads one line, writes its fixed reply and closes, so the
            // hook never gets a valid answer.
            scripted = std::make_unique<test::ScriptedServer>(socketPath,
                                                              row.app == App::sendsGarbage ? "garbage\n" : "");
        }

        auto result = call(row.agent);
        // Both apps are stopped before any checks. Destroying the ScriptedServer unlinks the
        // socket, because TearDown fails if a socket file or an extra thread is left.
        if (server) server->stop();
        scripted.reset();

        expectAnswer(result, row.agent, row.answer, row.message, row.name);
        json record = lastRecord();
        EXPECT_EQ(record.value("outcome", ""), rawValue(row.outcome));
        EXPECT_EQ(record.value("via", ""), rawValue(row.via));
        EXPECT_EQ(record.value("ruleId", ""), "custom.t");
        EXPECT_EQ(record.value("reason", ""), kReason);
        // Request contents can only be checked when a BraskServer answered. The timeout of 60 is
        // what the hook sends when the settings name no askTimeout.
        if (row.app == App::replies) {
            std::lock_guard guard(lock);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].agent, row.agent);
            EXPECT_EQ(asked[0].kind, ActionKind::shell);
            EXPECT_EQ(asked[0].match.ruleId, "custom.t");
            EXPECT_EQ(asked[0].timeout, 60);
            EXPECT_EQ(asked[0].summary, "echo kestro-ask-me");
            EXPECT_EQ(asked[0].cwd, dir.path());
        }
    }
}

// With preferNativeAsk, Claude gets Answer::ask and the app is never contacted. Gemini still asks
// the app, so asks ends at 1 and the log holds nativePrompt then user, in call order.
TEST_F(HookAskTest, NativePromptLeavesTheAppAlone) {
    writeSettings(json{{"preferNativeAsk", true}});
    std::atomic<int> asks{0};
    auto server = BraskServer::create(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction send) {
        ++asks;
        send(reply("allow"));
    });
    server->start();
    auto claude = call(Agent::claude);
    // Gemini CLI has no prompt of its own, so its question still goes to the app.
    auto gemini = call(Agent::gemini);
    server->stop();
    expectAnswer(claude, Agent::claude, Answer::ask, kAskText, "claude");
    expectAnswer(gemini, Agent::gemini, Answer::allow, "", "gemini");
    EXPECT_EQ(asks.load(), 1);
    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(JSONFile::decode(lines[0])->value("via", ""), "nativePrompt");
    EXPECT_EQ(JSONFile::decode(lines[1])->value("via", ""), "user");
}

// With askTimeout 0, the request carries a timeout of 5, and the silent app makes the hook give up
// after roughly five seconds more. That gives 5 + 5 = 10 seconds, checked as at least 9.5 and
// under 15.
TEST_F(HookAskTest, SilentAppTimesOutAfterTheShortestTimeoutPlusFive) {
    writeSettings(json{{"askTimeout", 0}});
    std::mutex lock;
    // The reply functions are kept rather than called, so the app stays silent for as long as the
    // hook waits.
    std::vector<BraskServer::ReplyFunction> pending;
    std::vector<int64_t> timeouts;
    auto server = BraskServer::create(socketPath, [&](const AskRequest& request, BraskServer::ReplyFunction send) {
        std::lock_guard guard(lock);
        timeouts.push_back(request.timeout);
        pending.push_back(std::move(send));
    });
    server->start();
    test::ProcessResult result;
    double seconds = test::timed([&] { result = call(Agent::gemini); });
    server->stop();
    {
        // Answering now, after the hook has gone, lets the connection's thread end.
        std::lock_guard guard(lock);
        for (auto& send : pending) send(reply("allow"));
        EXPECT_EQ(timeouts, std::vector<int64_t>{5});
    }
    expectAnswer(result, Agent::gemini, Answer::deny, kNoAnswer, "silence");
    EXPECT_EQ(lastRecord().value("via", ""), "timeout");
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 15);
}

}  // namespace
}  // namespace brask
