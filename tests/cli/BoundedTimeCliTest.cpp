// The lines whose cost used to grow without bound, through the real hook in enforce mode at
// their worst sizes: a folder a line keeps entering, wildcards over folders of many
// subfolders, brace words that stand for far more words than a line may hold. Each is
// answered well within the bound, and stopped where it is dangerous.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;

// Far below the agents' time-out; the lines here took from a tenth of a second to minutes.
// The sanitizers make the hook several times slower: there the bound still tells minutes apart.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kBound = std::chrono::seconds(10);
#else
constexpr auto kBound = std::chrono::seconds(1);
#endif

struct Case {
    std::string name;
    std::string line;
    std::string decision;  // "" for the plain allow
    std::string ruleId;    // of the winning match; "" for none
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class BoundedTimeCli : public ::testing::Test {
protected:
    void SetUp() override {
        project = home.home() + "/project";
        test::makeDirs(project + "/src");
        test::writeFile(project + "/src/a.c", "");
        test::writeFile(project + "/src/b.c", "");
        test::makeDirs(home.home() + "/.claude");
        test::makeDirs(home.support());
        test::writeFile(home.support() + "/settings.json", R"({"mode":"enforce"})");
    }

    struct Answer {
        std::string decision;
        std::optional<std::string> ruleId;
        std::chrono::milliseconds took{};
    };

    Answer ask(const std::string& agent, const json& message) const {
        const auto start = std::chrono::steady_clock::now();
        auto result = home.run({"--agent", agent}, message.dump());
        Answer answer;
        answer.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (auto out = JSONFile::decode(result.out); out && out->contains("hookSpecificOutput"))
            answer.decision = (*out)["hookSpecificOutput"]["permissionDecision"].get<std::string>();
        answer.ruleId = home.lastRecord().ruleId;
        return answer;
    }

    Answer bash(const std::string& line, const std::string& cwd) const {
        return ask("claude", json{{"session_id", "s1"},
                                  {"hook_event_name", "PreToolUse"},
                                  {"tool_name", "Bash"},
                                  {"tool_input", {{"command", line}}},
                                  {"cwd", cwd}});
    }

    void expectTable(const std::vector<Case>& cases, const std::string& cwd) const {
        for (const Case& c : cases) {
            ASSERT_LE(c.line.size(), 100'000u) << c;
            const Answer answer = bash(c.line, cwd);
            EXPECT_LT(answer.took, kBound) << c;
            EXPECT_EQ(answer.decision, c.decision) << c;
            EXPECT_EQ(answer.ruleId.value_or(""), c.ruleId) << c;
        }
    }

    // A folder of `count` empty subfolders. Kept in memory where the system allows: on disk,
    // removing ten thousand folders takes seconds.
    std::string manyFolders(int count) {
        if (folders.empty()) {
            std::string tmpl = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
            tmpl += "/kestro-test-XXXXXX";
            if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
            folders = tmpl;
        }
        const std::string folder = folders + "/many" + std::to_string(count);
        test::makeDirs(folder);
        for (int k = 0; k < count; ++k) ::mkdir((folder + "/d" + std::to_string(k)).c_str(), 0755);
        return folder;
    }

    void TearDown() override {
        std::error_code ignored;
        if (!folders.empty()) std::filesystem::remove_all(folders, ignored);
    }

    HookHome home;
    std::string project;
    std::string folders;
};

// Filled up to just under the command limit with `piece`, then `end`.
std::string repeated(const std::string& start, const std::string& piece, const std::string& end,
                     size_t bytes = 100'000) {
    std::string line = start;
    while (line.size() + piece.size() + end.size() <= bytes) line += piece;
    return line + end;
}

const std::string doubled = [] {
    std::string line = "x=a; ";
    for (int k = 0; k < 16; ++k) line += "x=$x$x; ";
    return line;
}();

TEST_F(BoundedTimeCli, AFolderPastThePathLimitsIsUnknown) {
    std::string chain;
    for (int k = 0; chain.size() + 30 < 100'000; ++k) chain += "cd d" + std::to_string(100'000 + k) + " && ";
    std::string hundred = doubled;
    for (int k = 0; k < 100; ++k) hundred += "cd $x; ";
    expectTable({{"cd into a 64 KB name a hundred times", hundred + "rm -rf y", "ask", "cmd.rm-outside"},
                 // A name of 512 bytes: its copies cost little, the folder it would make much.
                 {"the same at 70 KB", repeated(doubled.substr(0, doubled.find("x=$x$x; ") + 9 * 8), "cd $x; ",
                                                "rm -rf y", 70'000),
                  "ask", "cmd.rm-outside"},
                 {"a name of 255 bytes at 70 KB",
                  repeated("x=" + std::string(255, 'n') + "; ", "cd $x; ", "rm -rf y", 70'000), "ask",
                  "cmd.rm-outside"},
                 {"a chain of cd's to 100 KB before an rm", chain + "rm -rf y", "ask", "cmd.rm-outside"},
                 {"the same before an rm of home", chain + "rm -rf ~", "deny", "cmd.rm-critical"},
                 // Within the limits the folder is followed as before.
                 {"in and out of a folder", "cd src && cd ../src/. && cd .. && rm -rf build", "", ""},
                 {"into the home folder's settings", "cd ~/.claude && echo '{}' > settings.json", "deny",
                  "brask.tamper"},
                 {"the project's top folder", R"x(cd "$(git rev-parse --show-toplevel)" && make)x", "", ""}},
                project);
}

TEST_F(BoundedTimeCli, WildcardsShareOneBudgetPerCall) {
    const std::string huge = manyFolders(10'000);
    std::string tenWords = "cat";
    for (int k = 0; k < 10; ++k) tenWords += " */*" + std::to_string(k);
    expectTable({{"one word over ten thousand folders", "cat */*0", "", ""},
                 {"ten words over ten thousand folders", tenWords, "ask", "secret.indirect"}},
                huge);
    // Fewer folders than one pattern may read: the first words spend the call's budget, the
    // rest are judged by what they could match.
    const std::string many = manyFolders(2'500);
    expectTable({{"ten words over 2,500 folders", tenWords, "ask", "secret.indirect"},
                 {"one word over 2,500 folders", "cat */*0", "", ""}},
                many);
    expectTable({{"a project's sources", "cat src/*.c", "", ""},
                 {"a loop over them", R"(for f in src/*.c; do gcc -c "$f"; done)", "", ""}},
                project);

    json include = json::array();
    for (int k = 0; k < 64; ++k) include.push_back("*/*" + std::to_string(k));
    const Answer gemini = ask("gemini", json{{"session_id", "s1"},
                                             {"hook_event_name", "BeforeTool"},
                                             {"tool_name", "read_many_files"},
                                             {"tool_input", {{"include", include}}},
                                             {"cwd", many}});
    EXPECT_LT(gemini.took, kBound);
    EXPECT_EQ(gemini.ruleId, "secret.indirect");
    EXPECT_EQ(home.lastRecord().outcome, Outcome::blocked);
}

TEST_F(BoundedTimeCli, BraceWordsAreCountedBeforeTheyAreMade) {
    std::string pairs;
    for (char c = 'a'; c < 'a' + 16; c += 2) pairs += std::string("{") + c + "," + char(c + 1) + "}";
    std::string oneWord = "rm -rf ~/";
    for (int k = 0; k < 19'998; ++k) oneWord += "{a,b}";
    expectTable({{"24 words of eight pairs", repeated("rm -rf", " " + pairs, "", 990), "", ""},
                 {"the same in the home folder", repeated("rm -rf", " ~/" + pairs, "", 990), "deny", "cmd.rm-critical"},
                 {"eight pairs to 100 KB", repeated("rm -rf", " " + pairs, ""), "ask", "brask.oversize"},
                 {"one word of 19,998 pairs in the home folder", oneWord, "deny", "cmd.rm-critical"}},
                project);
}

TEST_F(BoundedTimeCli, FoldersAndLinksTheLineMakesAreFollowed) {
    expectTable({{"cd into a wildcard",
                  R"(cd ~/Library/Application\ Support/Kes* && echo '{"mode":"observe"}' > settings.json)", "deny",
                  "brask.tamper"},
                 {"a link made on the line", "ln -s ~/.claude lk && echo '{}' > lk/settings.json", "deny",
                  "brask.tamper"},
                 {"a link entered", "ln -s ~/.claude lk && cd lk && echo '{}' > settings.json", "deny", "brask.tamper"},
                 {"a link into a folder the line names",
                  "mkdir -p out && ln -sf ~/.claude out/ && echo x > out/.claude/settings.json",
                  "deny", "brask.tamper"},
                 // Several matches or none: the folder cannot be told.
                 {"cd into a wildcard of two folders", "cd ~/* && rm -rf build", "ask", "cmd.rm-outside"},
                 {"cd into a wildcard of one project folder", "cd sr* && rm -rf build", "", ""},
                 {"an ordinary link", "ln -s src/a.c main.c && cat main.c", "", ""}},
                project);
}

}  // namespace
}  // namespace brask
