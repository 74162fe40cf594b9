/*
 * Tests the JSON editing side of Installer: reading an agent's settings file, writing it back,
 * removing the installer's own hook entries and merging them in for each agent. readJSON and
 * isEmptyFile decide what an existing file holds. render and writeJSON put an object back on disk
 * with sorted keys and the file's permission bits kept. stripped and merged edit the "hooks"
 * object in memory and leave other keys alone. Each test builds its own TempDir or in-memory
 * input, so the tests do not depend on one another's order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <system_error>

#include "setup/Installer.h"
#include "setup/SetupTestSupport.h"

namespace brask {
namespace {

using test::kHookPath;
using test::modeOf;
using test::TempDir;

// Rebuilds the exact line an install writes for an agent: the hook path in double quotes, then
// --agent and the word. For word "x" this gives "\"" + kHookPath + "\" --agent x". It is the form
// the stripped and merged tests treat as the installer's own.
std::string cmd(const char* word) { return std::string("\"") + kHookPath + "\" --agent " + word; }

// readJSON accepts only a JSON object, or a file made solely of space, tab, CR and LF, which it
// reads as an empty object so an install can start from nothing. Arrays, bare strings, comments,
// trailing commas, form feed, vertical tab, bad bytes and truncated text all give nullopt. A
// missing path and a folder also give nullopt.
TEST(InstallerEditing, ReadJSONTakesObjectsAndBlankFilesOnly) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::optional<json> expected;
    };
    // Every case overwrites the same file, so each case sees only its own bytes.
    const std::vector<Case> cases = {
        {"", json::object()},
        {" \t\r\n\n ", json::object()},
        {"{}", json::object()},
        {"\n{\"a\": [1, \"x/y\"]}\n", json{{"a", {1, "x/y"}}}},
        {"[1, 2]", std::nullopt},
        {"\"text\"", std::nullopt},
        {"{\"a\": 1} // note", std::nullopt},
        {"{/* note */ \"a\": 1}", std::nullopt},
        {"{\"a\": 1,}", std::nullopt},
        {"\f", std::nullopt},
        {"\v", std::nullopt},
        {"\xC2\xA0", std::nullopt},  // a no-break space is not blank
        {"{\"a\": \"\xFF\"}", std::nullopt},
        {"{\"a\": 1", std::nullopt},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / "f.json", c.bytes);
        // The raw bytes are streamed into the failure message, so a failing case shows its input.
        EXPECT_EQ(Installer::readJSON(dir / "f.json"), c.expected) << c.bytes;
    }
    EXPECT_EQ(Installer::readJSON(dir / "missing.json"), std::nullopt);
    EXPECT_EQ(Installer::readJSON(dir.path()), std::nullopt);  // a folder
}

// A missing path and a folder both count as empty. A file counts as empty only if every byte is
// space, CR, LF or tab. Form feed counts as content, which agrees with readJSON rejecting it.
TEST(InstallerEditing, IsEmptyFile) {
    TempDir dir;
    EXPECT_TRUE(Installer::isEmptyFile(dir / "missing"));
    EXPECT_TRUE(Installer::isEmptyFile(dir.path()));
    for (const auto& [bytes, empty] : std::vector<std::pair<std::string, bool>>{
             {"", true}, {" ", true}, {"\r\n\t", true}, {"{}", false}, {"\f", false}, {"x", false}}) {
        test::writeFile(dir / "f", bytes);
        EXPECT_EQ(Installer::isEmptyFile(dir / "f"), empty) << bytes;
    }
}

// Keys are sorted at every nesting level: "a" before "m" before "z" at the top, and "a" before "b"
// inside "z". Indentation is two spaces. Non-ASCII text such as é is written unescaped and "/" is
// not escaped. Empty containers stay on one line, and the text ends with exactly one line feed.
TEST(InstallerEditing, RenderSortsEveryLevelLeavesSlashesAndEndsWithOneLineFeed) {
    json object = {{"z", {{"b", "/usr/bin"}, {"a", json::array()}}}, {"a", "é"}, {"m", json::object()}};
    EXPECT_EQ(Installer::render(object), "{\n"
                                         "  \"a\": \"é\",\n"
                                         "  \"m\": {},\n"
                                         "  \"z\": {\n"
                                         "    \"a\": [],\n"
                                         "    \"b\": \"/usr/bin\"\n"
                                         "  }\n"
                                         "}\n");
    EXPECT_EQ(Installer::render(json::object()), "{}\n");
}

// A NaN or infinity anywhere, even inside an array two levels down, makes render return "{}" with
// no line feed. That is distinguishable from a real empty object, which renders as "{}\n".
TEST(InstallerEditing, RenderOfWhatJSONCannotHoldIsAnEmptyObjectWithoutLineFeed) {
    EXPECT_EQ(Installer::render(json{{"a", std::nan("")}}), "{}");
    EXPECT_EQ(Installer::render(json{{"a", {{"b", {1, std::numeric_limits<double>::infinity()}}}}}), "{}");
}

// For each of four modes the file already exists, so writeJSON must replace the content while
// keeping whatever mode chmod set.
TEST(InstallerEditing, WriteJSONKeepsTheFilesPermissionBits) {
    TempDir dir;
    for (mode_t mode : {0644, 0600, 0640, 0755}) {
        const std::string path = dir / "settings.json";
        test::writeFile(path, "{}");
        ::chmod(path.c_str(), mode);
        Installer::writeJSON(json{{"a", 1}}, path);
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(test::readFile(path), "{\n  \"a\": 1\n}\n");
    }
}

// A file that did not exist before is created with mode 0600, so only the owner can read or write
// it.
TEST(InstallerEditing, WriteJSONToANewFileGivesAPrivateFile) {
    TempDir dir;
    Installer::writeJSON(json{{"a", 1}}, dir / "new.json");
    EXPECT_EQ(modeOf(dir / "new.json"), 0600);
}

// When the parent folder is missing, writeJSON throws std::system_error carrying errno ENOENT. No
// file is left behind; readFile of a missing path is expected to give empty text.
TEST(InstallerEditing, AFailedWriteThrowsTheSystemsErrorAndLeavesNothing) {
    TempDir dir;
    try {
        Installer::writeJSON(json{{"a", 1}}, dir / "no-such-folder/settings.json");
        // Reached only if writeJSON returned without throwing.
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    EXPECT_TRUE(test::readFile(dir / "no-such-folder/settings.json").empty());
}

// stripped removes handlers whose command is the quoted line for the given agent, both from plain
// event lists and from the "hooks" list inside matcher groups. A group emptied by that removal
// goes. An event list that ends up empty goes even if it was empty from the start, and so does an
// empty top-level "hooks". A group whose "hooks" was empty from the start stays. Non-list event
// values, non-object elements, a non-object "hooks" and "hooks" nested under other keys are left
// as they are.
TEST(InstallerEditing, StrippedRemovesOurEntriesAndWhatTheyLeaveEmpty) {
    const json own = {{"command", cmd("claude")}, {"type", "command"}};
    const json ownOtherAgent = {{"command", cmd("gemini")}};
    const json foreign = {{"command", "/usr/bin/guard"}, {"type", "command"}};
    // This command runs the hook inside a longer line, so it must not count as the installer's own
    // entry.
    const json wrapper = {{"command", "notify-then kestro-hook --agent claude --explain"}, {"type", "command"}};
    struct Case {
        const char* name;
        json input;
        json expected;
    };
    const std::vector<Case> cases = {
        {"only ours", {{"hooks", {{"PreToolUse", {own}}, {"Stop", {own}}}}, {"model", "x"}}, {{"model", "x"}}},
        {"another agent's line stays", {{"hooks", {{"E", {ownOtherAgent, own}}}}}, {{"hooks", {{"E", {ownOtherAgent}}}}}},
        {"a wrapper that runs the hook stays", {{"hooks", {{"E", {wrapper, own}}}}}, {{"hooks", {{"E", {wrapper}}}}}},
        {"hooks a text", {{"hooks", "off"}}, {{"hooks", "off"}}},
        {"no hooks", {{"a", 1}}, {{"a", 1}}},
        {"foreign and own handler", {{"hooks", {{"E", {foreign, own}}}}}, {{"hooks", {{"E", {foreign}}}}}},
        {"group with both",
         {{"hooks", {{"E", {{{"matcher", "Bash"}, {"hooks", {own, foreign}}}}}}}},
         {{"hooks", {{"E", {{{"matcher", "Bash"}, {"hooks", {foreign}}}}}}}}},
        {"group with ours only", {{"hooks", {{"E", {{{"matcher", "*"}, {"hooks", {own}}}, foreign}}}}},
         {{"hooks", {{"E", {foreign}}}}}},
        {"group without ours unchanged",
         {{"hooks", {{"E", {{{"matcher", "*"}, {"hooks", {foreign}}, {"x", 1}}}}}}},
         {{"hooks", {{"E", {{{"matcher", "*"}, {"hooks", {foreign}}, {"x", 1}}}}}}}},
        {"empty group kept", {{"hooks", {{"E", {{{"hooks", json::array()}}}}}}},
         {{"hooks", {{"E", {{{"hooks", json::array()}}}}}}}},
        {"empty list goes", {{"hooks", {{"E", json::array()}, {"F", {foreign}}}}}, {{"hooks", {{"F", {foreign}}}}}},
        {"empty hooks goes", {{"hooks", json::object()}, {"a", 1}}, {{"a", 1}}},
        {"values that are not lists stay", {{"hooks", {{"E", 5}, {"F", {own}}}}}, {{"hooks", {{"E", 5}}}}},
        {"other elements stay", {{"hooks", {{"E", {1, "x", nullptr, own}}}}}, {{"hooks", {{"E", {1, "x", nullptr}}}}}},
        {"nested hooks elsewhere untouched", {{"other", {{"hooks", {{"E", {own}}}}}}},
         {{"other", {{"hooks", {{"E", {own}}}}}}}},
    };
    // All cases strip for one agent, so ownOtherAgent shows that the agent word has to match as
    // well as the path.
    for (const auto& c : cases) EXPECT_EQ(Installer::stripped(c.input, Agent::claude), c.expected) << c.name;
}

// On an empty object, this agent gets one list per event, each holding the bare handler directly,
// with no matcher group around it.
TEST(InstallerEditing, MergedForWindsurfOfAnEmptyObject) {
    Installer installer("/h", kHookPath);
    const json handler = {{"command", cmd("windsurf")}, {"show_output", false}};
    EXPECT_EQ(installer.merged(json::object(), Agent::windsurf),
              (json{{"hooks",
                     {{"pre_run_command", {handler}},
                      {"pre_read_code", {handler}},
                      {"pre_write_code", {handler}},
                      {"pre_mcp_tool_use", {handler}}}}}));
}

// A "hooks" value of the wrong type is replaced by an object, and "version": 1 is added. The three
// pre-action events get failClosed true; the prompt and after-edit events do not. 120 is the
// default timeoutSeconds.
TEST(InstallerEditing, MergedForCursorReplacesHooksOfAnotherTypeAndAddsVersionOne) {
    Installer installer("/h", kHookPath);
    json out = installer.merged(json{{"hooks", 3}}, Agent::cursor);
    EXPECT_EQ(out["version"], 1);
    ASSERT_EQ(out["hooks"].size(), 5u);
    const json strict = {{"command", cmd("cursor")}, {"timeout", 120}, {"failClosed", true}};
    const json lenient = {{"command", cmd("cursor")}, {"timeout", 120}};
    EXPECT_EQ(out["hooks"]["beforeShellExecution"], json::array({strict}));
    EXPECT_EQ(out["hooks"]["beforeReadFile"], json::array({strict}));
    EXPECT_EQ(out["hooks"]["beforeMCPExecution"], json::array({strict}));
    EXPECT_EQ(out["hooks"]["beforeSubmitPrompt"], json::array({lenient}));
    EXPECT_EQ(out["hooks"]["afterFileEdit"], json::array({lenient}));
}

// An existing "version" is kept whatever its type: number, text, null or array. Agents other than
// this one get no "version" key at all.
TEST(InstallerEditing, MergedKeepsCursorsVersionOfAnyType) {
    Installer installer("/h", kHookPath);
    for (const json& version : {json(2), json("1.0"), json(nullptr), json::array()})
        EXPECT_EQ(installer.merged(json{{"version", version}}, Agent::cursor)["version"], version);
    EXPECT_FALSE(installer.merged(json::object(), Agent::claude).contains("version"));
}

// The foreign group keeps its place and the installer's group is appended after it, with matcher
// "*" on the tool event. The prompt and session events get a group holding only "hooks".
TEST(InstallerEditing, MergedPutsOurGroupAfterTheGroupsOfOthers) {
    Installer installer("/h", kHookPath);
    const json foreign = {{"matcher", "Bash"}, {"hooks", {{{"type", "command"}, {"command", "/usr/bin/guard"}}}}};
    json out = installer.merged(json{{"hooks", {{"PreToolUse", {foreign}}}}}, Agent::claude);
    const json handler = {{"type", "command"}, {"command", cmd("claude")}, {"timeout", 120}};
    EXPECT_EQ(out["hooks"]["PreToolUse"], (json{foreign, {{"hooks", {handler}}, {"matcher", "*"}}}));
    EXPECT_EQ(out["hooks"]["UserPromptSubmit"], (json{{{"hooks", {handler}}}}));
    EXPECT_EQ(out["hooks"]["SessionStart"], (json{{{"hooks", {handler}}}}));
}

// Two agents use the ".*" matcher on their tool event. Their SessionStart groups carry no matcher
// key.
TEST(InstallerEditing, MatchersPerAgent) {
    Installer installer("/h", kHookPath);
    EXPECT_EQ(installer.merged(json::object(), Agent::codex)["hooks"]["PreToolUse"][0]["matcher"], ".*");
    EXPECT_EQ(installer.merged(json::object(), Agent::gemini)["hooks"]["BeforeTool"][0]["matcher"], ".*");
    EXPECT_FALSE(installer.merged(json::object(), Agent::gemini)["hooks"]["SessionStart"][0].contains("matcher"));
    EXPECT_FALSE(installer.merged(json::object(), Agent::codex)["hooks"]["SessionStart"][0].contains("matcher"));
}

// Merging an already merged object must return it unchanged for every agent, so a repeated install
// adds no duplicate entries. The start object mixes a foreign handler, an own handler for one
// agent and an event value that is not a list. The unrelated "theme" key must survive.
TEST(InstallerEditing, MergedTwiceIsMergedOnceForEveryAgent) {
    Installer installer("/h", kHookPath);
    const json start = {{"hooks", {{"PreToolUse", {{{"command", "/usr/bin/guard"}}, {{"command", cmd("codex")}}}},
                                   {"beforeShellExecution", "x"}}},
                        {"theme", "dark"}};
    for (Agent agent : allCases<Agent>()) {
        json once = installer.merged(start, agent);
        // rawValue puts the agent's name into the failure message.
        EXPECT_EQ(installer.merged(once, agent), once) << rawValue(agent);
        EXPECT_EQ(once["theme"], "dark");
    }
}

// For this agent the hook lives in a script file rather than in the JSON, so merged only makes
// sure the event key exists, holding an empty list.
TEST(InstallerEditing, MergedForClineStoresTheEventListWithoutAnEntry) {
    Installer installer("/h", kHookPath);
    EXPECT_EQ(installer.merged(json::object(), Agent::cline), (json{{"hooks", {{"PreToolUse", json::array()}}}}));
}

// An event that holds an object instead of a list is replaced by a one-element list holding the
// handler; the object's content is not kept.
TEST(InstallerEditing, MergedReplacesAnEventValueThatIsNotAList) {
    Installer installer("/h", kHookPath);
    json out = installer.merged(json{{"hooks", {{"pre_run_command", {{"a", 1}}}}}}, Agent::windsurf);
    EXPECT_EQ(out["hooks"]["pre_run_command"], (json{{{"command", cmd("windsurf")}, {"show_output", false}}}));
}

}  // namespace
}  // namespace brask
