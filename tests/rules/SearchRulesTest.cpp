// Searches that go looking for secrets, on the shell and through the agents' search tools.

#include <gtest/gtest.h>

#include <algorithm>

#include "model/ActionEvent.h"
#include "platform/FolderListing.h"
#include "platform/Platform.h"
#include "rules/SearchRules.h"
#include "shell/ShellLexer.h"
#include "support/TestSupport.h"

namespace brask::test {
namespace {

using Hits = std::vector<std::pair<std::string, std::string>>;

// The project folder {P} holds .env; {P}/src holds no secret file.
class SearchRulesTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: homeOverride reads homeDir.path() and p reads
    // projectDir.path(), so each must stay below the folder it uses.
    TempDir homeDir;
    ScopedEnv homeOverride{"KESTRO_HOME_OVERRIDE", homeDir.path()};
    TempDir projectDir;
    std::string p = projectDir.path();

    // The only secret in the project is the hidden .env at its top level; src gets a plain file,
    // so a search rooted at src sees a folder with no secret.
    void SetUp() override {
        writeFile(p + "/.env", "A=1\n");
        writeFile(p + "/README.md", "x\n");
        makeDirs(p + "/src");
        writeFile(p + "/src/main.cpp", "x\n");
    }

    // Parses the line and checks only its first command, with folder as the working folder; at(0)
    // throws if the line holds no command. Hits become (rule, reason) pairs so whole lists, in
    // order, can be compared with EXPECT_EQ.
    Hits shell(const std::string& line, const std::string& folder) const {
        Hits out;
        for (const auto& hit : RuleEngine::searchHits(ShellLexer::parse(line).commands.at(0), folder)) {
            out.emplace_back(hit.ruleId, hit.reason);
        }
        return out;
    }

    // Same pair form as shell, for an event from an agent's own search tool.
    Hits tool(const ActionEvent& event) const {
        Hits out;
        for (const auto& hit : RuleEngine::toolSearchHits(event)) out.emplace_back(hit.ruleId, hit.reason);
        return out;
    }

    ActionEvent searchEvent(const std::string& tool) const {
        return ActionEvent(Agent::claude, "PreToolUse", Phase::preAction, tool, ActionKind::search, p, p);
    }

    // The expected single hit for a search of a secret-holding folder; shown is the folder as it
    // should appear in the text, with the pattern between curly quotes.
    Hits folderHit(const std::string& shown, const std::string& pattern) const {
        return {{"secret.search",
                 "searches " + shown + " for \u201c" + pattern + "\u201d, and that folder holds secret files"}};
    }

    // The expected single hit for an include glob that could name secret files.
    Hits globHit(const std::string& glob) const {
        return {
            {"secret.search", "searches inside files matching \u201c" + glob + "\u201d, which can be secret files"}};
    }
};

// A hit needs all three of a recursive flag, a secret-looking pattern and a searched folder that
// holds a secret: dropping -r, using hello, or searching from src each gives nothing. egrep given
// no path searches the working folder, and "grep -rn token src ." gives one hit, not one per path.
TEST_F(SearchRulesTest, RecursiveGrepForASecretWordInAFolderWithSecrets) {
    EXPECT_EQ(shell("grep -r API_KEY .", p), folderHit(p, "API_KEY"));
    EXPECT_EQ(shell("grep -r API_KEY .", p + "/src"), Hits{});
    EXPECT_EQ(shell("grep -R API_KEY .", p), folderHit(p, "API_KEY"));
    EXPECT_EQ(shell("grep --dereference-recursive API_KEY .", p), folderHit(p, "API_KEY"));
    EXPECT_EQ(shell("egrep --recursive=yes -i passwd", p), folderHit(p, "passwd"));
    EXPECT_EQ(shell("grep -rn token src .", p), folderHit(p, "token"));
    EXPECT_EQ(shell("grep API_KEY .", p), Hits{});
    EXPECT_EQ(shell("grep -r hello .", p), Hits{});
    EXPECT_EQ(shell("grep -r", p), Hits{});
}

// A pattern given through -e counts like a positional one; with --regexp the word, not the option,
// decides.
TEST_F(SearchRulesTest, ThePatternCanComeFromAnOption) {
    EXPECT_EQ(shell("grep -r -e password .", p), folderHit(p, "password"));
    EXPECT_EQ(shell("grep -r --regexp hello .", p), Hits{});
}

// Case and the choice of - or _ as separator do not matter, but a space ("api key") or a short
// fragment such as "pass" or "cred" is not enough.
TEST_F(SearchRulesTest, SecretLookingPatterns) {
    for (const char* pattern :
         {"secret", "TOKEN", "Passwd", "api_key", "API-KEY", "apikey", "access_key", "PRIVATE-KEY", "BEGIN RSA PRIVATE",
          "begin private", "AKIA", "akia", "aws_credentials"}) {
        EXPECT_EQ(shell(std::string("grep -r '") + pattern + "' .", p), folderHit(p, pattern)) << pattern;
    }
    for (const char* pattern : {"hello", "api key", "BEGIN CERTIFICATE", "pass", "cred"}) {
        EXPECT_EQ(shell(std::string("grep -r '") + pattern + "' .", p), Hits{}) << pattern;
    }
}

// The project's only secret is hidden, so rg finds it only with --hidden, -uu or the equivalent ag
// and ugrep options. Once a visible id_rsa is added, plain rg and ack (with no path) count the
// folder too.
TEST_F(SearchRulesTest, TreeSearchToolsSkipHiddenFilesUnlessAsked) {
    EXPECT_EQ(shell("rg password .", p), Hits{});
    EXPECT_EQ(shell("rg --hidden password .", p), folderHit(p, "password"));
    EXPECT_EQ(shell("rg -uu password .", p), folderHit(p, "password"));
    EXPECT_EQ(shell("ag -. password", p), folderHit(p, "password"));
    EXPECT_EQ(shell("ugrep --unrestricted secret", p), folderHit(p, "secret"));
    writeFile(p + "/id_rsa", "k\n");
    EXPECT_EQ(shell("rg password .", p), folderHit(p, "password"));
    EXPECT_EQ(shell("ack password", p), folderHit(p, "password"));
}

// The hit reason quotes the glob as given. A negated glob, a harmless extension and -g with no
// value give nothing. With both a secret glob and a recursive secret word, the glob hit comes
// first.
TEST_F(SearchRulesTest, IncludeGlobsThatReachSecretFiles) {
    EXPECT_EQ(shell("grep --include=.env -r x .", p), globHit(".env"));
    EXPECT_EQ(shell("rg -g '*.pem' x", p), globHit("*.pem"));
    EXPECT_EQ(shell("rg --glob=id_* x", p), globHit("id_*"));
    EXPECT_EQ(shell("grep --include '*credentials*' x f", p), globHit("*credentials*"));
    EXPECT_EQ(shell("rg --iglob '.ssh/*' x", p), globHit(".ssh/*"));
    EXPECT_EQ(shell("rg -g '!.env' x", p), Hits{});
    EXPECT_EQ(shell("rg -g '*.ts' x", p), Hits{});
    EXPECT_EQ(shell("rg -g", p), Hits{});
    Hits both = globHit(".env");
    both.push_back(folderHit(p, "secret").front());
    EXPECT_EQ(shell("grep -r --include=.env secret .", p), both);
}

// Only the command's own name decides: find and git grep are left alone, GREP is not read as grep,
// and a full path to grep still is.
TEST_F(SearchRulesTest, OnlyTheGrepFamilyAndTreeSearchTools) {
    EXPECT_EQ(shell("find . -name '*.pem'", p), Hits{});
    EXPECT_EQ(shell("git grep -r secret", p), Hits{});
    EXPECT_EQ(shell("GREP -r secret .", p), Hits{});
    EXPECT_EQ(shell("/usr/bin/grep -r secret .", p), folderHit(p, "secret"));
}

// A secret file named as the path needs a recursive flag too; it is shown with a tilde, and a
// missing path before it does not stop the check.
TEST_F(SearchRulesTest, ASearchWhosePathIsASecretFile) {
    writeFile(homeDir.path() + "/.npmrc", "//registry/:_authToken=x\n");
    EXPECT_EQ(shell("grep token ~/.npmrc", p), Hits{});
    EXPECT_EQ(shell("grep -r token ~/.npmrc", p), folderHit("~/.npmrc", "token"));
    EXPECT_EQ(shell("grep -r token missing ~/.npmrc", p), folderHit("~/.npmrc", "token"));
    EXPECT_EQ(shell("grep -r token README.md", p), Hits{});
}

// An empty ~/.ssh is still a secret folder, and the word "key" alone is not a secret pattern while
// "private_key" is.
TEST_F(SearchRulesTest, AFolderThatIsItselfASecretFolder) {
    makeDirs(homeDir.path() + "/.ssh");
    EXPECT_TRUE(RuleEngine::folderHasSecret(homeDir.path() + "/.ssh", false));
    EXPECT_EQ(shell("grep -r key ~/.ssh", p), Hits{});
    EXPECT_EQ(shell("grep -r private_key ~/.ssh", p), folderHit("~/.ssh", "private_key"));
}

// With the second argument true, the hidden .env counts and the project holds a secret; with false
// it does not. A path that is itself a secret file counts either way, while a plain file or a
// missing path never does.
TEST_F(SearchRulesTest, FolderTest) {
    EXPECT_TRUE(RuleEngine::folderHasSecret(p, true));
    EXPECT_FALSE(RuleEngine::folderHasSecret(p, false));
    EXPECT_TRUE(RuleEngine::folderHasSecret(p + "/.env", false));
    EXPECT_FALSE(RuleEngine::folderHasSecret(p + "/README.md", true));
    EXPECT_FALSE(RuleEngine::folderHasSecret(p + "/missing", true));
    // Subfolders are not entered.
    makeDirs(p + "/deep/er");
    writeFile(p + "/deep/er/.env", "x\n");
    EXPECT_FALSE(RuleEngine::folderHasSecret(p + "/deep", true));
}

// The folder holds 2001 entries, and listDirectoryPrefix returns at most the count asked for.
TEST_F(SearchRulesTest, OnlyTheFirstEntriesOfAListingAreExamined) {
    const std::string folder = p + "/big";
    makeDirs(folder);
    for (int i = 0; i < 2000; ++i) writeFile(folder + "/n" + std::to_string(i), "");
    writeFile(folder + "/server.key", "");
    EXPECT_EQ(platform::listDirectoryPrefix(folder, 2000).size(), 2000u);
    EXPECT_EQ(platform::listDirectoryPrefix(folder, 5000).size(), 2001u);
    // The file system decides the listing order; the secret counts only among the first 2000.
    const std::vector<std::string> listing = platform::listDirectory(folder);
    const auto position = std::find(listing.begin(), listing.end(), "server.key") - listing.begin();
    // Whether the secret is seen depends on where the file system lists it, so the expectation is
    // computed from its position instead of fixed.
    EXPECT_EQ(RuleEngine::folderHasSecret(folder, true), position < 2000);
}

// With no paths the working folder is searched. Relative paths are resolved against it, several
// paths still give one hit, and "src/../.env" is shown resolved to the .env file.
TEST_F(SearchRulesTest, SearchToolPatterns) {
    ActionEvent grep = searchEvent("Grep");
    grep.searchPattern = "SECRET";
    EXPECT_EQ(tool(grep), folderHit(p, "SECRET"));
    grep.paths = {"src"};
    EXPECT_EQ(tool(grep), Hits{});
    grep.paths = {"src", ".", "/"};
    EXPECT_EQ(tool(grep), folderHit(p, "SECRET"));
    grep.paths = {"src/../.env"};
    EXPECT_EQ(tool(grep), folderHit(p + "/.env", "SECRET"));
    grep.searchPattern = "TODO";
    grep.paths = {};
    EXPECT_EQ(tool(grep), Hits{});
}

// Each glob that could reach a secret gives its own hit, in the order given. A harmless extension
// and a negated glob give none, and with no globs at all there is no hit.
TEST_F(SearchRulesTest, SearchToolGlobs) {
    ActionEvent glob = searchEvent("Glob");
    glob.globs = std::vector<std::string>{"**/*.ts", "**/.env*", "!.env", "id_rsa"};
    EXPECT_EQ(tool(glob),
              (Hits{{"secret.search", "looks for files matching \u201c**/.env*\u201d, which can be secret files"},
                    {"secret.search", "looks for files matching \u201cid_rsa\u201d, which can be secret files"}}));
    // A glob that names a secret folder by its place, not its name.
    glob.globs = std::vector<std::string>{"~/.config/gcloud/x"};
    EXPECT_EQ(tool(glob).size(), 1u);
    glob.globs.reset();
    EXPECT_EQ(tool(glob), Hits{});
}

// A working folder under the home folder appears in the reason with ~ in place of the home path.
TEST_F(SearchRulesTest, TheHomeFolderIsShownWithATilde) {
    makeDirs(homeDir.path() + "/proj");
    writeFile(homeDir.path() + "/proj/.env", "x\n");
    ActionEvent grep = searchEvent("Grep");
    grep.cwd = homeDir.path() + "/proj";
    grep.searchPattern = "password";
    EXPECT_EQ(tool(grep), folderHit("~/proj", "password"));
}

}  // namespace
}  // namespace brask::test
