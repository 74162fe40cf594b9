#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

const char* const kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "+nisuser::::::\n"
    "-:x:7:7::/minus:/bin/sh\n"
    "short:x:8:8:only five\n"
    "baduid:x:12a:1::/bad:/bin/sh\n"
    "dana:x:501:20:Dana,,,:/Users/dana:/bin/zsh\r\n"
    "again:x:501:20::/second:/bin/sh\n"
    "nohome:x:600:600:::/bin/sh\n"
    "colons:x:700:700::/home/colons:/bin/sh:extra\n"
    "last:x:800:800::/home/last:/bin/sh";

TEST(UserDatabase, PasswdLinesAreReadByIdAndByName) {
    struct Row {
        std::optional<uid_t> uid;
        std::string name;
        std::optional<std::string> home;  // absent: no account
    };
    const std::vector<Row> rows = {
        {0, "", "/root"},
        {501, "", "/Users/dana"},  // the first of two lines with the id; the carriage return is no part of it
        {std::nullopt, "again", "/second"},
        {std::nullopt, "dana", "/Users/dana"},
        {600, "", ""},
        {700, "", "/home/colons"},
        {800, "", "/home/last"},  // the last line needs no line feed
        {7, "", std::nullopt},    // "-" and "+" lines are compatibility markers, not accounts
        {std::nullopt, "+nisuser", std::nullopt},
        {std::nullopt, "short", std::nullopt},
        {std::nullopt, "baduid", std::nullopt},
        {12, "", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, "nobody", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uid ? std::to_string(*row.uid) : row.name);
        auto account = row.uid ? platform::passwdAccountById(kPasswd, *row.uid)
                               : platform::passwdAccountByName(kPasswd, row.name);
        ASSERT_EQ(account.has_value(), row.home.has_value());
        if (account) {
            EXPECT_EQ(account->home, *row.home);
        }
    }
    EXPECT_EQ(platform::passwdAccountById(kPasswd, 501)->name, "dana");
}

// The hook finds the user's home folder whether the system's name services answer or only
// /etc/passwd does. A mount namespace gives the hook its own /etc/passwd and a name-service
// configuration whose "passwd" service does not exist; only root may make one.
class HomeWithoutNameServices : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can give the hook its own /etc/passwd; not covered: "
                                              "the fallback to /etc/passwd in the real hook";
        test::makeDirs(dir / "accounthome/proj");
        test::makeDirs(dir / "support");
        test::writeFile(dir / "support/settings.json", R"({"mode":"enforce"})");
        nlohmann::json message = {{"session_id", "s"},
                                  {"cwd", dir / "accounthome/proj"},
                                  {"hook_event_name", "PreToolUse"},
                                  {"tool_name", "Bash"},
                                  {"tool_input", {{"command", "rm -rf ~/proj/build"}}}};
        test::writeFile(dir / "message.json", message.dump());
    }

    // Runs the hook with the given files in place of the system's; its standard output.
    std::string runWith(const std::string& nsswitch, const std::string& passwd) {
        test::writeFile(dir / "nsswitch.conf", nsswitch);
        test::writeFile(dir / "passwd", passwd);
        pid_t child = ::fork();
        if (child == 0) runChild();
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 111) return "(hook not run)";
        return test::readFile(dir / "out.txt");
    }

    test::TempDir dir;

private:
    [[noreturn]] void runChild() {
        const std::string in = dir / "message.json", out = dir / "out.txt";
        const std::string nsswitch = dir / "nsswitch.conf", passwd = dir / "passwd";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(111);
        int input = ::open(in.c_str(), O_RDONLY);
        int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0) ::_exit(111);
        const std::string hook = test::hookPath();
        auto env = test::environmentWith({{"KESTRO_HOME_OVERRIDE", ""},
                                          {"KESTRO_SUPPORT_OVERRIDE", dir / "support"},
                                          {"KESTRO_SOCKET_OVERRIDE", dir / "none.sock"}});
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(hook.c_str()), const_cast<char*>("--agent"), const_cast<char*>("claude"),
                        nullptr};
        ::execve(hook.c_str(), argv, envp.data());
        ::_exit(111);
    }
};

TEST_F(HomeWithoutNameServices, HomeComesFromPasswdWhenTheServicesGiveNone) {
    const std::string account = "root:x:" + std::to_string(::getuid()) + ":0::" + (dir / "accounthome") + ":/bin/sh\n";
    struct Row {
        const char* services;
        std::string passwd;
        bool insideProject;  // the deletion lies in the project only when "~" is the account's home
    };
    const std::vector<Row> rows = {
        {"passwd: files\n", account, true},                 // the name services read the file
        {"passwd: kestro_nosuchservice\n", account, true},  // they give nothing: the hook reads it itself
        {"passwd: kestro_nosuchservice\n", "other:x:4242:0::/elsewhere:/bin/sh\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.services + row.passwd);
        std::string out = runWith(row.services, row.passwd);
        if (out == "(hook not run)") GTEST_SKIP() << "no mount namespace here; not covered: the fallback in the real hook";
        if (row.insideProject) {
            EXPECT_EQ(out, "") << "a deletion inside the project is allowed";
        } else {
            EXPECT_NE(out.find("deletes /proj/build, outside the project"), std::string::npos) << out;
        }
    }
}

}  // namespace
}  // namespace brask
