#include <gtest/gtest.h>

#include "setup/InstallError.h"
#include "setup/InstallGoldens.h"
#include "setup/Installer.h"
#include "setup/SetupTestSupport.h"

namespace brask {
namespace {

using test::fileExists;
using test::modeOf;
using test::readFile;
using test::SetupHome;

InstallState stateOf(const SetupHome& h, Agent agent) { return h.installer.state(agent, InstallManifest::load()); }

bool applicationsPresent() {
    return platform::exists("/Applications/Cursor.app") || platform::exists("/Applications/Windsurf.app");
}

TEST(InstallState, Titles) {
    EXPECT_EQ(InstallState::disabled("x").title(), "Hooks turned off");
    EXPECT_EQ(InstallState::notDetected().title(), "Not found");
    EXPECT_EQ(InstallState::notInstalled().title(), "Not protected");
    EXPECT_EQ(InstallState::installed().title(), "Protected");
    EXPECT_EQ(InstallState::removed().title(), "Hooks removed");
    EXPECT_EQ(InstallState::disabled("a"), InstallState::disabled("a"));
    EXPECT_FALSE(InstallState::disabled("a") == InstallState::disabled("b"));
    EXPECT_FALSE(InstallState::installed() == InstallState::removed());
}

TEST(InstallState, ThroughInstallLossOfThePrimaryEntryReinstallAndRemovalForEveryAgent) {
    if (applicationsPresent()) GTEST_SKIP() << "an agent's application bundle is installed on this machine";
    for (Agent agent : allCases<Agent>()) {
        SetupHome h;
        EXPECT_EQ(stateOf(h, agent), InstallState::notDetected()) << rawValue(agent);
        h.installer.install(agent, std::nullopt, test::sampleMoment());
        EXPECT_EQ(stateOf(h, agent), InstallState::installed()) << rawValue(agent);

        // The agent (or the user) drops the primary event's entry; the record stays.
        if (agent == Agent::cline) {
            ::unlink(h.path(agent).c_str());
        } else {
            json settings = *Installer::readJSON(h.path(agent));
            settings["hooks"].erase(Installer::events(agent).front());
            test::writeFile(h.path(agent), settings.dump());
        }
        EXPECT_EQ(stateOf(h, agent), InstallState::removed()) << rawValue(agent);

        h.installer.install(agent, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
        EXPECT_EQ(stateOf(h, agent), InstallState::installed()) << rawValue(agent);

        h.installer.uninstall(agent);
        // The file and the folders the install made stay as markers of the agent.
        EXPECT_EQ(stateOf(h, agent), InstallState::notInstalled()) << rawValue(agent);
    }
}

TEST(InstallState, AnAgentWithOnlyItsFileOrOnlyItsFolderIsNotInstalled) {
    if (applicationsPresent()) GTEST_SKIP() << "an agent's application bundle is installed on this machine";
    SetupHome h;
    test::makeDirs(h.home() + "/.gemini");
    EXPECT_EQ(stateOf(h, Agent::gemini), InstallState::notInstalled());
    // A settings file at the path counts without its folder being a marker: Windsurf's
    // marker is ".codeium/windsurf", and a home given with a trailing slash still finds it.
    Installer slashed(h.home() + "/", test::kHookPath);
    h.put("/.codeium/windsurf/hooks.json", "{}");
    EXPECT_EQ(slashed.state(Agent::windsurf, {}), InstallState::notInstalled());
}

TEST(InstallState, OnlyThePrimaryEventIsExamined) {
    SetupHome h;
    const std::string own = R"({"hooks": [{"type": "command", "command": "\"/k/kestro-hook\" --agent claude"}]})";
    h.put("/.claude/settings.json", R"({"hooks": {"PreToolUse": [], "SessionStart": [)" + own + "]}}");
    EXPECT_FALSE(h.installer.hasOurEntries(Agent::claude));
    EXPECT_EQ(h.installer.state(Agent::claude, {}), InstallState::notInstalled());
    InstallManifest manifest;
    manifest.records["claude"] = InstallRecord{Agent::claude, h.path(Agent::claude), {}, {}, false, {}, "x"};
    EXPECT_EQ(h.installer.state(Agent::claude, manifest), InstallState::removed());

    // A bare handler and a handler inside a group both count.
    h.put("/.claude/settings.json", R"({"hooks": {"PreToolUse": [)" + own + "]}}");
    EXPECT_TRUE(h.installer.hasOurEntries(Agent::claude));
    h.put("/.cursor/hooks.json",
          R"({"hooks": {"beforeShellExecution": [{"command": "\"/k/kestro-hook\" --agent cursor"}]}})");
    EXPECT_TRUE(h.installer.hasOurEntries(Agent::cursor));
    for (const char* text : {R"({"hooks": {"beforeShellExecution": {"command": "\"/k/kestro-hook\" --agent cursor"}}})",
                             R"({"hooks": [{"command": "\"/k/kestro-hook\" --agent cursor"}]})",
                             R"({"hooks": {"beforeShellExecution": [{"command": "kestro-hook --agent cursor"}]}})", "{",
                             "[]"}) {
        h.put("/.cursor/hooks.json", text);
        EXPECT_FALSE(h.installer.hasOurEntries(Agent::cursor)) << text;
    }
}

TEST(InstallState, ClineCountsItsScriptOnlyWhenItIsTheScriptAnInstallWrites) {
    SetupHome h;
    EXPECT_FALSE(h.installer.hasOurEntries(Agent::cline));
    const std::string ours = Installer(h.home(), "/x/kestro-hook").clineScript();
    for (const auto& [text, own] : std::vector<std::pair<std::string, bool>>{
             {ours, true},
             {"#!/bin/sh\nexec /x/kestro-hook --agent cline\n", false},
             {"#!/bin/sh\nexec /x/kestro-hook\n", false},
             {ours + "\xFF", false}}) {
        h.put("/Documents/Cline/Hooks/PreToolUse", text);
        EXPECT_EQ(h.installer.hasOurEntries(Agent::cline), own) << text;
    }
}

TEST(InstallState, ClaudeCodeSwitchedOffInEitherSettingsFile) {
    SetupHome h;
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    json settings = *Installer::readJSON(h.path(Agent::claude));
    settings["disableAllHooks"] = true;
    Installer::writeJSON(settings, h.path(Agent::claude));
    EXPECT_EQ(stateOf(h, Agent::claude), InstallState::disabled("disableAllHooks is set in settings.json"));
    h.put("/.claude/settings.local.json", R"({"disableAllHooks": true})");
    EXPECT_EQ(stateOf(h, Agent::claude), InstallState::disabled("disableAllHooks is set in settings.json"));

    settings["disableAllHooks"] = "true";
    Installer::writeJSON(settings, h.path(Agent::claude));
    EXPECT_EQ(stateOf(h, Agent::claude), InstallState::disabled("disableAllHooks is set in settings.local.json"));
    for (const char* local : {R"({"disableAllHooks": "true"})", R"({"disableAllHooks": false})",
                              R"({"disableAllHooks": 1})", R"({"disableAllHooks": true} // x)", "{}"}) {
        h.put("/.claude/settings.local.json", local);
        EXPECT_EQ(h.installer.disabledReason(Agent::claude), std::nullopt) << local;
        EXPECT_EQ(stateOf(h, Agent::claude), InstallState::installed()) << local;
    }
}

TEST(InstallState, CodexSwitchedOffByALineOfItsConfig) {
    SetupHome h;
    const std::string reason = "hooks are turned off in ~/.codex/config.toml";
    struct Case {
        std::string toml;
        bool off;
    };
    const std::vector<Case> cases = {
        {"hooks=false", true},
        {"  hooks = false\n", true},
        {"[features]\ncodex_hooks = false # for now\n", true},
        {"model = \"o3\"\n\n\nhooks =  false\r\n", true},
        {"hooks = falsey", true},  // only the beginning is looked at
        {"hooks = true\n", false},
        {"hooks\t= false\n", false},
        {"# hooks = false\n", false},
        {"my_hooks = false\n", false},
        {"hooks = \"false\"\n", false},
        {"", false},
        {"hooks = false\xFF\n", false},  // not UTF-8: not read
    };
    for (const auto& c : cases) {
        h.put("/.codex/config.toml", c.toml);
        EXPECT_EQ(h.installer.disabledReason(Agent::codex), c.off ? std::optional(reason) : std::nullopt) << c.toml;
    }
    // The same words whatever the home folder is.
    h.put("/.codex/config.toml", "hooks=false\n");
    h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
    EXPECT_EQ(stateOf(h, Agent::codex), InstallState::disabled(reason));
}

TEST(InstallState, OtherAgentsHaveNoSwitch) {
    SetupHome h;
    for (Agent agent : {Agent::cursor, Agent::gemini, Agent::windsurf, Agent::cline}) {
        h.put(h.path(agent).substr(h.home().size()), R"({"disableAllHooks": true, "hooks": false})");
        EXPECT_EQ(h.installer.disabledReason(agent), std::nullopt);
    }
}

TEST(Uninstall, GivesBackTheOriginalKeysAndValuesReformatted) {
    SetupHome h;
    const std::string original = R"({"theme":"dark","hooks":{"BeforeTool":[{"matcher":"run_shell",)"
                                 R"("hooks":[{"type":"command","command":"/usr/bin/guard"}]}]},"n":[1,2.5,null]})";
    h.put("/.gemini/settings.json", original, 0640);
    h.installer.install(Agent::gemini, std::nullopt, test::sampleMoment());
    h.installer.install(Agent::gemini, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
    h.installer.uninstall(Agent::gemini);
    EXPECT_EQ(Installer::readJSON(h.path(Agent::gemini)), json::parse(original));
    EXPECT_EQ(readFile(h.path(Agent::gemini)), Installer::render(json::parse(original)));
    EXPECT_EQ(modeOf(h.path(Agent::gemini)), 0640);
    EXPECT_TRUE(InstallManifest::load().records.empty());
}

TEST(Uninstall, AFileTheInstallCreatedGoesAgain) {
    for (Agent agent : {Agent::claude, Agent::codex, Agent::cursor, Agent::gemini, Agent::windsurf}) {
        SetupHome h;
        h.installer.install(agent, std::nullopt, test::sampleMoment());
        h.installer.uninstall(agent);
        EXPECT_FALSE(fileExists(h.path(agent))) << rawValue(agent);
    }
}

TEST(Uninstall, ACursorFileNotCreatedByTheInstallKeepsOnlyItsVersion) {
    SetupHome h;
    h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    auto manifest = InstallManifest::load();
    manifest.records["cursor"].createdFile = false;
    manifest.save();
    h.installer.uninstall(Agent::cursor);
    EXPECT_EQ(readFile(h.path(Agent::cursor)), "{\n  \"version\": 1\n}\n");
}

TEST(Uninstall, ACreatedFileThatGainedKeysOfTheUserStays) {
    SetupHome h;
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    json settings = *Installer::readJSON(h.path(Agent::claude));
    settings["model"] = "opus";
    Installer::writeJSON(settings, h.path(Agent::claude));
    h.installer.uninstall(Agent::claude);
    EXPECT_EQ(readFile(h.path(Agent::claude)), "{\n  \"model\": \"opus\"\n}\n");
}

TEST(Uninstall, KeepsAForeignHookAndTheFilesMode) {
    SetupHome h;
    h.put("/.claude/settings.json", R"({"hooks": {"Stop": [{"hooks": [{"command": "/usr/bin/notify"}]}]}})", 0644);
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    h.installer.uninstall(Agent::claude);
    EXPECT_EQ(Installer::readJSON(h.path(Agent::claude)),
              json::parse(R"({"hooks": {"Stop": [{"hooks": [{"command": "/usr/bin/notify"}]}]}})"));
    EXPECT_EQ(modeOf(h.path(Agent::claude)), 0644);
}

TEST(Uninstall, WithTheFileMissingOnlyDropsTheRecord) {
    SetupHome h;
    h.installer.install(Agent::windsurf, std::nullopt, test::sampleMoment());
    h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
    ::unlink(h.path(Agent::windsurf).c_str());
    h.installer.uninstall(Agent::windsurf);
    EXPECT_FALSE(fileExists(h.path(Agent::windsurf)));
    auto manifest = InstallManifest::load();
    EXPECT_EQ(manifest.record(Agent::windsurf), nullptr);
    EXPECT_NE(manifest.record(Agent::codex), nullptr);
    // Without a record there is nothing to drop, and the manifest is still written.
    h.installer.uninstall(Agent::gemini);
    EXPECT_EQ(InstallManifest::load().records.size(), 1u);
}

TEST(Uninstall, AnUnreadableFileIsLeftAloneWithTheRecord) {
    SetupHome h;
    h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
    test::writeFile(h.path(Agent::codex), "{ // broken");
    EXPECT_THROW(h.installer.uninstall(Agent::codex), InstallError);
    EXPECT_EQ(readFile(h.path(Agent::codex)), "{ // broken");
    EXPECT_NE(InstallManifest::load().record(Agent::codex), nullptr);
}

TEST(Uninstall, TheClineScriptGoesAndAFirstBackupThatIsNotOursComesBack) {
    // An earlier install that took the user's own wrapper for ours backed it up as its first
    // backup; removal gives the wrapper back, with its mode.
    SetupHome h;
    const std::string wrapper = "#!/bin/sh\n/usr/local/bin/log-call \"$@\"\nexec /x/kestro-hook --agent cline\n";
    test::makeDirs(h.support() + "/backups/cline");
    const std::string first = h.support() + "/backups/cline/20250101-000000-000-PreToolUse";
    test::writeFile(first, wrapper);
    ::chmod(first.c_str(), 0700);
    h.put("/Documents/Cline/Hooks/PreToolUse", h.installer.clineScript(), 0755);
    InstallManifest manifest;
    manifest.records["cline"] = InstallRecord{Agent::cline, h.path(Agent::cline), first, first, false, {}, "x"};
    manifest.save();
    h.installer.uninstall(Agent::cline);
    EXPECT_EQ(readFile(h.path(Agent::cline)), wrapper);
    EXPECT_EQ(modeOf(h.path(Agent::cline)), 0700);
    EXPECT_TRUE(InstallManifest::load().records.empty());
}

TEST(Uninstall, AClineScriptCreatedByTheInstallStaysGoneAfterAReinstall) {
    SetupHome h;
    h.installer.install(Agent::cline, std::nullopt, test::sampleMoment());
    // The second install backs up our own script as its first backup.
    InstallRecord second = h.installer.install(Agent::cline, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
    ASSERT_TRUE(second.originalBackupPath);
    h.installer.uninstall(Agent::cline);
    EXPECT_FALSE(fileExists(h.path(Agent::cline)));
    EXPECT_FALSE(h.installer.hasOurEntries(Agent::cline));
}

TEST(Uninstall, AClineScriptOfSomeoneElseStaysAndTheRecordGoes) {
    SetupHome h;
    h.installer.install(Agent::cline, std::nullopt, test::sampleMoment());
    test::writeFile(h.path(Agent::cline), "#!/bin/sh\nexec my-guard\n");
    h.installer.uninstall(Agent::cline);
    EXPECT_EQ(readFile(h.path(Agent::cline)), "#!/bin/sh\nexec my-guard\n");
    EXPECT_TRUE(InstallManifest::load().records.empty());
}

TEST(RestoreBackup, WithoutARecordThereIsNoBackup) {
    SetupHome h;
    try {
        h.installer.restoreBackup(Agent::claude);
        FAIL() << "no error";
    } catch (const InstallError& e) {
        EXPECT_EQ(e, InstallError::noBackup());
        EXPECT_EQ(e.description(), "There is no backup to restore.");
    }
}

TEST(RestoreBackup, PutsBackTheFileAsItWasBeforeTheLatestInstallWithItsMode) {
    for (mode_t mode : {0600, 0644, 0640}) {
        SetupHome h;
        const std::string original = "{\"model\":\"opus\"}  \n";
        h.put("/.claude/settings.json", original, mode);
        h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
        h.installer.restoreBackup(Agent::claude);
        EXPECT_EQ(readFile(h.path(Agent::claude)), original);
        EXPECT_EQ(modeOf(h.path(Agent::claude)), mode);
        EXPECT_TRUE(InstallManifest::load().records.empty());
        EXPECT_EQ(stateOf(h, Agent::claude), InstallState::notInstalled());
    }
}

TEST(RestoreBackup, AfterTwoInstallsTheLatestBackupHoldsTheFirstInstallsEntries) {
    SetupHome h;
    h.put("/.cursor/hooks.json", "{}");
    h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
    h.installer.restoreBackup(Agent::cursor);
    EXPECT_EQ(readFile(h.path(Agent::cursor)), test::kCursorInstalled);
}

TEST(RestoreBackup, ToTheRecordedPathNotTheCurrentOne) {
    SetupHome h;
    h.put("/.codex/hooks.json", "{}");
    h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
    test::makeDirs(h.dir / "elsewhere");
    Installer moved(h.dir / "elsewhere", test::kHookPath);
    moved.restoreBackup(Agent::codex);
    EXPECT_EQ(readFile(h.path(Agent::codex)), "{}");
    EXPECT_FALSE(fileExists(moved.configPath(Agent::codex)));
}

TEST(RestoreBackup, AFileTheInstallCreatedIsRemovedAsUninstallDoes) {
    SetupHome h;
    h.installer.install(Agent::windsurf, std::nullopt, test::sampleMoment());
    h.installer.restoreBackup(Agent::windsurf);
    EXPECT_FALSE(fileExists(h.path(Agent::windsurf)));
    EXPECT_TRUE(InstallManifest::load().records.empty());
}

TEST(RestoreBackup, ALostBackupOfAFileThatWasThereIsNoBackup) {
    SetupHome h;
    h.put("/.gemini/settings.json", "{}");
    InstallRecord record = h.installer.install(Agent::gemini, std::nullopt, test::sampleMoment());
    ::unlink(record.backupPath->c_str());
    EXPECT_THROW(h.installer.restoreBackup(Agent::gemini), InstallError);
    EXPECT_EQ(readFile(h.path(Agent::gemini)), test::kGeminiInstalled);
    EXPECT_NE(InstallManifest::load().record(Agent::gemini), nullptr);
}

TEST(Preview, ShowsWhatAnInstallWouldWriteAndWritesNothing) {
    SetupHome h;
    h.put("/.claude/settings.json", R"({"model": "opus"})");
    auto preview = h.installer.preview(Agent::claude);
    EXPECT_EQ(preview.before, R"({"model": "opus"})");
    EXPECT_EQ(readFile(h.path(Agent::claude)), R"({"model": "opus"})");
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    EXPECT_EQ(preview.after, readFile(h.path(Agent::claude)));
    // Once installed, a further install would change nothing.
    preview = h.installer.preview(Agent::claude);
    EXPECT_EQ(preview.after, preview.before);
}

TEST(Preview, OfMissingDamagedAndNonTextFiles) {
    SetupHome h;
    EXPECT_EQ(h.installer.preview(Agent::windsurf), (Installer::Preview{"", test::kWindsurfInstalled}));
    h.put("/.codex/hooks.json", "{ // mine\n}");
    EXPECT_EQ(h.installer.preview(Agent::codex), (Installer::Preview{"{ // mine\n}", "(file isn't plain JSON)"}));
    h.put("/.gemini/settings.json", "\xFF\xFE");
    EXPECT_EQ(h.installer.preview(Agent::gemini), (Installer::Preview{"", test::kGeminiInstalled}));
    EXPECT_THROW(h.installer.install(Agent::gemini, std::nullopt, test::sampleMoment()), InstallError);
}

TEST(Preview, ClineShowsTheScriptWithoutItsCommentLine) {
    SetupHome h;
    h.put("/Documents/Cline/Hooks/PreToolUse", "#!/bin/sh\n");
    EXPECT_EQ(h.installer.preview(Agent::cline),
              (Installer::Preview{"#!/bin/sh\n", "#!/bin/sh\nexec \"/opt/kestro/bin/kestro-hook\" --agent cline\n"}));
}

}  // namespace
}  // namespace brask
