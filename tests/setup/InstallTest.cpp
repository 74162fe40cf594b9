/*
 * Exercises the installer's install step end to end, along with the record, manifest and error
 * types it produces. Each test builds a fresh SetupHome, runs Installer::install or
 * installHookBinary against it, then inspects the agent's config file, its mode, the backups under
 * the support folder's backups/<agent> folder, and the manifest at installs.json. A reinstall
 * reads the previous record from that manifest to carry createdFile and the first backup forward,
 * so install calls within one home depend on each other's order. Refusals (damaged JSON, foreign
 * cline scripts, a missing hook source) are checked to happen before any file, backup or manifest
 * is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

#include "model/Paths.h"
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

// Pairs each agent with the exact text a fresh install must write; the static list is built once
// and shared by every loop over agents, and cline's entry is a shell script rather than JSON.
const std::vector<std::pair<Agent, const char*>>& goldens() {
    static const std::vector<std::pair<Agent, const char*>> list = {
        {Agent::claude, test::kClaudeInstalled},     {Agent::codex, test::kCodexInstalled},
        {Agent::cursor, test::kCursorInstalled},     {Agent::gemini, test::kGeminiInstalled},
        {Agent::windsurf, test::kWindsurfInstalled}, {Agent::cline, test::kClineInstalled},
    };
    return list;
}

// Lists one agent's backup folder, sorted so that comparisons and counts don't depend on directory
// order.
std::vector<std::string> backupsOf(const SetupHome& h, Agent agent) {
    auto names = platform::listDirectory(h.support() + "/backups/" + std::string(rawValue(agent)));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Install, IntoAMissingFileCreatesItsFolderAndTheFileForEveryAgent) {
    for (const auto& [agent, golden] : goldens()) {
        // A new SetupHome per agent keeps one round's files, backups and manifest out of the next
        // round.
        SetupHome h;
        const Date now = test::sampleMoment();
        InstallRecord record = h.installer.install(agent, std::nullopt, now);
        EXPECT_EQ(readFile(h.path(agent)), golden) << rawValue(agent);
        // Only the cline hook is a script and needs execute bits; a JSON file created from nothing
        // is private to its owner.
        EXPECT_EQ(modeOf(h.path(agent)), agent == Agent::cline ? 0755 : 0600) << rawValue(agent);
        EXPECT_EQ(record.agent, agent);
        EXPECT_EQ(record.configPath, h.path(agent));
        // No file existed, so nothing was backed up and both backup paths stay empty.
        EXPECT_EQ(record.backupPath, std::nullopt);
        EXPECT_EQ(record.originalBackupPath, std::nullopt);
        EXPECT_TRUE(record.createdFile);
        EXPECT_EQ(record.installedAt, now);
        // The hook path is quoted so that a path with spaces stays one word, and the agent's raw
        // name follows --agent.
        EXPECT_EQ(record.command, std::string("\"/opt/kestro/bin/kestro-hook\" --agent ") + std::string(rawValue(agent)));
        EXPECT_TRUE(backupsOf(h, agent).empty());
        auto manifest = InstallManifest::load();
        ASSERT_EQ(manifest.records.size(), 1u);
        // The manifest keeps whole seconds.
        auto stored = *manifest.record(agent);
        EXPECT_EQ(stored.installedAt, std::chrono::floor<std::chrono::seconds>(now));
        // Putting the exact moment back lets every other field be compared in one equality.
        stored.installedAt = now;
        EXPECT_EQ(stored, record);
    }
}

TEST(Install, ASecondInstallLeavesEveryFileByteForByteAsTheFirst) {
    for (const auto& [agent, golden] : goldens()) {
        SetupHome h;
        h.installer.install(agent, std::nullopt, test::sampleMoment());
        const std::string first = readFile(h.path(agent));
        // One second later, so the reinstall's backup gets a name distinct from anything the first
        // install made.
        InstallRecord second = h.installer.install(agent, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
        EXPECT_EQ(readFile(h.path(agent)), first) << rawValue(agent);
        EXPECT_EQ(modeOf(h.path(agent)), agent == Agent::cline ? 0755 : 0600);
        ASSERT_TRUE(second.backupPath);
        // The reinstall still backs up the file, here holding the first install's output.
        EXPECT_EQ(readFile(*second.backupPath), first);
        // The first install created the file, and that fact is carried over through the manifest.
        EXPECT_TRUE(second.createdFile);
    }
}

TEST(Install, KeepsTheUsersKeysAndHooksAndTheFilesMode) {
    SetupHome h;
    // The user's compact file holds one foreign PreToolUse group and an unrelated key.
    const std::string original = R"({"model": "opus", "hooks": {"PreToolUse": [{"matcher": "Bash",)"
                                 R"( "hooks": [{"type": "command", "command": "/usr/local/bin/guard"}]}]}})";
    h.put("/.claude/settings.json", original, 0644);
    InstallRecord record = h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    // The file is rewritten with sorted keys, two-space indentation and a final newline. The
    // user's group comes first, ours is appended with a "*" matcher and a 120 timeout, and events
    // the user lacked are added without a matcher.
    EXPECT_EQ(readFile(h.path(Agent::claude)), R"({
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "command": "/usr/local/bin/guard",
            "type": "command"
          }
        ],
        "matcher": "Bash"
      },
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent claude",
            "timeout": 120,
            "type": "command"
          }
        ],
        "matcher": "*"
      }
    ],
    "SessionStart": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent claude",
            "timeout": 120,
            "type": "command"
          }
        ]
      }
    ],
    "UserPromptSubmit": [
      {
        "hooks": [
          {
            "command": "\"/opt/kestro/bin/kestro-hook\" --agent claude",
            "timeout": 120,
            "type": "command"
          }
        ]
      }
    ]
  },
  "model": "opus"
}
)");
    // An existing file keeps its mode through the rewrite, unlike a created file, which gets 0600.
    EXPECT_EQ(modeOf(h.path(Agent::claude)), 0644);
    EXPECT_FALSE(record.createdFile);
    ASSERT_TRUE(record.backupPath);
    // On a first install over an existing file, the original backup is this install's own backup.
    EXPECT_EQ(record.originalBackupPath, record.backupPath);
    EXPECT_EQ(readFile(*record.backupPath), original);
    // The backup copies the source file's mode as well as its bytes.
    EXPECT_EQ(modeOf(*record.backupPath), 0644);
}

TEST(Install, ABlankFileIsBackedUpAndReplacedForEveryJSONAgent) {
    for (const auto& [agent, golden] : goldens()) {
        // cline is skipped because its file is a script, not JSON.
        if (agent == Agent::cline) continue;
        SetupHome h;
        // Strips the home prefix, so a config at home + "/.codex/hooks.json" gives
        // "/.codex/hooks.json", used both for put and for the "~" form in messages.
        const std::string suffix = h.path(agent).substr(h.home().size());
        // Only JSON whitespace (space, tab, newline, carriage return) counts as blank. A lone form
        // feed is not JSON whitespace and is refused in the next test.
        h.put(suffix, " \n\t\r\n", 0640);
        InstallRecord record = h.installer.install(agent, std::nullopt, test::sampleMoment());
        EXPECT_EQ(readFile(h.path(agent)), golden) << rawValue(agent);
        EXPECT_EQ(modeOf(h.path(agent)), 0640);
        EXPECT_FALSE(record.createdFile);
        ASSERT_TRUE(record.backupPath);
        // A blank file still gets a backup with its exact bytes before it is replaced.
        EXPECT_EQ(readFile(*record.backupPath), " \n\t\r\n");
    }
}

TEST(Install, ADamagedFileIsRefusedAndNothingChanges) {
    for (Agent agent : {Agent::claude, Agent::codex, Agent::cursor, Agent::gemini, Agent::windsurf}) {
        // Inputs are a trailing comment, a trailing comma, a top-level array, a lone form feed and
        // non-JSON text; each must be refused.
        for (const std::string bytes : {"{\"a\": 1} // mine", "{\"a\": 1,}", "[]", "\f", "hooks = []"}) {
            SetupHome h;
            const std::string suffix = h.path(agent).substr(h.home().size());
            h.put(suffix, bytes, 0644);
            try {
                h.installer.install(agent, std::nullopt, test::sampleMoment());
                ADD_FAILURE() << "installed into " << bytes;
            } catch (const InstallError& e) {
                // Errors compare by kind and path, so this one must name the agent's config path.
                EXPECT_EQ(e, InstallError::unreadableConfig(h.path(agent)));
                EXPECT_EQ(e.description(), "~" + suffix +
                                               " isn't plain JSON (it may contain comments), so Kestro won't rewrite "
                                               "it. Add the hook by hand or clean up the file and try again.");
            }
            // A refusal comes before any write: the file, its mode, the backup folder and the
            // manifest are all as they were.
            EXPECT_EQ(readFile(h.path(agent)), bytes);
            EXPECT_EQ(modeOf(h.path(agent)), 0644);
            EXPECT_TRUE(backupsOf(h, agent).empty());
            EXPECT_FALSE(fileExists(h.support() + "/installs.json"));
        }
    }
}

TEST(Install, ReinstallCarriesTheFirstBackupAndCreatedFileOver) {
    SetupHome h;
    h.put("/.gemini/settings.json", R"({"theme": "dark"})");
    const Date t1 = test::sampleMoment();
    // A gap of one millisecond is enough for distinct backup names, since the names carry
    // milliseconds.
    const Date t2 = t1 + std::chrono::milliseconds(1);
    InstallRecord first = h.installer.install(Agent::gemini, std::nullopt, t1);
    InstallRecord second = h.installer.install(Agent::gemini, std::nullopt, t2);
    ASSERT_TRUE(first.backupPath && second.backupPath);
    EXPECT_NE(*first.backupPath, *second.backupPath);
    // The original backup comes from the first install's record in the manifest, not from this
    // install.
    EXPECT_EQ(second.originalBackupPath, first.backupPath);
    EXPECT_FALSE(second.createdFile);
    EXPECT_EQ(second.installedAt, t2);
    EXPECT_EQ(readFile(*first.backupPath), R"({"theme": "dark"})");
    // The reinstall leaves the file byte-identical, so its backup equals the live file.
    EXPECT_EQ(readFile(*second.backupPath), readFile(h.path(Agent::gemini)));
    EXPECT_EQ(backupsOf(h, Agent::gemini).size(), 2u);
}

TEST(Install, AFileCreatedByTheFirstInstallStaysRecordedAsCreated) {
    SetupHome h;
    h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
    InstallRecord second = h.installer.install(Agent::codex, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
    // The first install created the file, so createdFile stays true even though the second install
    // found a file and backed it up.
    EXPECT_TRUE(second.createdFile);
    EXPECT_TRUE(second.backupPath);
}

TEST(Install, AnUnreadableManifestLosesWhatWouldBeCarriedOver) {
    SetupHome h;
    h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
    // This record lacks required fields, which makes the whole manifest load empty. The reinstall
    // then carries nothing over and behaves like a first install over an existing file.
    test::writeFile(h.support() + "/installs.json", R"({"records": {"codex": {"agent": "codex"}}})");
    InstallRecord second = h.installer.install(Agent::codex, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
    EXPECT_FALSE(second.createdFile);
    EXPECT_EQ(second.originalBackupPath, second.backupPath);
}

TEST(Install, TheManifestHoldsEveryAgentsRecordPrettyAndPrivate) {
    SetupHome h;
    h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    h.put("/.claude/settings.json", "{}");
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    auto manifest = InstallManifest::load();
    EXPECT_EQ(manifest.records.size(), 2u);
    const std::string text = readFile(h.support() + "/installs.json");
    // The text is expected to be indented, to escape slashes as "\/", to hold timestamps in whole
    // UTC seconds, and to leave out empty optional paths rather than writing null; cursor's
    // record, made with no file, has no original backup.
    EXPECT_NE(text.find("\"records\": {"), std::string::npos) << text;
    EXPECT_NE(text.find("\\/.cursor\\/hooks.json"), std::string::npos) << text;
    EXPECT_NE(text.find("\"installedAt\": \"2026-03-14T09:05:07Z\""), std::string::npos) << text;
    EXPECT_EQ(text.find("originalBackupPath\": null"), std::string::npos);
    // The manifest file is private to its owner.
    EXPECT_EQ(modeOf(h.support() + "/installs.json"), 0600);
}

TEST(Install, ReinstallKeepsAForeignHandlerThatSharedAGroupWithOurs) {
    SetupHome h;
    // The group mixes a foreign handler with an older handler of ours that has a different hook
    // path and a timeout of 5.
    h.put("/.codex/hooks.json", R"({"hooks": {"PreToolUse": [{"matcher": "shell", "hooks": [
        {"type": "command", "command": "/usr/bin/guard"},
        {"type": "command", "command": "\"/old/kestro-hook\" --agent codex", "timeout": 5}]}]}})");
    h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
    auto settings = *Installer::readJSON(h.path(Agent::codex));
    // Ours is recognised by its --agent codex command whatever the path. It is taken out of the
    // shared group and added again in its own group with codex's ".*" matcher, while the foreign
    // handler keeps the "shell" group.
    const json handler = {{"type", "command"}, {"command", h.installer.command(Agent::codex)}, {"timeout", 120}};
    EXPECT_EQ(settings["hooks"]["PreToolUse"],
              (json{{{"matcher", "shell"}, {"hooks", {{{"type", "command"}, {"command", "/usr/bin/guard"}}}}},
                    {{"matcher", ".*"}, {"hooks", {handler}}}}));
}

TEST(Install, CursorKeepsItsVersion) {
    SetupHome h;
    h.put("/.cursor/hooks.json", R"({"version": 2})");
    h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    // Top-level keys other than hooks, such as cursor's version, pass through unchanged.
    EXPECT_EQ((*Installer::readJSON(h.path(Agent::cursor)))["version"], 2);
}

TEST(Install, BackupsAreNamedByTheLocalTimeToTheMillisecondInPrivateFolders) {
    SetupHome h;
    // POSIX TZ strings invert the sign, so this zone is UTC+05:45; the sample moment at
    // 09:05:07.250 UTC becomes 14:50:07.250 local time, hence "145007-250" in the name.
    test::ScopedEnv tz("TZ", "<+0545>-05:45");
    h.put("/.cursor/hooks.json", "{}", 0644);
    InstallRecord record = h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    // A name is made of the local date, the local time, the milliseconds and the config file's own
    // name, all joined by dashes.
    EXPECT_EQ(record.backupPath, h.support() + "/backups/cursor/20260314-145007-250-hooks.json");
    EXPECT_EQ(modeOf(h.support() + "/backups/cursor"), 0700);
    EXPECT_EQ(modeOf(h.support() + "/backups"), 0700);
    // Both backup folders are 0700, but the backup itself copies the file's 0644.
    EXPECT_EQ(modeOf(*record.backupPath), 0644);

    test::ScopedEnv utc("TZ", "UTC0");
    // backupFile takes its folder from the agent and only the file name from the path, so cursor's
    // hooks.json lands in claude's folder. Under UTC, 15 hours past 09:05:07.250 is 00:05:07.250,
    // and the day in the name rolls over.
    EXPECT_EQ(Installer::backupFile(Agent::claude, h.path(Agent::cursor), test::sampleMoment() + std::chrono::hours(15)),
              h.support() + "/backups/claude/20260315-000507-250-hooks.json");
    platform::CalendarTime early{2026, 1, 2, 3, 4, 5, 0};
    // 7999 microseconds past 03:04:05 is truncated to millisecond 007, not rounded up to 008.
    EXPECT_EQ(Installer::backupFile(Agent::cline, h.path(Agent::cursor),
                                    *platform::fromUTCCalendar(early) + std::chrono::microseconds(7999)),
              h.support() + "/backups/cline/20260102-030405-007-hooks.json");
}

TEST(Install, TwoBackupsInTheSameMillisecondShareANameAndTheLaterWins) {
    SetupHome h;
    h.put("/.cursor/hooks.json", "{}");
    InstallRecord first = h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    InstallRecord second = h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    // Both installs use the same moment, so they compute one name and the second backup overwrites
    // the first.
    EXPECT_EQ(first.backupPath, second.backupPath);
    // The surviving backup holds the first install's output, not the user's "{}".
    EXPECT_EQ(readFile(*second.backupPath), test::kCursorInstalled);
    EXPECT_EQ(backupsOf(h, Agent::cursor).size(), 1u);
}

TEST(Install, ABackupIsNeverWrittenThroughALinkInTheBackupFolder) {
    SetupHome h;
    test::ScopedEnv utc("TZ", "UTC0");
    h.put("/.cursor/hooks.json", "{}");
    test::makeDirs(h.support() + "/backups/cursor");
    const std::string victim = h.dir / "victim";
    test::writeFile(victim, "keep");
    // A symlink sits at the exact name this install will use; under UTC the sample moment gives
    // 090507-250.
    const std::string name = h.support() + "/backups/cursor/20260314-090507-250-hooks.json";
    ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
    h.installer.install(Agent::cursor, std::nullopt, test::sampleMoment());
    // The link's target keeps its bytes, and the name now reads "{}", so the link was replaced by
    // the backup rather than followed.
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(readFile(name), "{}");
}

TEST(Install, AClineScriptOfSomeoneElseIsRefused) {
    // Someone else's script, bytes that aren't text, and a script that does other work before
    // running the hook are all treated as foreign.
    for (const std::string script : {"#!/bin/sh\nexec /usr/local/bin/my-guard\n", "\xFF\xFE binary",
                                     "#!/bin/sh\nlog-call\nexec /x/kestro-hook --agent cline\n"}) {
        SetupHome h;
        h.put("/Documents/Cline/Hooks/PreToolUse", script, 0700);
        try {
            h.installer.install(Agent::cline, std::nullopt, test::sampleMoment());
            ADD_FAILURE() << "no error";
        } catch (const InstallError& e) {
            EXPECT_EQ(e, InstallError::foreignHookFile(h.path(Agent::cline)));
            EXPECT_EQ(e.description(), "~/Documents/Cline/Hooks/PreToolUse already exists and wasn't created by "
                                       "Kestro. Move it aside and try again.");
        }
        EXPECT_EQ(readFile(h.path(Agent::cline)), script);
        EXPECT_EQ(modeOf(h.path(Agent::cline)), 0700);
        EXPECT_TRUE(backupsOf(h, Agent::cline).empty());
        EXPECT_TRUE(InstallManifest::load().records.empty());
    }
}

TEST(Install, AClineScriptOfOursForAnyHookPathIsBackedUpAndReplaced) {
    SetupHome h;
    // A script generated for a different hook path still counts as ours and may be replaced.
    const std::string old = Installer(h.home(), "/old/kestro-hook").clineScript();
    h.put("/Documents/Cline/Hooks/PreToolUse", old, 0700);
    InstallRecord record = h.installer.install(Agent::cline, std::nullopt, test::sampleMoment());
    EXPECT_EQ(readFile(h.path(Agent::cline)), test::kClineInstalled);
    // Unlike a JSON file, the script's mode is set to 0755, not kept from the old 0700.
    EXPECT_EQ(modeOf(h.path(Agent::cline)), 0755);
    ASSERT_TRUE(record.backupPath);
    EXPECT_EQ(readFile(*record.backupPath), old);
    EXPECT_FALSE(record.createdFile);
}

TEST(Install, TheHookProgramIsCopiedIntoPlaceFirst) {
    SetupHome h;
    const std::string source = h.dir / "built-hook";
    test::writeFile(source, "#!/bin/sh\nexit 0\n");
    ::chmod(source.c_str(), 0700);
    // The hook path lies under the support folder, and the command written into the config must
    // name it.
    Installer installer(h.home(), h.support() + "/bin/kestro-hook");
    installer.install(Agent::claude, source, test::sampleMoment());
    EXPECT_EQ(readFile(h.support() + "/bin/kestro-hook"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(modeOf(h.support() + "/bin/kestro-hook"), 0755);
    // The copy goes to a .new file and is renamed into place, so none may remain after success.
    EXPECT_FALSE(fileExists(h.support() + "/bin/kestro-hook.new"));
    EXPECT_NE(readFile(h.path(Agent::claude)).find(h.support() + "/bin/kestro-hook"), std::string::npos);
}

TEST(Install, AMissingHookSourceStopsBeforeAnythingIsTouched) {
    SetupHome h;
    h.put("/.claude/settings.json", "{}", 0644);
    const std::string source = h.dir / "nowhere/kestro-hook";
    try {
        // The source is checked before the config, so this install stops before it backs up or
        // rewrites anything.
        h.installer.install(Agent::claude, source, test::sampleMoment());
        FAIL() << "no error";
    } catch (const InstallError& e) {
        EXPECT_EQ(e, InstallError::hookBinaryMissing(source));
        EXPECT_EQ(e.description(), "The hook program wasn't found at " + source + ".");
    }
    EXPECT_EQ(readFile(h.path(Agent::claude)), "{}");
    EXPECT_TRUE(backupsOf(h, Agent::claude).empty());
    EXPECT_FALSE(fileExists(h.support() + "/installs.json"));
}

TEST(InstallHookBinary, TheSameBytesLeaveTheInstalledCopyAndItsModeAlone) {
    SetupHome h;
    const std::string source = h.dir / "built-hook";
    const std::string target = h.dir / "bin/kestro-hook";
    test::writeFile(source, "program");
    test::makeDirs(h.dir / "bin");
    test::writeFile(target, "program");
    ::chmod(target.c_str(), 0700);
    Installer installer(h.home(), target);
    // The bytes are identical, so the copy is left alone and keeps its 0700 mode, which has no
    // write bits for others.
    installer.installHookBinary(source);
    EXPECT_EQ(modeOf(target), 0700);

    test::writeFile(source, "program v2");
    // A stray .new file from an earlier run is overwritten and renamed, not treated as an
    // obstacle.
    test::writeFile(target + ".new", "stray");
    installer.installHookBinary(source);
    EXPECT_EQ(readFile(target), "program v2");
    // With changed bytes the copy is replaced and set to 0755.
    EXPECT_EQ(modeOf(target), 0755);
    EXPECT_FALSE(fileExists(target + ".new"));
}

TEST(InstallHookBinary, CreatesTheFoldersOfTheHookPath) {
    SetupHome h;
    const std::string source = h.dir / "built-hook";
    test::writeFile(source, "program");
    Installer installer(h.home(), h.dir / "a/b/c/kestro-hook");
    installer.installHookBinary(source);
    EXPECT_EQ(readFile(h.dir / "a/b/c/kestro-hook"), "program");
}

TEST(InstallHookBinary, AFailedRenameNamesTheHookPath) {
    SetupHome h;
    const std::string source = h.dir / "built-hook";
    test::writeFile(source, "program");
    // A folder in the hook's place cannot be replaced by a file.
    test::makeDirs(h.dir / "bin/kestro-hook/inside");
    Installer installer(h.home(), h.dir / "bin/kestro-hook");
    try {
        installer.installHookBinary(source);
        FAIL() << "no error";
    } catch (const InstallError& e) {
        // The rename failure is reported as hookBinaryMissing, naming the target rather than the
        // source, and the .new file is left behind.
        EXPECT_EQ(e, InstallError::hookBinaryMissing(h.dir / "bin/kestro-hook"));
    }
    EXPECT_TRUE(fileExists(h.dir / "bin/kestro-hook.new"));
}

TEST(InstallError, DescriptionsAndEquality) {
    SetupHome h;
    EXPECT_EQ(InstallError::noBackup().description(), "There is no backup to restore.");
    // what() returns the same text as description().
    EXPECT_STREQ(InstallError::noBackup().what(), "There is no backup to restore.");
    // Paths outside the home folder are shown whole.
    EXPECT_EQ(InstallError::unreadableConfig("/etc/x.json").description(),
              "/etc/x.json isn't plain JSON (it may contain comments), so Kestro won't rewrite it. Add the hook by hand "
              "or clean up the file and try again.");
    // The hook program's path is never shortened.
    EXPECT_EQ(InstallError::hookBinaryMissing(h.home() + "/hook").description(),
              "The hook program wasn't found at " + h.home() + "/hook.");
    // Equality needs both the kind and the path to match.
    EXPECT_EQ(InstallError::foreignHookFile("/a"), InstallError::foreignHookFile("/a"));
    EXPECT_FALSE(InstallError::foreignHookFile("/a") == InstallError::unreadableConfig("/a"));
    EXPECT_FALSE(InstallError::foreignHookFile("/a") == InstallError::foreignHookFile("/b"));
}

TEST(InstallRecord, JSONFormAndStrictReading) {
    // Positional fields in order: agent, configPath, backupPath (empty here), originalBackupPath,
    // createdFile, installedAt, command.
    InstallRecord record{Agent::windsurf, "/h/x.json", std::nullopt, "/s/b", true,
                         *JSONFile::parseDate("2026-03-14T09:05:07Z"), "\"/k/kestro-hook\" --agent windsurf"};
    json value = record.toJSON();
    // The empty backupPath is left out of the JSON rather than written as null.
    EXPECT_EQ(value, (json{{"agent", "windsurf"},
                           {"configPath", "/h/x.json"},
                           {"originalBackupPath", "/s/b"},
                           {"createdFile", true},
                           {"installedAt", "2026-03-14T09:05:07Z"},
                           {"command", "\"/k/kestro-hook\" --agent windsurf"}}));
    EXPECT_EQ(InstallRecord::fromJSON(value), record);
    json withNull = value;
    withNull["backupPath"] = nullptr;
    // An explicit null reads back as empty, so both forms load the same record.
    EXPECT_EQ(InstallRecord::fromJSON(withNull), record);
    // Each of these five keys is required; the two backup paths are optional and not in this list.
    for (const char* key : {"agent", "configPath", "createdFile", "installedAt", "command"}) {
        json missing = value;
        missing.erase(key);
        EXPECT_EQ(InstallRecord::fromJSON(missing), std::nullopt) << key;
    }
    json badDate = value;
    // Fractional seconds are rejected rather than rounded.
    badDate["installedAt"] = "2026-03-14T09:05:07.5Z";
    EXPECT_EQ(InstallRecord::fromJSON(badDate), std::nullopt);
    json badAgent = value;
    // Agent names match case-sensitively.
    badAgent["agent"] = "Windsurf";
    EXPECT_EQ(InstallRecord::fromJSON(badAgent), std::nullopt);
}

TEST(InstallManifest, OneUnreadableRecordEmptiesTheWholeManifest) {
    SetupHome h;
    test::makeDirs(h.support());
    const std::string good = R"({"agent": "codex", "configPath": "/c", "createdFile": false,
                                 "installedAt": "2026-03-14T09:05:07Z", "command": "x"})";
    test::writeFile(h.support() + "/installs.json", R"({"records": {"codex": )" + good + "}}");
    // One complete record loads. Adding a record that lacks its fields makes load return no
    // records at all, and a file without a "records" key also loads empty.
    EXPECT_EQ(InstallManifest::load().records.size(), 1u);
    test::writeFile(h.support() + "/installs.json",
                    R"({"records": {"codex": )" + good + R"(, "cursor": {"agent": "cursor"}}})");
    EXPECT_TRUE(InstallManifest::load().records.empty());
    test::writeFile(h.support() + "/installs.json", "{}");
    EXPECT_TRUE(InstallManifest::load().records.empty());
}

}  // namespace
}  // namespace brask
