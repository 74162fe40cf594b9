// However long the settings let the app take, the hook answers (and logs) ten seconds
// before the agents' own hook time-out, counted from the call's start.
#include <chrono>
#include <limits>
#include <mutex>

#include "SocketTestSupport.h"
#include "hook/Decision.h"
#include "ipc/BraskServer.h"
#include "model/Brand.h"

namespace brask {
namespace {

using namespace std::chrono_literals;

const RuleMatch kAsk{"custom.t", "Test ask", "custom", Severity::high, RuleAction::ask, "matches your rule"};

ActionEvent geminiShell() {
    ActionEvent e(Agent::gemini, "BeforeTool", Phase::preAction, "run_shell_command", ActionKind::shell, "/w", "/w");
    e.command = "git push --force";
    return e;
}

BraskSettings enforceWith(int64_t askTimeout, Fallback onTimeout = Fallback::block) {
    BraskSettings s;
    s.mode = ProtectionMode::enforce;
    s.askTimeout = askTimeout;
    s.timeoutAction = onTimeout;
    return s;
}

// Each row gives the configured ask time-out and how long ago the call started, then the time-out
// sent to the app and the longest wait the hook allows. The sent time-out is capped at 105 and the
// wait is five seconds more, counted down by the elapsed time. For example, {180, 108s} is capped
// to 105 and leaves 110 − 108 = 2 seconds, and 300 s already gone leaves 0.
TEST(AskDeadline, TheWaitEndsTenSecondsBeforeTheAgentsTimeOut) {
    // The row numbers below depend on this agent time-out: 120 − 10 gives the 110-second ceiling
    // on the wait.
    static_assert(Brand::hookTimeoutSeconds == 120);
    struct Row {
        int64_t askTimeout;
        std::chrono::seconds elapsed;
        int64_t timeout;
        double wait;
    };
    // The largest 64-bit setting must still be capped to 105 rather than overflow when five
    // seconds are added.
    const int64_t largest = std::numeric_limits<int64_t>::max();
    for (Row row : {Row{60, 0s, 60, 65}, Row{104, 0s, 104, 109}, Row{105, 0s, 105, 110}, Row{106, 0s, 105, 110},
                    Row{180, 0s, 105, 110}, Row{largest, 0s, 105, 110}, Row{60, 100s, 60, 10},
                    Row{180, 108s, 105, 2}, Row{180, 300s, 105, 0}}) {
        SCOPED_TRACE(std::to_string(row.askTimeout) + " after " + std::to_string(row.elapsed.count()) + " s");
        std::vector<AskRequest> requests;
        std::vector<double> waits;
        HookRunner::Services services{[](const ActionEvent&, const BraskSettings&) { return std::vector{kAsk}; },
                                      [&](const AskRequest& request, const std::string&, double wait) {
                                          requests.push_back(request);
                                          waits.push_back(wait);
                                          return BraskClient::AskResult(BraskClient::Failure::timedOut);
                                      }};
        // The call's start is set back by the row's elapsed time, so the deadline is reached
        // without any real waiting.
        HookRunner::decide(geminiShell(), enforceWith(row.askTimeout), {}, platform::now() - row.elapsed, services);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].timeout, row.timeout);
        EXPECT_LE(waits[0], row.wait);
        // A one-second tolerance absorbs the time the test itself takes, and the lower bound never
        // goes below zero.
        EXPECT_GE(waits[0], std::max(0.0, row.wait - 1));
    }
}

class AskDeadlineSocketTest : public test::SocketTest {};

TEST_F(AskDeadlineSocketTest, ACallNearTheAgentsTimeOutAnswersAtOnceAndLogsIt) {
    // The live services must reach this test's server, which the pending count below confirms.
    test::ScopedEnv socket("KESTRO_SOCKET_OVERRIDE", socketPath);
    std::mutex lock;
    std::vector<BraskServer::ReplyFunction> pending;
    auto server = BraskServer::create(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        std::lock_guard guard(lock);
        pending.push_back(std::move(reply));
    });
    server->start();
    HookRunner::Services services = HookRunner::liveServices();
    // Only the rule evaluation is replaced, so every request asks while the socket round trip
    // stays real.
    services.evaluate = [](const ActionEvent&, const BraskSettings&) { return std::vector{kAsk}; };
    // The call started 108.8 seconds ago: 0.7 seconds are left of the longest wait, which
    // ends half a second before the 110th to leave time for the answer.
    Date started = platform::now() - 108800ms;
    HookRunner::Decision decision;
    // With 0.7 seconds left the hook must give up on its own, since the server never replies
    // within the call.
    double seconds = test::timed([&] {
        decision = HookRunner::decide(geminiShell(), enforceWith(180, Fallback::allow), {}, started, services);
    });
    server->stop();
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(pending.size(), 1u) << "the question reached the app";
        // Held replies are answered only after the hook has decided, so they cannot affect the
        // decision.
        for (auto& reply : pending) reply(AskReply{"allow", AskReply::Scope::once, std::nullopt});
    }
    // Between 0.5 and 1.5 seconds: the 0.7-second wait plus scheduling slack, not the 180-second
    // setting.
    EXPECT_GE(seconds, 0.5);
    EXPECT_LT(seconds, 1.5);
    EXPECT_EQ(decision.verdict, Verdict::allow(false));
    EXPECT_EQ(decision.record.outcome, Outcome::allowed);
    // The timeout fallback here is allow, so the record is allowed and marked as coming from the
    // time-out.
    EXPECT_EQ(decision.record.via, Via::timeout);
    ASSERT_TRUE(decision.record.latencyMs);
    // The logged latency stays under the 110 seconds at which the answer must be out.
    EXPECT_LT(*decision.record.latencyMs, 110000);
}

TEST(AskDeadline, TheLongestWaitCountsFromTheHooksOwnStart) {
    struct Row {
        double sinceHookStart;
        std::chrono::seconds sinceCall;
        double wait;
    };
    // Reading a slow agent's message comes before the call's start; the earlier start counts.
    for (Row row : {Row{0, 0s, 109.5}, Row{30, 0s, 79.5}, Row{100, 0s, 9.5}, Row{109.6, 0s, 0}, Row{30, 60s, 49.5}}) {
        SCOPED_TRACE(std::to_string(row.sinceHookStart) + " s since the hook's start");
        std::vector<double> waits;
        HookRunner::Services services{[](const ActionEvent&, const BraskSettings&) { return std::vector{kAsk}; },
                                      [&](const AskRequest&, const std::string&, double wait) {
                                          waits.push_back(wait);
                                          return BraskClient::AskResult(BraskClient::Failure::timedOut);
                                      },
                                      [&] { return std::optional<double>(row.sinceHookStart); }};
        HookRunner::decide(geminiShell(), enforceWith(1000), {}, platform::now() - row.sinceCall, services);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_LE(waits[0], row.wait);
        EXPECT_GE(waits[0], std::max(0.0, row.wait - 1));
    }
}

}  // namespace
}  // namespace brask
