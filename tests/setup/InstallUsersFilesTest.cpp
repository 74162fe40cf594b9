// The installer and the user's files: links, hard links, a file rewritten while the install
// runs, files that must not be rewritten, the user's own wrappers, folder modes and owners.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The user's own keys in compact form. Removal and restore must bring back exactly this value, and
// it holds no --agent text.
const std::string kUsers = R"({"model": "opus", "theme": "dark"})";

bool isLink(const std::string& path) {
    struct stat st;
    // lstat reports the link itself, where stat would follow it to its target.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

ino_t inodeOf(const std::string& path) {
    struct stat st;
    // Follows links and gives 0 when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// For example, the config at home + "/.gemini/settings.json" gives "/.gemini/settings.json".
std::string suffixOf(const SetupHome& h, Agent agent) { return h.path(agent).substr(h.home().size()); }

// The agent's path made a link (as `linkText` says, or by the absolute path) to a file in a
// dotfiles folder holding these bytes; returns the file's path.
std::string linkedFromDotfiles(const SetupHome& h, Agent agent, const std::string& bytes, mode_t mode,
                               std::string linkText = "") {
    test::makeDirs(h.dir / "dotfiles");
    const std::string target = h.dir / ("dotfiles/" + std::string(rawValue(agent)));
    test::writeFile(target, bytes);
    ::chmod(target.c_str(), mode);
    // Writing and then unlinking the file leaves its parent folders in place, which symlink needs.
    h.put(suffixOf(h, agent), "");
    ::unlink(h.path(agent).c_str());
    // With no link text the link holds the target's absolute path.
    if (linkText.empty()) linkText = target;
    EXPECT_EQ(::symlink(linkText.c_str(), h.path(agent).c_str()), 0);
    return target;
}

// Every command of ours carries --agent, so its presence marks our entries in a file.
bool holdsOurEntries(const std::string& text) { return text.find("--agent") != std::string::npos; }

// ---- Links -------------------------------------------------------------------------------

TEST(InstallUsersFiles, ALinkedFileIsWrittenAtItsTargetAndTheLinkStaysThroughInstallRemovalAndRestore) {
    SetupHome h;
    // The relative link text is resolved from the link's own folder, not from the working
    // directory, so the installer must resolve it the same way.
    const std::string target = linkedFromDotfiles(h, Agent::claude, kUsers, 0640, "../../dotfiles/claude");

    InstallRecord record = h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    EXPECT_TRUE(isLink(h.path(Agent::claude)));
    EXPECT_TRUE(holdsOurEntries(readFile(target)));
    EXPECT_NE(readFile(target).find("opus"), std::string::npos);
    // The target keeps its 0640 mode through the rewrite.
    EXPECT_EQ(modeOf(target), 0640);
    ASSERT_TRUE(record.backupPath);
    EXPECT_EQ(readFile(*record.backupPath), kUsers);
    // hasOurEntries reads through the link and finds the entries written at the target.
    EXPECT_TRUE(h.installer.hasOurEntries(Agent::claude));

    h.installer.uninstall(Agent::claude);
    EXPECT_TRUE(isLink(h.path(Agent::claude)));
    EXPECT_FALSE(holdsOurEntries(readFile(target)));
    // Removal strips only our entries, giving back exactly the user's value.
    EXPECT_EQ(Installer::readJSON(target), json::parse(kUsers));

    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
    // The reinstall makes a new backup; restore then writes the user's bytes back through the
    // link, still keeping the target's mode.
    h.installer.restoreBackup(Agent::claude);
    EXPECT_TRUE(isLink(h.path(Agent::claude)));
    EXPECT_EQ(Installer::readJSON(target), json::parse(kUsers));
    EXPECT_EQ(modeOf(target), 0640);
    std::vector<std::string> dotfiles = platform::listDirectory(h.dir / "dotfiles");
    // Only the target may sit in the dotfiles folder, so any temporary file used for writing must
    // be gone.
    EXPECT_EQ(dotfiles, std::vector<std::string>{"claude"}) << "no stray temporary file beside the target";
}

TEST(InstallUsersFiles, ALinkedClineScriptIsWrittenAtItsTargetAndTheLinkStays) {
    SetupHome h;
    const std::string target =
        linkedFromDotfiles(h, Agent::cline, Installer(h.home(), "/old/kestro-hook").clineScript(), 0700);
    h.installer.install(Agent::cline, std::nullopt, test::sampleMoment());
    EXPECT_TRUE(isLink(h.path(Agent::cline)));
    EXPECT_EQ(readFile(target), test::kClineInstalled);
    // As with a plain cline script, the target is set to 0755.
    EXPECT_EQ(modeOf(target), 0755);
}

TEST(InstallUsersFiles, AHardLinkedFileIsWrittenInPlaceSoThatEveryNameSeesTheChange) {
    SetupHome h;
    h.put("/.gemini/settings.json", kUsers, 0644);
    const std::string other = h.dir / "settings-copy.json";
    ASSERT_EQ(::link(h.path(Agent::gemini).c_str(), other.c_str()), 0);
    // Remembered so the install can be shown to keep the same inode.
    const ino_t inode = inodeOf(other);

    InstallRecord record = h.installer.install(Agent::gemini, std::nullopt, test::sampleMoment());
    // The inode is unchanged, so the file was written in place rather than replaced by a rename,
    // and the other name sees the new bytes.
    EXPECT_EQ(inodeOf(h.path(Agent::gemini)), inode);
    EXPECT_EQ(readFile(other), readFile(h.path(Agent::gemini)));
    EXPECT_TRUE(holdsOurEntries(readFile(other)));
    EXPECT_EQ(readFile(*record.backupPath), kUsers);

    h.installer.uninstall(Agent::gemini);
    EXPECT_EQ(inodeOf(h.path(Agent::gemini)), inode);
    EXPECT_EQ(Installer::readJSON(other), json::parse(kUsers));
    // Removal also writes in place and keeps the file's mode.
    EXPECT_EQ(modeOf(other), 0644);
}

TEST(InstallUsersFiles, ADanglingLinkIsRefusedByNameAndNothingIsWrittenOrDeleted) {
    for (Agent agent : {Agent::claude, Agent::cline}) {
        SetupHome h;
        h.put(suffixOf(h, agent), "");
        ::unlink(h.path(agent).c_str());
        // The link points into a folder that doesn't exist.
        const std::string missing = h.dir / "dotfiles/gone";
        ASSERT_EQ(::symlink(missing.c_str(), h.path(agent).c_str()), 0);
        const std::string description = "~" + suffixOf(h, agent) +
                                        " is a link to a file that doesn't exist, so Kestro won't write there. Fix or "
                                        "remove the link and try again.";
        // Each operation must throw danglingLink, keep the link, and never create the missing
        // target.
        auto refused = [&](auto operation, const char* name) {
            try {
                operation();
                ADD_FAILURE() << name << " went through for " << rawValue(agent);
            } catch (const InstallError& e) {
                EXPECT_EQ(e, InstallError::danglingLink(h.path(agent)));
                EXPECT_EQ(e.description(), description);
            }
            EXPECT_TRUE(isLink(h.path(agent))) << name;
            EXPECT_FALSE(fileExists(missing)) << name;
        };
        refused([&] { h.installer.install(agent, std::nullopt, test::sampleMoment()); }, "install");
        // The refusal comes before any backup, so not even the agent's backup folder is created.
        EXPECT_FALSE(fileExists(h.support() + "/backups/" + std::string(rawValue(agent))));
        EXPECT_TRUE(InstallManifest::load().records.empty());

        InstallManifest manifest;
        // A saved record lets removal and restore get as far as the link check. Fields: agent,
        // path, no backup, no original backup, a created file, a default time, and the command
        // "x".
        manifest.records[std::string(rawValue(agent))] =
            InstallRecord{agent, h.path(agent), std::nullopt, std::nullopt, true, {}, "x"};
        manifest.save();
        refused([&] { h.installer.uninstall(agent); }, "removal");
        refused([&] { h.installer.restoreBackup(agent); }, "restore");
        // Failed removal and restore both leave the record in the manifest.
        EXPECT_EQ(InstallManifest::load().records.size(), 1u);
    }
}

// ---- A file rewritten while the install runs -----------------------------------------------

// Rewrites the file in place the way many programs save: truncate, then write, in two parts.
struct InPlaceWriter {
    // The file to rewrite and the bytes to write on each round.
    std::string path;
    std::string bytes;
    // Set by the destructor; the loop checks it once per round.
    std::atomic<bool> stop{false};
    // Assigned in the constructor body, after path, bytes and stop are initialised, so the thread
    // never reads a member before it is set.
    std::thread thread;

    InPlaceWriter(std::string p, std::string b) : path(std::move(p)), bytes(std::move(b)) {
        thread = std::thread([this] {
            do {
                int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                // In a do-while, continue jumps to the stop check, so a failed open simply
                // retries.
                if (fd < 0) continue;
                // A moment empty, then half written: the states a reader must not take for the file.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                // For example, 30 bytes are written as 15 and then 15, leaving a moment where the
                // file holds half its text.
                const size_t half = bytes.size() / 2;
                bool ok = ::write(fd, bytes.data(), half) == static_cast<ssize_t>(half);
                ok = ok && ::write(fd, bytes.data() + half, bytes.size() - half) ==
                               static_cast<ssize_t>(bytes.size() - half);
                ::close(fd);
                // A short pause leaves a window in which the file is whole and an install can read
                // it.
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            } while (!stop.load());
        });
    }
    ~InPlaceWriter() {
        // The thread must be joined before the members it reads are destroyed.
        stop = true;
        thread.join();
    }
};

// A home folder in memory where the machine has one: on a disk file system each rewrite of
// the writer below starts a flush, every install waits for the disk, and few rounds fit in
// the test's time.
struct MemoryHome {
    std::string path;
    MemoryHome() {
        // mkdtemp replaces the X's in place, which is why name's own buffer is passed.
        std::string name = "/dev/shm/kestro-test-XXXXXX";
        // If the folder can't be made, path stays empty and the test falls back to the disk home.
        path = ::mkdtemp(name.data()) ? name : "";
    }
    ~MemoryHome() {
        // Only a folder that was actually made is removed.
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

TEST(InstallUsersFiles, AFileRewrittenDuringTheInstallNeverLosesTheUsersKeys) {
    SetupHome h;
    MemoryHome memory;
    const std::string home = memory.path.empty() ? h.home() : memory.path;
    // Points the support folder into the same home, so backups and the manifest also live in
    // memory.
    test::ScopedEnv support("KESTRO_SUPPORT_OVERRIDE", home + "/support");
    const Installer installer(home, test::kHookPath);
    const std::string path = installer.configPath(Agent::claude);
    std::string settings = R"({"model": "opus", "permissions": {"allow": [)";
    // Sixty permission entries make the file large enough for a reader to catch it empty or half
    // written.
    for (int i = 0; i < 60; ++i) settings += (i ? ", " : "") + std::string("\"Bash(tool-") + std::to_string(i) + ")\"";
    settings += "]}}";
    test::makeDirs(path.substr(0, path.rfind('/')));
    test::writeFile(path, settings);

    const auto started = std::chrono::steady_clock::now();
    int installed = 0;
    // At most 200 rounds or 2 seconds, whichever comes first.
    for (int round = 0; round < 200 && std::chrono::steady_clock::now() - started < std::chrono::seconds(2); ++round) {
        std::optional<InstallRecord> record;
        {
            // The writer's scope ends with each round, so it is joined before the files are
            // checked.
            InPlaceWriter writer(path, settings);
            try {
                record = installer.install(Agent::claude, std::nullopt, test::sampleMoment());
            } catch (const InstallError& e) {
                // The only failure allowed is keptChanging for this path.
                EXPECT_EQ(e, InstallError::keptChanging(path));
            }
        }
        // The bytes merged are the bytes backed up: the user's keys are in the backup of
        // every install that went through, and in the live file after every refusal.
        if (record) {
            ++installed;
            ASSERT_TRUE(record->backupPath);
            ASSERT_NE(readFile(*record->backupPath).find("\"opus\""), std::string::npos)
                << "round " << round << " backup [" << readFile(*record->backupPath) << "]";
        }
        ASSERT_NE(readFile(path).find("\"opus\""), std::string::npos) << "round " << round;
    }
    // At least one round must get through, or the test would only ever prove refusals.
    EXPECT_GT(installed, 0);
}

TEST(InstallUsersFiles, AFileThatKeepsChangingIsRefusedAndKeepsItsBytes) {
    SetupHome h;
    h.put("/.codex/hooks.json", kUsers);
    std::optional<InstallError> refusal;
    {
        // A writer with no pause: every read is followed by a change.
        InPlaceWriter writer(h.path(Agent::codex), kUsers);
        // Up to 20 tries, stopping at the first refusal.
        for (int attempt = 0; attempt < 20 && !refusal; ++attempt) {
            try {
                h.installer.install(Agent::codex, std::nullopt, test::sampleMoment());
            } catch (const InstallError& e) {
                refusal = e;
            }
        }
    }
    // Whether a refusal happens depends on timing, so a machine where every install got through
    // skips rather than fails.
    if (!refusal) GTEST_SKIP() << "the writer never caught an install on this machine";
    EXPECT_EQ(*refusal, InstallError::keptChanging(h.path(Agent::codex)));
    EXPECT_EQ(refusal->description(), "~/.codex/hooks.json kept changing while Kestro was updating it, so Kestro left "
                                      "it as it is. Close the agent and try again.");
}

// ---- Strict reading ----------------------------------------------------------------------

TEST(InstallUsersFiles, WhatCannotBeWrittenBackAsItWasIsUnreadableAndStaysByteForByte) {
    // Refused inputs: a NUL after or inside a value, two top-level values, an extra brace,
    // duplicate keys at the top or nested, integers beyond the 64-bit range, decimals with more
    // significant digits than a double keeps, and 1e-400, which underflows. Lengths of 17 and 12
    // are passed because a string literal would stop at the NUL.
    const std::vector<std::string> refused = {
        std::string("{\"a\": 1}\0{\"b\": 2}", 17),
        std::string("{\"a\": \"x\0y\"}", 12),
        "{\"a\": 1} {\"b\": 2}",
        "{\"a\": 1}}",
        "{\"a\": 1, \"a\": 2}",
        "{\"o\": {\"k\": 1, \"b\": 2, \"k\": 1}}",
        "{\"n\": 18446744073709551616}",
        "{\"n\": -9223372036854775809}",
        "{\"n\": 3.14159265358979323846}",
        "{\"n\": 0.1000000000000000000001}",
        "{\"n\": 1e-400}",
        "{\"n\": 12345678901234567890123}",
    };
    for (const std::string& bytes : refused) {
        SetupHome h;
        h.put("/.claude/settings.json", bytes, 0644);
        EXPECT_EQ(Installer::readJSON(h.path(Agent::claude)), std::nullopt) << bytes;
        // Refused reading makes install throw and leaves the bytes and the manifest as they were.
        EXPECT_THROW(h.installer.install(Agent::claude, std::nullopt, test::sampleMoment()), InstallError) << bytes;
        EXPECT_EQ(readFile(h.path(Agent::claude)), bytes);
        EXPECT_TRUE(InstallManifest::load().records.empty());
    }
    // Kept inputs: the exact limits of unsigned and signed 64-bit integers, short decimals, 1E2
    // read as a double, negative zero, the same key in different objects, and a UTF-8 byte order
    // mark, which is skipped.
    const std::vector<std::pair<std::string, json>> kept = {
        {"{\"n\": 18446744073709551615}", json{{"n", 18446744073709551615ull}}},
        {"{\"n\": -9223372036854775808}", json{{"n", INT64_MIN}}},
        {"{\"n\": 0.1}", json{{"n", 0.1}}},
        {"{\"n\": 1.50}", json{{"n", 1.5}}},
        {"{\"n\": 1E2}", json{{"n", 100.0}}},
        {"{\"n\": -0.0}", json{{"n", -0.0}}},
        {"{\"a\": {\"k\": 1}, \"b\": {\"k\": 1}}", json{{"a", {{"k", 1}}}, {"b", {{"k", 1}}}}},
        {"\xEF\xBB\xBF{\"a\": 1}", json{{"a", 1}}},
    };
    test::TempDir dir;
    for (const auto& [bytes, value] : kept) {
        test::writeFile(dir / "f.json", bytes);
        EXPECT_EQ(Installer::readJSON(dir / "f.json"), value) << bytes;
    }
}

// ---- What is ours ------------------------------------------------------------------------

TEST(InstallUsersFiles, TheUsersClineWrapperStaysThroughInstallReinstallAndRemoval) {
    SetupHome h;
    // The wrapper logs each call and then runs our hook, so it mentions the hook path but is the
    // user's script.
    const std::string wrapper =
        "#!/bin/sh\n# mine\nprintf '%s\\n' \"$(date)\" >> ~/cline-calls.log\nexec \"" + std::string(test::kHookPath) +
        "\" --agent cline\n";
    h.put("/Documents/Cline/Hooks/PreToolUse", wrapper, 0750);
    // Both a first install and a reinstall refuse it.
    for (int time = 0; time < 2; ++time)
        EXPECT_THROW(h.installer.install(Agent::cline, std::nullopt, test::sampleMoment() + std::chrono::seconds(time)),
                     InstallError);
    // The refused installs leave no record, so the state reads as not installed.
    EXPECT_EQ(h.installer.state(Agent::cline, InstallManifest::load()), InstallState::notInstalled());
    // Removal with no record leaves the wrapper, its 0750 mode and the backup folder untouched.
    h.installer.uninstall(Agent::cline);
    EXPECT_EQ(readFile(h.path(Agent::cline)), wrapper);
    EXPECT_EQ(modeOf(h.path(Agent::cline)), 0750);
    EXPECT_FALSE(fileExists(h.support() + "/backups/cline"));
}

TEST(InstallUsersFiles, AnEntryThatOnlyRunsTheHookIsTheUsersAndStays) {
    SetupHome h;
    // This command runs the hook with an extra argument, and the other one names a different
    // agent; neither counts as our claude entry.
    const json wrapper = {{"type", "command"}, {"command", "notify-then kestro-hook --agent claude --explain"}};
    const json otherAgent = {{"type", "command"}, {"command", "\"/x/kestro-hook\" --agent codex"}};
    h.put("/.claude/settings.json",
          json{{"hooks", {{"PreToolUse", {{{"matcher", "Bash"}, {"hooks", {wrapper, otherAgent}}}}}}}}.dump());
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
    auto settings = *Installer::readJSON(h.path(Agent::claude));
    // After two installs the user's Bash group is joined only by our own group, with no duplicate.
    ASSERT_EQ(settings["hooks"]["PreToolUse"].size(), 2u);
    EXPECT_EQ(settings["hooks"]["PreToolUse"][0]["hooks"], (json{wrapper, otherAgent}));
    h.installer.uninstall(Agent::claude);
    // Removal gives back the user's value exactly, with both foreign entries still in place.
    EXPECT_EQ(*Installer::readJSON(h.path(Agent::claude)),
              (json{{"hooks", {{"PreToolUse", {{{"matcher", "Bash"}, {"hooks", {wrapper, otherAgent}}}}}}}}));
}

TEST(InstallUsersFiles, AWrongTypedHooksValueIsRefusedByItsKeyAndNothingChanges) {
    struct Case {
        Agent agent;
        std::string bytes;
        std::string key;
    };
    // Cases: a list or a string where the hooks object belongs, an object where an event's list
    // belongs, a number, and null.
    const std::vector<Case> cases = {
        {Agent::claude, R"({"hooks": [{"matcher": "*"}]})", "hooks"},
        {Agent::claude, R"({"hooks": "off"})", "hooks"},
        {Agent::claude, R"({"hooks": {"PreToolUse": {"matcher": "Bash", "hooks": []}}})", "PreToolUse"},
        {Agent::cursor, R"({"version": 1, "hooks": {"beforeReadFile": 3}})", "beforeReadFile"},
        {Agent::windsurf, R"({"hooks": {"pre_mcp_tool_use": null}})", "pre_mcp_tool_use"},
    };
    for (const auto& c : cases) {
        SetupHome h;
        h.put(suffixOf(h, c.agent), c.bytes, 0644);
        try {
            h.installer.install(c.agent, std::nullopt, test::sampleMoment());
            ADD_FAILURE() << "installed into " << c.bytes;
        } catch (const InstallError& e) {
            // The error names the first offending key, so the user knows which value to fix.
            EXPECT_EQ(e, InstallError::unexpectedValue(h.path(c.agent), c.key));
            EXPECT_EQ(e.description(), "~" + suffixOf(h, c.agent) + " holds a \"" + c.key +
                                           "\" value that isn't a list or an object of hooks, so Kestro won't rewrite "
                                           "it. Fix that value by hand and try again.");
        }
        EXPECT_EQ(readFile(h.path(c.agent)), c.bytes);
        EXPECT_FALSE(fileExists(h.support() + "/backups/" + std::string(rawValue(c.agent))));
        EXPECT_TRUE(InstallManifest::load().records.empty());
    }
    // Another tool's event of any type is not ours to judge.
    SetupHome h;
    // An event key the installer doesn't write to is passed through whatever its type.
    h.put("/.claude/settings.json", R"({"hooks": {"Notification": "x"}})");
    h.installer.install(Agent::claude, std::nullopt, test::sampleMoment());
    EXPECT_EQ((*Installer::readJSON(h.path(Agent::claude)))["hooks"]["Notification"], "x");
}

// ---- Folders, modes, owners --------------------------------------------------------------

struct ScopedUmask {
    mode_t old;
    // umask returns the previous mask, which the destructor puts back so later tests are
    // unaffected.
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
};

TEST(InstallUsersFiles, TheSupportFolderAndItsFoldersArePrivateWhicheverStepMakesThemFirst) {
    // 002 would leave group-writable folders and 022 group-readable ones, yet each folder must
    // come out 0700 under both masks.
    for (mode_t mask : {mode_t{002}, mode_t{022}}) {
        ScopedUmask umask(mask);
        SetupHome h;
        const std::string source = h.dir / "built-hook";
        test::writeFile(source, "program");
        ::chmod(source.c_str(), 0777);
        Installer installer(h.home(), h.support() + "/bin/kestro-hook");
        installer.install(Agent::codex, source, test::sampleMoment());
        // The empty string checks the support folder itself; events is expected as well, although
        // nothing in this test writes to it.
        for (const char* folder : {"", "/bin", "/backups", "/events"})
            EXPECT_EQ(modeOf(h.support() + folder), 0700) << folder << " under umask 0" << std::oct << mask;
        EXPECT_EQ(modeOf(h.support() + "/bin/kestro-hook"), 0755);

        SetupHome deeper;
        Installer nested(deeper.home(), deeper.support() + "/bin/v2/kestro-hook");
        // installHookBinary alone must make the support folder and every folder down to the hook,
        // each 0700.
        nested.installHookBinary(source);
        EXPECT_EQ(modeOf(deeper.support()), 0700);
        EXPECT_EQ(modeOf(deeper.support() + "/bin/v2"), 0700);
    }
}

TEST(InstallUsersFiles, AnInstalledCopyWritableByOthersLosesThoseBitsEvenWhenItsBytesAreTheSame) {
    SetupHome h;
    const std::string source = h.dir / "built-hook";
    test::writeFile(source, "program");
    test::makeDirs(h.dir / "bin");
    test::writeFile(h.dir / "bin/kestro-hook", "program");
    ::chmod((h.dir / "bin/kestro-hook").c_str(), 0777);
    // Same bytes as the source, yet the 0777 copy is reset to 0755; compare the 0700 copy
    // elsewhere, which has no write bits for others and is left alone.
    Installer(h.home(), h.dir / "bin/kestro-hook").installHookBinary(source);
    EXPECT_EQ(modeOf(h.dir / "bin/kestro-hook"), 0755);
}

TEST(InstallUsersFiles, TheFileKeepsItsOwnerAndGroup) {
    // chown to another user needs root, so other runs skip.
    if (::geteuid() != 0) GTEST_SKIP() << "only a process run as root may give a file away";
    // Arbitrary ids, distinct from root, so a file recreated by the process would show root's
    // owner instead.
    constexpr uid_t user = 4321;
    constexpr gid_t group = 4322;
    auto ownedBy = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && st.st_uid == user && st.st_gid == group;
    };
    for (Agent agent : {Agent::claude, Agent::cline}) {
        SetupHome h;
        const std::string bytes = agent == Agent::cline ? Installer(h.home(), "/old/kestro-hook").clineScript() : kUsers;
        h.put(suffixOf(h, agent), bytes, 0600);
        ASSERT_EQ(::chown(h.path(agent).c_str(), user, group), 0);
        h.installer.install(agent, std::nullopt, test::sampleMoment());
        EXPECT_TRUE(ownedBy(h.path(agent))) << "install " << rawValue(agent);
        // The reinstall's backup gives restore something to write back.
        h.installer.install(agent, std::nullopt, test::sampleMoment() + std::chrono::seconds(1));
        h.installer.restoreBackup(agent);
        EXPECT_TRUE(ownedBy(h.path(agent))) << "restore " << rawValue(agent);
        h.installer.install(agent, std::nullopt, test::sampleMoment() + std::chrono::seconds(2));
        h.installer.uninstall(agent);
        // Owner and group after removal are checked only for claude, whose file stays with the
        // user's keys.
        if (agent == Agent::claude) {
            EXPECT_TRUE(ownedBy(h.path(agent))) << "removal";
        }
    }
}

// ---- Restore -----------------------------------------------------------------------------

TEST(InstallUsersFiles, RestoreFirstBacksUpTheFileAsItIsAndSaysWhere) {
    SetupHome h;
    h.put("/.claude/settings.json", kUsers, 0640);
    // Installed now, so that the restore's backup falls in the same millisecond as the
    // install's and must not take its name.
    InstallRecord record = h.installer.install(Agent::claude, std::nullopt, platform::now());
    json edited = *Installer::readJSON(h.path(Agent::claude));
    edited["theme"] = "light";
    test::writeFile(h.path(Agent::claude), edited.dump());
    const std::string editedBytes = readFile(h.path(Agent::claude));

    std::optional<std::string> current = h.installer.restoreBackup(Agent::claude);
    ASSERT_TRUE(current);
    // The returned path is a new backup of the file as edited, not the install's backup.
    EXPECT_NE(*current, *record.backupPath);
    EXPECT_EQ(current->substr(0, current->rfind('/')), h.support() + "/backups/claude");
    EXPECT_TRUE(current->ends_with("-settings.json"));
    // The same naming pattern gives a path of the same length.
    EXPECT_EQ(current->size(), record.backupPath->size());
    EXPECT_EQ(readFile(*current), editedBytes);
    EXPECT_EQ(readFile(*record.backupPath), kUsers);
    // The install's backup, kept intact, is what restore writes back, and the file keeps its 0640
    // mode.
    EXPECT_EQ(readFile(h.path(Agent::claude)), kUsers);
    EXPECT_EQ(modeOf(h.path(Agent::claude)), 0640);
}

TEST(InstallUsersFiles, RestoringAFileTheInstallCreatedBacksItUpBeforeTheRemoval) {
    SetupHome h;
    h.installer.install(Agent::windsurf, std::nullopt, test::sampleMoment());
    json edited = *Installer::readJSON(h.path(Agent::windsurf));
    edited["mine"] = true;
    test::writeFile(h.path(Agent::windsurf), edited.dump());
    // The edited file is backed up first, and its path is returned.
    std::optional<std::string> current = h.installer.restoreBackup(Agent::windsurf);
    ASSERT_TRUE(current);
    EXPECT_EQ(*Installer::readJSON(*current), edited);
    // Our entries are gone but the user's added key stays, so the file is rewritten rather than
    // deleted.
    EXPECT_EQ(*Installer::readJSON(h.path(Agent::windsurf)), (json{{"mine", true}}));

    SetupHome gone;
    gone.installer.install(Agent::windsurf, std::nullopt, test::sampleMoment());
    ::unlink(gone.path(Agent::windsurf).c_str());
    // With the file already gone there is nothing to back up, and restore returns no path.
    EXPECT_EQ(gone.installer.restoreBackup(Agent::windsurf), std::nullopt);
}

}  // namespace
}  // namespace brask
