/*
 * Any path with no app listening behind it, whether missing, a regular file, empty or too long,
 * makes ask report notRunning, makes ping return false and makes control return nothing.
 */
#include <gtest/gtest.h>

#include "ipc/BraskClient.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

AskRequest anyRequest() {
    RuleMatch match{"secret.ssh", "SSH keys", "secrets", Severity::high, RuleAction::ask, "reads an SSH key"};
    return AskRequest::make(Agent::gemini, ActionKind::read, "read_file", "/k", "/k", "/", "/", match, {}, 5, {});
}

TEST(BraskClientNoApp, NothingListeningCountsAsNotRunning) {
    test::TempDir dir;
    test::writeFile(dir / "regular", "not a socket");
    // The 200-byte path is longer than a Unix socket address can hold.
    for (const std::string& path : {dir / "missing.sock", dir / "regular", std::string(), std::string(200, 'x')}) {
        auto result = BraskClient::ask(anyRequest(), path, 1);
        ASSERT_TRUE(std::holds_alternative<BraskClient::Failure>(result)) << path;
        EXPECT_EQ(std::get<BraskClient::Failure>(result), BraskClient::Failure::notRunning) << path;
        EXPECT_FALSE(BraskClient::ping(path)) << path;
        EXPECT_FALSE(BraskClient::control(json{{"type", "list"}}, path)) << path;
    }
}

}  // namespace
}  // namespace brask
