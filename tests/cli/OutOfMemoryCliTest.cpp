// The real hook in enforce mode under address-space limits, from the least it starts with
// up to room enough to judge the call: messages and a settings file too large for the memory
// left are never taken for no message or no settings. No limit gives the plain allow, and
// none ends the hook by a signal (the reader's unwinding used to allocate and abort).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

constexpr size_t kKB = 1024;
constexpr size_t kMB = 1024 * kKB;

// A Claude Code Bash call that deletes the home folder, padded to about `bytes` with a list
// of short texts beside the command (a list, so that the decoded message has many values).
std::string removingHome(size_t bytes) {
    json padding = json::array();
    // Each text takes 15 bytes of the message with its quotes and comma.
    for (size_t k = 0; k < bytes / 15; ++k) padding.push_back("padding " + std::to_string(1000 + k % 9000));
    return json{{"session_id", "s"},
                {"cwd", "/tmp"},
                {"hook_event_name", "PreToolUse"},
                {"tool_name", "Bash"},
                {"tool_input", {{"command", "rm -rf ~"}, {"description", padding}}}}
        .dump();
}

// The least address space (in steps of 16 KB) in which the hook starts at all. Below it the
// system's own start-up fails, before any of the hook's code runs.
size_t leastToStart() {
    size_t low = 1 * kMB, high = 64 * kMB;
    while (high - low > 16 * kKB) {
        const size_t middle = (low + high) / 2;
        auto result = test::runProcess(test::hookPath(), {"--version"}, "", {}, 10, middle);
        (result.exitCode == 0 ? high : low) = middle;
    }
    return high;
}

struct Case {
    const char* name;
    std::string message;
    std::string settings;
    size_t coarseStep;
    size_t top;
    // What the answer holds once the limit lets the call be judged in full.
    std::string judged;
};

TEST(OutOfMemoryCli, NoAddressSpaceLimitLetsTheCallThrough) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any of these limits";
#endif
    const std::string enforce = json{{"mode", "enforce"}}.dump();
    // Read in full, these settings ask about the deletion instead of blocking it.
    json large{{"mode", "enforce"}, {"ruleOverrides", {{"cmd.rm-critical", "ask"}}}, {"note", json::array()}};
    for (int k = 0; k < 100000; ++k) large["note"].push_back("settings padding " + std::to_string(k));
    const std::vector<Case> cases = {
        {"40 KB", removingHome(40 * kKB), enforce, 256 * kKB, 16 * kMB, R"("permissionDecision":"deny")"},
        {"900 KB", removingHome(900 * kKB), enforce, 2 * kMB, 64 * kMB, R"("permissionDecision":"deny")"},
        {"5 MB", removingHome(5 * kMB), enforce, 6 * kMB, 192 * kMB, R"("permissionDecision":"ask")"},
        {"3 MB settings", removingHome(0), large.dump(), 2 * kMB, 64 * kMB, R"("permissionDecision":"ask")"},
    };
    const size_t start = leastToStart();
    for (const auto& c : cases) {
        test::HookHome home;
        test::makeDirs(home.support());
        test::writeFile(home.support() + "/settings.json", c.settings);
        bool judged = false;
        // Fine steps through the first half megabyte, where the hook's own start-up still
        // takes most of the room, then coarse ones up to the first limit that lets it judge.
        for (size_t limit = start; !judged && limit <= c.top;
             limit += limit < start + kMB / 2 ? 32 * kKB : c.coarseStep) {
            auto result = test::runProcess(test::hookPath(), {"--agent", "claude"}, c.message, home.env(), 30, limit);
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(limit / kKB) + " KB: exit " +
                         std::to_string(result.exitCode) + ", " + result.out.substr(0, 160) + result.err.substr(0, 160));
            EXPECT_EQ(result.signal, 0);
            EXPECT_FALSE(result.exitCode == 0 && result.out.empty() && result.err.empty()) << "the plain allow";
            // The block, the question, or in the least memory exit code 2 alone, which Claude
            // Code takes as a block as well.
            EXPECT_TRUE(result.out.find(R"("permissionDecision":"deny")") != std::string::npos ||
                        result.out.find(R"("permissionDecision":"ask")") != std::string::npos ||
                        result.exitCode == 2);
            judged = result.out.find(c.judged) != std::string::npos &&
                     result.out.find("its check stopped") == std::string::npos;
        }
        EXPECT_TRUE(judged) << c.name << ": never judged below " << c.top / kMB << " MB";
    }
}

}  // namespace
}  // namespace brask
