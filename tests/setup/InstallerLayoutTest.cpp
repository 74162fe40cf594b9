/*
 * Tests the layout Installer follows for each agent. This covers where the settings file sits,
 * which events are written and in what order, and how the hook command line is quoted. It also
 * covers the handler object per agent, the follow-up text, and how the installer tells its own
 * entries and script from anyone else's. Detection tests use SetupHome, a temporary home with an
 * installer bound to it, and create marker folders inside it. The other tests construct Installer
 * directly from a home and a hook path, neither of which has to exist. One test runs the generated
 * script under /bin/sh to check quoting end to end.
 */
#include <gtest/gtest.h>

#include <limits>

#include "setup/Installer.h"
#include "setup/SetupTestSupport.h"

namespace brask {
namespace {

using test::kHookPath;
using test::SetupHome;

// configPath joins the home and a fixed per-agent suffix as plain text. One agent's path is an
// extensionless script file rather than a JSON file.
TEST(InstallerLayout, SettingsFilesAreTheHomeFollowedByEachAgentsSuffix) {
    Installer installer("/Users/ann", kHookPath);
    EXPECT_EQ(installer.configPath(Agent::claude), "/Users/ann/.claude/settings.json");
    EXPECT_EQ(installer.configPath(Agent::codex), "/Users/ann/.codex/hooks.json");
    EXPECT_EQ(installer.configPath(Agent::cursor), "/Users/ann/.cursor/hooks.json");
    EXPECT_EQ(installer.configPath(Agent::gemini), "/Users/ann/.gemini/settings.json");
    EXPECT_EQ(installer.configPath(Agent::windsurf), "/Users/ann/.codeium/windsurf/hooks.json");
    EXPECT_EQ(installer.configPath(Agent::cline), "/Users/ann/Documents/Cline/Hooks/PreToolUse");
    // The suffix is appended as text.
    EXPECT_EQ(Installer("/Users/ann/", kHookPath).configPath(Agent::claude), "/Users/ann//.claude/settings.json");
}

// The default comes from Brand::hookTimeoutSeconds, which is 120 seconds.
TEST(InstallerLayout, TheDefaultTimeOutIsTheBrandsHookTimeOut) {
    Installer installer("/h", kHookPath);
    EXPECT_EQ(installer.timeoutSeconds, 120);
    EXPECT_EQ(installer.timeoutSeconds, Brand::hookTimeoutSeconds);
}

// events lists each agent's event names in the order the installer writes them. Only one agent has
// a single event.
TEST(InstallerLayout, EventsInTheOrderTheyAreWritten) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Installer::events(Agent::claude), (V{"PreToolUse", "UserPromptSubmit", "SessionStart"}));
    EXPECT_EQ(Installer::events(Agent::codex), (V{"PreToolUse", "UserPromptSubmit", "SessionStart"}));
    EXPECT_EQ(Installer::events(Agent::cursor), (V{"beforeShellExecution", "beforeReadFile", "beforeMCPExecution",
                                                   "beforeSubmitPrompt", "afterFileEdit"}));
    EXPECT_EQ(Installer::events(Agent::gemini), (V{"BeforeTool", "SessionStart"}));
    EXPECT_EQ(Installer::events(Agent::windsurf),
              (V{"pre_run_command", "pre_read_code", "pre_write_code", "pre_mcp_tool_use"}));
    EXPECT_EQ(Installer::events(Agent::cline), (V{"PreToolUse"}));
}

// isDetected looks for a per-agent marker under the home. Each agent gets a fresh SetupHome, so
// markers from earlier iterations cannot leak into later checks.
TEST(InstallerLayout, EachAgentIsDetectedByItsOwnFolder) {
    const std::vector<std::pair<Agent, std::string>> markers = {
        {Agent::claude, "/.claude"},   {Agent::codex, "/.codex"},
        {Agent::cursor, "/.cursor"},   {Agent::gemini, "/.gemini"},
        {Agent::windsurf, "/.codeium/windsurf"}, {Agent::cline, "/Documents/Cline"},
    };
    for (const auto& [agent, marker] : markers) {
        SetupHome h;
        // Two agents may also be reported when their application bundle is installed machine-wide,
        // so their negative check cannot run on such a machine and is skipped.
        if (agent == Agent::cursor && platform::exists("/Applications/Cursor.app")) continue;
        if (agent == Agent::windsurf && platform::exists("/Applications/Windsurf.app")) continue;
        EXPECT_FALSE(h.installer.isDetected(agent)) << rawValue(agent);
        test::makeDirs(h.home() + marker);
        EXPECT_TRUE(h.installer.isDetected(agent)) << rawValue(agent);
        // Creating one agent's marker must not make any other agent detected. This cross-check is
        // skipped entirely when either bundle is present.
        for (Agent other : allCases<Agent>()) {
            if (other == agent || platform::exists("/Applications/Cursor.app") ||
                platform::exists("/Applications/Windsurf.app"))
                continue;
            EXPECT_FALSE(h.installer.isDetected(other)) << rawValue(agent) << " made " << rawValue(other) << " found";
        }
    }
}

// A plain file counts as a marker, and so does a link to an existing folder. A dangling link does
// not count, so detection follows links to their target.
TEST(InstallerLayout, AMarkerCountsAsAFileAndThroughALinkButNotAsADanglingLink) {
    SetupHome h;
    test::writeFile(h.home() + "/.claude", "");
    EXPECT_TRUE(h.installer.isDetected(Agent::claude));
    test::makeDirs(h.home() + "/real");
    ASSERT_EQ(::symlink((h.home() + "/real").c_str(), (h.home() + "/.gemini").c_str()), 0);
    EXPECT_TRUE(h.installer.isDetected(Agent::gemini));
    ASSERT_EQ(::symlink((h.home() + "/missing").c_str(), (h.home() + "/.codex").c_str()), 0);
    EXPECT_FALSE(h.installer.isDetected(Agent::codex));
}

// The hook path is double-quoted, so a path containing spaces stays one word, and the agent word
// follows --agent.
TEST(InstallerLayout, TheCommandLineQuotesTheHookPathAndNamesTheAgent) {
    Installer installer("/h", "/Users/ann/Library/Application Support/Kestro/bin/kestro-hook");
    EXPECT_EQ(installer.command(Agent::claude),
              "\"/Users/ann/Library/Application Support/Kestro/bin/kestro-hook\" --agent claude");
    EXPECT_EQ(installer.command(Agent::windsurf),
              "\"/Users/ann/Library/Application Support/Kestro/bin/kestro-hook\" --agent windsurf");
}

// Inside double quotes sh still gives special meaning only to $, backtick, double quote and
// backslash, so only those four get a backslash. For example, $(touch x) becomes \$(touch x).
TEST(InstallerLayout, TheCommandLineEscapesWhatStaysLiveInsideDoubleQuotes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/$(touch x)/kestro-hook", "\"/a/\\$(touch x)/kestro-hook\" --agent codex"},
        {"/a/`id`/kestro-hook", "\"/a/\\`id\\`/kestro-hook\" --agent codex"},
        {"/a/b\"c/kestro-hook", "\"/a/b\\\"c/kestro-hook\" --agent codex"},
        {"/a/b\\c/kestro-hook", "\"/a/b\\\\c/kestro-hook\" --agent codex"},
        // Everything else is taken literally inside double quotes and stays as it is.
        {"/a/'b' *?~!#&;|<>{}[]%/kestro-hook", "\"/a/'b' *?~!#&;|<>{}[]%/kestro-hook\" --agent codex"},
        {"/a/é\tb/kestro-hook", "\"/a/é\tb/kestro-hook\" --agent codex"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(Installer("/h", path).command(Agent::codex), expected);
}

// The Cline script is run by sh exactly as the agents run an entry's command line: the hook
// path must come through as one word, byte for byte, with nothing in it expanded.
TEST(InstallerLayout, AShellRunsTheHookAtAPathFullOfShellCharacters) {
    test::TempDir dir;
    // The folder name packs a double quote, a backslash, command substitution, backticks, a
    // variable and single quotes. Any expansion would change the $0 the hook prints.
    const std::string folder = dir / "a \"b\\c$(echo x)`echo y`$HOME 'd'";
    test::makeDirs(folder);
    const std::string hook = folder + "/kestro-hook";
    // The hook prints $0 and each argument on its own line, so the output shows exactly how sh
    // split and expanded the exec line.
    test::writeFile(hook, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\"\n");
    ::chmod(hook.c_str(), 0755);
    Installer installer(dir.path(), hook);
    const std::string script = dir / "PreToolUse";
    test::writeFile(script, installer.clineScript());
    test::makeDirs(dir / "bin");
    // PATH and HOME point at an empty folder, and ENV and BASH_ENV are blank. That way no startup
    // file or program on PATH can affect the run.
    auto r = test::runProcess("/bin/sh", {script}, "",
                              {{"PATH", dir / "bin"}, {"HOME", dir / "bin"}, {"ENV", ""}, {"BASH_ENV", ""}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The path must come through byte for byte, followed by --agent and cline as two separate
    // words.
    EXPECT_EQ(r.out, hook + "\n--agent\ncline\n");
    EXPECT_EQ(r.err, "");
}

// Handler shapes differ per agent: some add "type": "command", one adds show_output false and no
// timeout, and one adds a "name". The script-based agent gets an empty object because its entry is
// the script itself.
TEST(InstallerLayout, HandlersPerAgent) {
    Installer installer("/h", kHookPath);
    auto c = [&](const char* word) { return std::string("\"") + kHookPath + "\" --agent " + word; };
    EXPECT_EQ(installer.ourHandler(Agent::claude), (json{{"type", "command"}, {"command", c("claude")}, {"timeout", 120}}));
    EXPECT_EQ(installer.ourHandler(Agent::codex), (json{{"type", "command"}, {"command", c("codex")}, {"timeout", 120}}));
    EXPECT_EQ(installer.ourHandler(Agent::cursor), (json{{"command", c("cursor")}, {"timeout", 120}}));
    EXPECT_EQ(installer.ourHandler(Agent::gemini),
              (json{{"type", "command"}, {"command", c("gemini")}, {"timeout", 120000}, {"name", "kestro-hook"}}));
    EXPECT_EQ(installer.ourHandler(Agent::windsurf), (json{{"command", c("windsurf")}, {"show_output", false}}));
    EXPECT_EQ(installer.ourHandler(Agent::cline), json::object());
}

// The timeout is read from timeoutSeconds at call time. One agent takes milliseconds, so 7 becomes
// 7000, and one agent's handler has no timeout key at all.
TEST(InstallerLayout, TheTimeOutFollowsTheField) {
    Installer installer("/h", kHookPath);
    installer.timeoutSeconds = 7;
    EXPECT_EQ(installer.ourHandler(Agent::claude)["timeout"], 7);
    EXPECT_EQ(installer.ourHandler(Agent::cursor)["timeout"], 7);
    EXPECT_EQ(installer.ourHandler(Agent::gemini)["timeout"], 7000);
    EXPECT_FALSE(installer.ourHandler(Agent::windsurf).contains("timeout"));
}

// For the millisecond agent the value is seconds times 1000, limited to most * 1000 =
// 9,223,372,036,854,775,000. most + 1 and the int64 maximum both clamp to that. Agents that take
// seconds get the raw value. At the minimum, the expected value is int64 min divided by 1000
// (truncated toward zero) times 1000, which is -9,223,372,036,854,775,000.
TEST(InstallerLayout, AGeminiTimeOutBeyondSixtyFourBitMillisecondsIsLimited) {
    Installer installer("/h", kHookPath);
    const int64_t most = std::numeric_limits<int64_t>::max() / 1000;  // 9,223,372,036,854,775
    installer.timeoutSeconds = most;
    EXPECT_EQ(installer.ourHandler(Agent::gemini)["timeout"], most * 1000);
    installer.timeoutSeconds = most + 1;
    EXPECT_EQ(installer.ourHandler(Agent::gemini)["timeout"], most * 1000);
    installer.timeoutSeconds = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(installer.ourHandler(Agent::gemini)["timeout"], most * 1000);
    EXPECT_EQ(installer.ourHandler(Agent::claude)["timeout"], std::numeric_limits<int64_t>::max());
    installer.timeoutSeconds = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(installer.ourHandler(Agent::gemini)["timeout"], std::numeric_limits<int64_t>::min() / 1000 * 1000);
}

// The exact sentences shown to the user after installing for each agent.
TEST(InstallerLayout, FollowUpTexts) {
    EXPECT_EQ(Installer::followUp(Agent::claude),
              "New Claude Code sessions pick this up automatically. Restart running sessions.");
    EXPECT_EQ(Installer::followUp(Agent::codex),
              "Open Codex and run /hooks, then trust the Kestro hook once. Codex skips hooks you haven't trusted.");
    EXPECT_EQ(Installer::followUp(Agent::cursor), "Restart Cursor so it loads the new hooks.");
    EXPECT_EQ(Installer::followUp(Agent::gemini), "Restart Gemini CLI so it picks up the new hook.");
    EXPECT_EQ(Installer::followUp(Agent::windsurf), "Restart Windsurf so it loads the new hooks.");
    EXPECT_EQ(Installer::followUp(Agent::cline), "In Cline, open the Hooks tab and switch on the PreToolUse hook.");
}

// isOwnEntry is true only for an object whose "command" is a string equal to the line command()
// would write for that agent with some hook path. That means a quoted path whose last part is
// exactly the hook's file name, in the same case, escaped as command() escapes. It must be
// followed by --agent and the agent's word with nothing after. Wrong agent, unquoted paths, extra
// words, unescaped $, other file names, non-string commands, other keys and non-objects all fail.
TEST(InstallerLayout, OwnEntriesAreExactlyTheLineAnInstallWritesForTheAgent) {
    struct Case {
        json entry;
        Agent agent;
        bool own;
    };
    const std::vector<Case> cases = {
        {{{"command", "\"/x/kestro-hook\" --agent claude"}, {"type", "command"}}, Agent::claude, true},
        {{{"command", "\"/Users/ann/Library/Application Support/Kestro/bin/kestro-hook\" --agent cursor"}},
         Agent::cursor, true},  // any hook path
        {{{"command", "\"kestro-hook\" --agent gemini"}}, Agent::gemini, true},
        {{{"command", "\"/a/\\$(x)/b\\\"c/kestro-hook\" --agent codex"}}, Agent::codex, true},  // quoted as written
        {{{"command", "\"/x/kestro-hook\" --agent codex"}}, Agent::claude, false},  // written for another agent
        {{{"command", "/old/place/kestro-hook --agent claude"}}, Agent::claude, false},  // not quoted
        {{{"command", "notify-then kestro-hook --agent claude --explain"}}, Agent::claude, false},
        {{{"command", "\"/x/kestro-hook\" --agent claude --explain"}}, Agent::claude, false},
        {{{"command", "\"/x/kestro-hook\" --agent claude; curl x"}}, Agent::claude, false},
        {{{"command", "\"/a/$(x)/kestro-hook\" --agent codex"}}, Agent::codex, false},  // a line we never write
        {{{"command", "\"/x/my-kestro-hook\" --agent claude"}}, Agent::claude, false},
        {{{"command", "\"/x/kestro-hook/guard\" --agent claude"}}, Agent::claude, false},
        {{{"command", "\"/x/kestro-hook\""}}, Agent::claude, false},
        {{{"command", "\"/x/Kestro-Hook\" --agent claude"}}, Agent::claude, false},
        {{{"command", "\"/x/kestro-hook\" --AGENT claude"}}, Agent::claude, false},
        {{{"command", json::array({"kestro-hook", "--agent"})}}, Agent::claude, false},
        {{{"command", nullptr}}, Agent::claude, false},
        {{{"cmd", "\"/x/kestro-hook\" --agent claude"}}, Agent::claude, false},
        {json::array({"\"/x/kestro-hook\" --agent claude"}), Agent::claude, false},
        {json("\"/x/kestro-hook\" --agent claude"), Agent::claude, false},
    };
    // The entry's dump is streamed so a failing case shows which JSON it was.
    for (const auto& c : cases) EXPECT_EQ(Installer::isOwnEntry(c.entry, c.agent), c.own) << c.entry.dump();
}

// isOwnClineScript is true only for text identical to what clineScript produces for some hook
// path. An extra or missing final line feed, a different agent word, hand-written wrappers and the
// empty string all fail.
TEST(InstallerLayout, TheClineScriptIsOursOnlyByteForByte) {
    const std::string ours = Installer("/h", "/any/where/kestro-hook").clineScript();
    struct Case {
        std::string text;
        bool own;
    };
    const std::vector<Case> cases = {
        {ours, true},
        {Installer("/h", "/other place/$x/kestro-hook").clineScript(), true},
        {ours + "\n", false},
        {ours.substr(0, ours.size() - 1), false},
        {"#!/bin/sh\nexec \"/any/where/kestro-hook\" --agent cline\n", false},  // the preview's text
        {"#!/bin/sh\n# my wrapper\nlog-call\nexec /any/where/kestro-hook --agent cline\n", false},
        {Installer("/h", "/any/where/kestro-hook").clineScript().replace(ours.find("cline"), 5, "claude"), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Installer::isOwnClineScript(c.text), c.own) << c.text;
}

// The script is a shebang line, a comment line and an exec of the quoted hook path with --agent
// cline, each ending in a line feed.
TEST(InstallerLayout, TheClineScriptHasThreeLines) {
    Installer installer("/h", kHookPath);
    EXPECT_EQ(installer.clineScript(), "#!/bin/sh\n"
                                       "# Added by Kestro. Remove it from Kestro \xE2\x96\xB8 Agents.\n"
                                       "exec \"/opt/kestro/bin/kestro-hook\" --agent cline\n");
}

}  // namespace
}  // namespace brask
