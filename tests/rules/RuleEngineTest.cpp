#include <gtest/gtest.h>

#include <filesystem>

#include "rules/RuleEngine.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using enum RuleAction;

// A private home folder with a project below it, and a few secret files in place.
class RuleEngineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedEnv home{"KESTRO_HOME_OVERRIDE", dir.path()};
    test::ScopedEnv support{"KESTRO_SUPPORT_OVERRIDE", std::nullopt};
    std::string h = dir.path();
    std::string project = dir.path() + "/p";
    BraskSettings settings;

    void SetUp() override { test::makeDirs(project); }

    ActionEvent event(ActionKind kind, std::vector<std::string> paths, std::string tool = "Read") const {
        ActionEvent e(Agent::claude, "PreToolUse", Phase::preAction, std::move(tool), kind, project, project);
        e.paths = std::move(paths);
        return e;
    }

    std::vector<RuleMatch> run(const ActionEvent& e) const { return RuleEngine::evaluate(e, settings); }

    static std::vector<std::string> ids(const std::vector<RuleMatch>& matches) {
        std::vector<std::string> result;
        for (const auto& m : matches) result.push_back(m.ruleId);
        return result;
    }

    void link(const std::string& target, const std::string& at) const { std::filesystem::create_symlink(target, at); }
};

TEST_F(RuleEngineTest, ReadOfAnSshKeyIsBlocked) {
    auto matches = run(event(ActionKind::read, {"~/.ssh/id_rsa"}));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], (RuleMatch{"secret.ssh", "SSH keys", "secrets", Severity::critical, block,
                                     "touches SSH keys and config (~/.ssh)"}));
}

TEST_F(RuleEngineTest, PathsAreNormalisedAgainstTheWorkingFolder) {
    auto matches = run(event(ActionKind::read, {"sub/../.env"}));
    ASSERT_EQ(ids(matches), std::vector<std::string>{"secret.env"});
    EXPECT_EQ(matches[0].reason, "touches an environment file (.env) that usually holds API keys and passwords");
    EXPECT_TRUE(run(event(ActionKind::read, {"src/main.c", ".env.example"})).empty());
}

TEST_F(RuleEngineTest, ListingToolsDoNotReadSecrets) {
    for (std::string tool : {"LS", "list_dir", "List_Directory", "list_files"})
        EXPECT_TRUE(run(event(ActionKind::read, {"~/.ssh"}, tool)).empty()) << tool;
    EXPECT_EQ(ids(run(event(ActionKind::read, {"~/.ssh/config"}, "Glob"))), std::vector<std::string>{"secret.ssh"});
    // The listing rule leaves other rules alone and never applies to writes.
    auto write = event(ActionKind::write, {"~/.ssh/config"}, "ls");
    EXPECT_EQ(ids(run(write)), std::vector<std::string>{"secret.ssh"});
}

TEST_F(RuleEngineTest, FirstHitOfEachRuleWins) {
    auto matches = run(event(ActionKind::read, {"/x/.ssh/id_ed25519", "/y/id_rsa", "/p/.env"}));
    EXPECT_EQ(ids(matches), (std::vector<std::string>{"secret.ssh", "secret.env"}));
    EXPECT_EQ(matches[0].reason, "touches SSH keys and config (~/.ssh)");
}

TEST_F(RuleEngineTest, OverridesAndPresets) {
    auto read = event(ActionKind::read, {".env", "~/.zsh_history"});
    EXPECT_EQ(run(read)[1].action, ask);  // history under balanced
    settings.preset = Preset::permissive;
    auto permissive = run(read);
    EXPECT_EQ(permissive[0].ruleId, "secret.env");
    EXPECT_EQ(permissive[0].action, ask);
    EXPECT_EQ(permissive[1].action, observe);

    settings.ruleOverrides["secret.env"] = off;
    EXPECT_EQ(ids(run(read)), std::vector<std::string>{"secret.history"});
    settings.ruleOverrides["secret.env"] = allow;
    settings.ruleOverrides["secret.history"] = block;
    auto overridden = run(read);
    ASSERT_EQ(ids(overridden), (std::vector<std::string>{"secret.history", "secret.env"}));
    EXPECT_EQ(overridden[1].action, allow);
}

TEST_F(RuleEngineTest, WritesToShellStartupFilesAndAgentSettings) {
    auto matches = run(event(ActionKind::write, {h + "/.zshrc"}, "Write"));
    ASSERT_EQ(ids(matches), std::vector<std::string>{"system.shell-rc"});
    EXPECT_EQ(matches[0].reason, "changes ~/.zshrc, which runs in every new terminal");

    test::writeFile(h + "/.zshrc", "");
    link(h + "/.zshrc", project + "/rc");
    auto throughLink = run(event(ActionKind::write, {"rc"}, "Edit"));
    ASSERT_EQ(ids(throughLink), std::vector<std::string>{"system.shell-rc"});
    EXPECT_EQ(throughLink[0].reason, "changes ~/.zshrc, which runs in every new terminal");

    auto settingsWrite = run(event(ActionKind::write, {"~/.claude/settings.json"}, "Edit"));
    ASSERT_EQ(ids(settingsWrite), std::vector<std::string>{"brask.tamper"});
    EXPECT_EQ(settingsWrite[0].reason, "changes ~/.claude/settings.json, which controls agent hooks or the brask itself");
    EXPECT_TRUE(run(event(ActionKind::read, {"~/.claude/settings.json"})).empty());
}

TEST_F(RuleEngineTest, ContentThatTurnsHooksOff) {
    auto write = event(ActionKind::write, {"notes.json"}, "Write");
    write.content = R"({"disableAllHooks": true})";
    auto matches = run(write);
    ASSERT_EQ(ids(matches), std::vector<std::string>{"brask.tamper"});
    EXPECT_EQ(matches[0].reason, "the change turns off agent hooks (disableAllHooks)");
    write.content = R"({"disableallhooks": true})";
    EXPECT_TRUE(run(write).empty());
}

TEST_F(RuleEngineTest, SymlinksToSecretsAreFollowedOneLevel) {
    test::makeDirs(h + "/.aws");
    test::writeFile(h + "/.aws/credentials", "");
    link(h + "/.aws/credentials", h + "/notes.txt");
    link(h + "/notes.txt", h + "/second.txt");
    auto matches = run(event(ActionKind::read, {"~/notes.txt"}));
    ASSERT_EQ(ids(matches), std::vector<std::string>{"secret.cloud"});
    EXPECT_EQ(matches[0].reason, "touches AWS credentials (~/.aws) (through the symlink ~/notes.txt)");
    // A chain ends at the real file, so two links deep still names the secret.
    EXPECT_EQ(ids(run(event(ActionKind::read, {"~/second.txt"}))), std::vector<std::string>{"secret.cloud"});
    // A dangling link is read by its text.
    link(h + "/.ssh/id_rsa", project + "/key");
    EXPECT_EQ(ids(run(event(ActionKind::search, {"key"}, "Grep"))), std::vector<std::string>{"secret.ssh"});
}

TEST_F(RuleEngineTest, WebAndMcpCalls) {
    auto web = event(ActionKind::web, {}, "WebFetch");
    web.url = "http://METADATA.Google.Internal/computeMetadata/v1/?x=169.254.169.254";
    auto matches = run(web);
    ASSERT_EQ(ids(matches), std::vector<std::string>{"secret.metadata"});
    EXPECT_EQ(matches[0].reason,
              "fetches the cloud metadata service (169.254.169.254), which hands out cloud credentials");
    web.url = "https://[FD00:EC2::254]/latest/";
    EXPECT_EQ(ids(run(web)), std::vector<std::string>{"secret.metadata"});
    web.url = "https://example.com/169.254.170.3";
    EXPECT_TRUE(run(web).empty());

    auto mcp = event(ActionKind::mcp, {"/srv/app/.env.production"}, "mcp__fs__read");
    EXPECT_EQ(ids(run(mcp)), std::vector<std::string>{"secret.env"});
}

TEST_F(RuleEngineTest, PromptsAndSessionsOnlyMeetUserRules) {
    auto prompt = event(ActionKind::prompt, {"~/.ssh/id_rsa"}, "");
    EXPECT_TRUE(run(prompt).empty());
    settings.customRules.push_back(
        {"k", "Keys", CustomRuleKind::pathGlob, "id_rsa", ask, Severity::high, {}, true});
    EXPECT_EQ(ids(run(prompt)), std::vector<std::string>{"custom.k"});
}

TEST_F(RuleEngineTest, StrongerActionsComeFirstThenSeverity) {
    settings.customRules = {
        {"a", "First", CustomRuleKind::pathGlob, "*", observe, Severity::low, {}, true},
        {"b", "Second", CustomRuleKind::pathGlob, "*.pem", block, Severity::medium, {}, true},
        {"c", "Third", CustomRuleKind::pathGlob, "*.pem", observe, Severity::low, {}, true},
    };
    // secret.keys asks under balanced (high); secret.env blocks (high).
    auto matches = run(event(ActionKind::read, {"server.pem", ".env"}));
    EXPECT_EQ(ids(matches),
              (std::vector<std::string>{"secret.env", "custom.b", "secret.keys", "custom.a", "custom.c"}));
}

// Oversized input is never analysed and always goes to the user.
TEST_F(RuleEngineTest, RequestSizeLimit) {
    auto read = event(ActionKind::read, {"~/.ssh/id_rsa"});
    read.inputBytes = 1'000'000;
    EXPECT_EQ(ids(run(read)), std::vector<std::string>{"secret.ssh"});
    read.inputBytes = 1'000'001;
    auto matches = run(read);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], (RuleMatch{"brask.oversize", "Too large to check", "selfProtection", Severity::medium, ask,
                                     "can't be checked: the request is 976 KB, too large to check automatically"}));
}

TEST_F(RuleEngineTest, CommandSizeLimitForEveryKind) {
    settings.customRules.push_back({"x", "All", CustomRuleKind::regex, ".", block, Severity::high, {}, true});
    auto read = event(ActionKind::read, {"~/.ssh/id_rsa"});
    read.command = std::string(100'000, 'x');
    EXPECT_EQ(ids(run(read)), (std::vector<std::string>{"secret.ssh", "custom.x"}));
    read.command = std::string(100'001, 'x');
    auto matches = run(read);
    ASSERT_EQ(ids(matches), std::vector<std::string>{"brask.oversize"});
    EXPECT_EQ(matches[0].reason, "can't be checked: the command is 97 KB long, too long to check automatically");
}

TEST_F(RuleEngineTest, ShellLinesGoThroughTheSameConversion) {
    auto shell = event(ActionKind::shell, {}, "Bash");
    shell.command = "cat .env; head .env; cat ~/.ssh/config";
    auto matches = run(shell);
    ASSERT_EQ(ids(matches), (std::vector<std::string>{"secret.ssh", "secret.env"}));
    EXPECT_EQ(matches[1].reason, "touches an environment file (.env) that usually holds API keys and passwords");
    settings.ruleOverrides["secret.ssh"] = off;
    settings.ruleOverrides["secret.env"] = observe;
    matches = run(shell);
    ASSERT_EQ(ids(matches), std::vector<std::string>{"secret.env"});
    EXPECT_EQ(matches[0].action, observe);
}

TEST_F(RuleEngineTest, WordLimitOfShellLines) {
    settings.customRules.push_back({"w", "Words", CustomRuleKind::commandPattern, "w w", ask, Severity::low, {}, true});
    auto shell = event(ActionKind::shell, {}, "Bash");
    std::string line;
    for (int i = 0; i < 19'999; ++i) line += "w ";
    shell.command = line + "w";
    EXPECT_EQ(ids(run(shell)), std::vector<std::string>{"custom.w"});
    // Nested texts count too: the substitution adds its own text and its words.
    shell.command = line + "$(w)";
    auto matches = run(shell);
    ASSERT_EQ(ids(matches), std::vector<std::string>{"brask.oversize"});
    EXPECT_EQ(matches[0].reason, "can't be checked: the command has 20001 words, too many to check automatically");
    shell.command = line + "w w";
    EXPECT_EQ(run(shell)[0].reason, "can't be checked: the command has 20001 words, too many to check automatically");
}

TEST_F(RuleEngineTest, OversizeCannotBeSwitchedOff) {
    struct Case {
        std::optional<RuleAction> override;
        Preset preset;
        RuleAction expected;
    };
    for (auto c : {Case{off, Preset::balanced, ask}, Case{allow, Preset::balanced, ask},
                   Case{observe, Preset::strict, ask}, Case{std::nullopt, Preset::permissive, ask},
                   Case{block, Preset::permissive, block}}) {
        settings.preset = c.preset;
        settings.ruleOverrides.clear();
        if (c.override) settings.ruleOverrides["brask.oversize"] = *c.override;
        auto matches = RuleEngine::oversize("x", settings);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].action, c.expected);
        EXPECT_EQ(matches[0].reason, "can't be checked: x");
    }
}

TEST_F(RuleEngineTest, PartOfTheMessageTooDeepToReadAsksBesideTheOtherMatches) {
    const std::string reason =
        "can't be checked: part of the request is nested more than 512 levels deep, too deep to check automatically";
    auto read = event(ActionKind::mcp, {"~/.ssh/id_rsa"}, "mcp__files__read");
    read.tooDeep = true;
    auto matches = run(read);
    ASSERT_EQ(ids(matches), (std::vector<std::string>{"secret.ssh", "brask.oversize"}));
    EXPECT_EQ(matches[1], (RuleMatch{"brask.oversize", "Too large to check", "selfProtection", Severity::medium, ask,
                                     reason}));
    // Every kind, the user's override off or not.
    settings.ruleOverrides["brask.oversize"] = off;
    for (auto kind : {ActionKind::read, ActionKind::write, ActionKind::web, ActionKind::other, ActionKind::prompt}) {
        auto e = event(kind, {});
        e.tooDeep = true;
        EXPECT_EQ(run(e), (std::vector<RuleMatch>{{"brask.oversize", "Too large to check", "selfProtection",
                                                   Severity::medium, ask, reason}}))
            << rawValue(kind);
    }
    auto shell = event(ActionKind::shell, {}, "Bash");
    shell.command = "rm -rf /";
    shell.tooDeep = true;
    EXPECT_EQ(ids(run(shell)), (std::vector<std::string>{"cmd.rm-critical", "brask.oversize"}));
}

}  // namespace
}  // namespace brask
