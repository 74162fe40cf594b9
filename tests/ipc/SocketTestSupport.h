#pragma once
// Real sockets for the app-link tests: a fixture that checks nothing is left behind, and
// a scripted stand-in for the app that answers with any bytes at all.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/AskRequest.h"
#include "support/TestSupport.h"

namespace brask::test {

// Threads of this process right now.
size_t threadCount();

// Each test gets a private home and a socket path in a fresh folder. At the end every
// thread a test started must have ended and the socket file must be gone.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir dir;
    std::string socketPath;

private:
    size_t baselineThreads_ = 0;
    std::unique_ptr<ScopedEnv> home_;
};

// An ask request with the given time-out for the app.
AskRequest sampleRequest(int64_t timeout = 5);

// Stands in for the app with fixed bytes: each connection's first line is kept, then the
// reply bytes are written and the connection closed.
class ScriptedServer {
public:
    ScriptedServer(const std::string& path, std::string reply);
    ~ScriptedServer();
    std::vector<std::string> received();

private:
    void run();
    std::string path_;
    std::string reply_;
    int fd_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> received_;
};

// Sends one line on a fresh connection and returns everything the server sent before it
// closed (empty when it closed without a byte).
std::string sendLine(const std::string& path, const std::string& line);

// Seconds taken by a call.
template <class F> double timed(F&& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace brask::test
