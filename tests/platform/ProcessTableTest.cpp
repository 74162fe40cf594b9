// The process table as /proc shows it, read from real child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "platform/Process.h"
#include "support/Processes.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::ChildProcess;

bool listed(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

TEST(ProcessTable, ParentOfAChildAndOfThisProcess) {
    ChildProcess child("/bin/sh", {"sh", "-c", "read -r line"});
    EXPECT_EQ(platform::parentProcessIdOf(child.pid()), getpid());
    EXPECT_EQ(platform::parentProcessIdOf(getpid()), getppid());
    EXPECT_EQ(platform::parentProcessId(), getppid());
    EXPECT_EQ(platform::processId(), getpid());
    // init's parent is the kernel's process 0
    EXPECT_EQ(platform::parentProcessIdOf(1), 0);
}

// The stat line names the process in parentheses; a name that holds ")" and what looks
// like further fields must not move them.
TEST(ProcessTable, ParentReadAfterTheLastParenthesis) {
    test::TempDir dir;
    const std::string misleading = dir / "a) S 1 (b";
    ASSERT_EQ(::symlink("/bin/sh", misleading.c_str()), 0);
    ChildProcess child(misleading, {"sh", "-c", "read -r line"});
    std::string stat = test::readFile("/proc/" + std::to_string(child.pid()) + "/stat");
    ASSERT_NE(stat.find("(a) S 1 (b)"), std::string::npos) << stat;
    EXPECT_EQ(platform::parentProcessIdOf(child.pid()), getpid());
}

TEST(ProcessTable, ArgumentsAreTheBytesTheProcessHolds) {
    const std::vector<std::string> argv{"claude", "-c", "read -r line", "", "two words", "\xff\xfe-bytes", "é"};
    ChildProcess child("/bin/sh", argv);
    EXPECT_EQ(platform::processArguments(child.pid()), argv);
}

TEST(ProcessTable, AnEndedProcessHasNoArgumentsAndAVanishedOneNothing) {
    ChildProcess child("/bin/sh", {"sh", "-c", "read -r line"});
    const pid_t pid = child.pid();
    child.end(false);
    EXPECT_EQ(platform::processArguments(pid), std::vector<std::string>{});
    EXPECT_EQ(platform::parentProcessIdOf(pid), getpid());
    child.end(true);
    EXPECT_EQ(platform::processArguments(pid), std::nullopt);
    EXPECT_EQ(platform::parentProcessIdOf(pid), std::nullopt);
    EXPECT_FALSE(listed(platform::processesOfUser(getuid()), pid));
    for (pid_t impossible : {0, -1}) {
        EXPECT_EQ(platform::processArguments(impossible), std::nullopt);
        EXPECT_EQ(platform::parentProcessIdOf(impossible), std::nullopt);
    }
}

TEST(ProcessTable, ProcessesOfOneRealUser) {
    ChildProcess child("/bin/sh", {"sh", "-c", "read -r line"});
    auto mine = platform::processesOfUser(getuid());
    EXPECT_TRUE(listed(mine, getpid()));
    EXPECT_TRUE(listed(mine, child.pid()));
    if (getuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
    // Only the real user id counts: this one keeps root's effective user id.
    ChildProcess other("/usr/bin/setpriv", {"setpriv", "--ruid=65534", "/bin/sleep", "30"});
    // setpriv changes the user just before it starts sleep.
    auto sleeping = [&] {
        auto args = platform::processArguments(other.pid());
        return args && !args->empty() && args->front() == "/bin/sleep";
    };
    for (int tries = 0; tries < 500 && !sleeping(); ++tries) ::usleep(10000);
    ASSERT_TRUE(sleeping());
    EXPECT_TRUE(listed(platform::processesOfUser(65534), other.pid()));
    EXPECT_FALSE(listed(platform::processesOfUser(0), other.pid()));
}

}  // namespace
}  // namespace brask
