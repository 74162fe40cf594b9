// Reading tool calls: the lenient value readers, command lines, patches and the tool tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hook/Adapters.h"
#include "hook/AdaptersTestSupport.h"

namespace brask {
namespace {

// str reads any scalar as text and refuses containers. An unsigned integer keeps every digit even
// at the 64-bit maximum. A float with no fractional part prints like an integer, so "30.0" and
// "3e1" both give "30", while "1.5" keeps its fraction. Booleans become "1" and "0". Null, arrays
// and objects give nullopt, which is distinct from the empty string an empty text yields.
TEST(AdaptersTool, StrReadsTextsNumbersAndBooleans) {
    EXPECT_EQ(Adapters::str(json("")), "");
    EXPECT_EQ(Adapters::str(json("a/b ü")), "a/b ü");
    EXPECT_EQ(Adapters::str(json(42)), "42");
    EXPECT_EQ(Adapters::str(json(-7)), "-7");
    EXPECT_EQ(Adapters::str(json(18446744073709551615ULL)), "18446744073709551615");
    EXPECT_EQ(Adapters::str(json::parse("30.0")), "30");
    EXPECT_EQ(Adapters::str(json::parse("3e1")), "30");
    EXPECT_EQ(Adapters::str(json::parse("1.5")), "1.5");
    EXPECT_EQ(Adapters::str(json(true)), "1");
    EXPECT_EQ(Adapters::str(json(false)), "0");
    EXPECT_EQ(Adapters::str(json()), std::nullopt);
    EXPECT_EQ(Adapters::str(json::array({"a"})), std::nullopt);
    EXPECT_EQ(Adapters::str(json::object()), std::nullopt);
}

// commandString takes a text unchanged or rebuilds one from an argument list. A list whose program
// is a shell run with a -c style flag (bash -lc, /bin/zsh -c, even "/bin/sh/") yields the script,
// with later words appended. Any other program, a missing script or a shell such as fish is joined
// back as it stands. Words with blanks or shell characters are single-quoted, an embedded quote
// becomes '\'' and an empty word becomes '', but a lone newline stays bare.
TEST(AdaptersTool, CommandString) {
    struct Case {
        std::string value;
        std::optional<std::string> command;
    };
    const std::vector<Case> cases = {
        {R"("rm -rf build")", "rm -rf build"},
        {R"("")", ""},
        {R"(["bash","-lc","rm -rf build"])", "rm -rf build"},
        {R"(["/bin/zsh","-c","ls","-la"])", "ls -la"},
        {R"(["/bin/sh/","-c","ls"])", "ls"},
        {R"(["sh","-x","y"])", "sh -x y"},
        {R"(["bash","-c"])", "bash -c"},
        {R"(["fish","-c","ls"])", "fish -c ls"},
        {R"(["echo","a b","it's"])", R"(echo 'a b' 'it'\''s')"},
        {R"(["echo",""])", "echo ''"},
        {R"(["printf","a\nb"])", "printf a\nb"},
        {R"j(["echo","$HOME","*.c","x|y","(z)","a;b","a&b","<in",">out","`id`","back\\slash","q\"uote","t\tab","what?"])j",
         R"(echo '$HOME' '*.c' 'x|y' '(z)' 'a;b' 'a&b' '<in' '>out' '`id`' 'back\slash' 'q"uote' 't	ab' 'what?')"},
        {R"(["rm",{"x":1},"-rf",42,null,["y"],true])", "rm -rf 42 1"},
        {R"(["bash","-lc",{"x":1},"ls"])", "ls"},
        {R"([])", ""},
        {R"([null,{}])", ""},
        {R"(42)", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({"command":"ls"})", std::nullopt},
    };
    // Objects, null and lists are dropped from a list before the shell test, which is why
    // ["bash","-lc",{"x":1},"ls"] still yields "ls". Numbers and booleans go through str, so 42
    // and true become "42" and "1". An empty list gives "", but a number, null or object as the
    // whole value gives nullopt.
    for (const auto& c : cases) EXPECT_EQ(Adapters::commandString(json::parse(c.value)), c.command) << c.value;
}

// patchPaths gathers file names from both patch styles in first-seen order and lists each once:
// the second Update of src/a.txt adds nothing. After the colon of an envelope marker (Update, Add,
// Delete, Move to), blanks and tabs are trimmed, so " \tnew.txt " gives "new.txt".
TEST(AdaptersTool, PatchPaths) {
    using Paths = std::vector<std::string>;
    EXPECT_EQ(Adapters::patchPaths("*** Begin Patch\n*** Update File: src/a.txt\n@@\n-x\n+y\n"
                                   "*** Move to: src/b.txt\n*** Add File:  \tnew.txt \n*** Delete File: old.txt\n"
                                   "*** Update File: src/a.txt\n*** End Patch\n"),
              (Paths{"src/a.txt", "src/b.txt", "new.txt", "old.txt"}));
    EXPECT_EQ(Adapters::patchPaths("diff --git a/x.c b/x.c\n--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b\n"), (Paths{"x.c"}));
    // In unified diffs only the first one-letter prefix is removed, so "a/b/c" gives "b/c".
    // /dev/null on either side is skipped, so a created or deleted file is still named once, as is
    // x.c named by both --- and +++.
    EXPECT_EQ(Adapters::patchPaths("--- /dev/null\n+++ b/new.c\n"), (Paths{"new.c"}));
    EXPECT_EQ(Adapters::patchPaths("--- a/gone.c\n+++ /dev/null\n"), (Paths{"gone.c"}));
    // A marker with nothing after it still yields the empty path, and the two empty names here
    // collapse into one entry.
    EXPECT_EQ(Adapters::patchPaths("--- a/b/c\n+++ b/a/c\n+++  \n*** Add File: \n"), (Paths{"b/c", "a/c", ""}));
    // Markers must match exactly, so none of these lines count: "+++x" lacks the blank, a bare
    // "---" has no name, and "***  Add File:" has a doubled blank.
    EXPECT_EQ(Adapters::patchPaths("+++x\n---\n***  Add File: y\n\n\n"), Paths{});
    EXPECT_EQ(Adapters::patchPaths(""), Paths{});
}

// One table row: the tool name, its arguments as JSON text, and a JSON object of the fields
// applyTool should set.
struct ToolRow {
    std::string tool;
    std::string input;
    std::string expected;  // fields beyond the starting event's
};

// A call before a tool in /repo, as the parser leaves it for the tool call (Claude Code's
// unless another agent is named).
void runTools(const std::vector<ToolRow>& rows, Agent agent = Agent::claude) {
    // These are the fields a fresh event shows before applyTool runs. expectedEvent adds empty
    // paths and unsafeReasons and then overlays the row, so any field a row omits must come out
    // untouched.
    const json base = {{"agent", rawValue(agent)}, {"hookEvent", "PreToolUse"}, {"phase", "preAction"},
                       {"cwd", "/repo"},           {"project", "/repo"},       {"kind", "other"}};
    for (const auto& row : rows) {
        // Each row gets a new event, so no field leaks from one row into the next. The tool
        // argument starts empty and the expected JSON takes the row's name, so applyTool must
        // record the name as given, case and all.
        ActionEvent event(agent, "PreToolUse", Phase::preAction, "", ActionKind::other, "/repo", "/repo");
        Adapters::applyTool(event, row.tool, json::parse(row.input));
        json expected = test::expectedEvent(base, row.expected);
        expected["tool"] = row.tool;
        test::expectEvent(event, expected, std::string(rawValue(agent)) + " " + row.tool + " " + row.input);
    }
}

// Shell tools match without regard to case ("BASH") and take the command from command, cmd or
// commandLine. A working directory is resolved against /repo: "sub" gives /repo/sub, "../other"
// becomes /other, and an absolute one stands. A number is read as text, so 5 gives /repo/5, and an
// empty one leaves cwd alone. A file_path on a shell call adds no path.
TEST(AdaptersTool, ShellTools) {
    runTools({
        {"Bash", R"({"command":"git status","description":"d"})", R"({"kind":"shell","command":"git status"})"},
        {"BASH", R"({"command":"ls"})", R"({"kind":"shell","command":"ls"})"},
        {"exec_command", R"({"cmd":["bash","-lc","make"],"workdir":"sub"})",
         R"({"kind":"shell","command":"make","cwd":"/repo/sub"})"},
        {"local_shell", R"({"commandLine":"ls","cwd":"/abs"})", R"({"kind":"shell","command":"ls","cwd":"/abs"})"},
        {"container.exec", R"({"command":["ls","-la"]})", R"({"kind":"shell","command":"ls -la"})"},
        {"run_shell_command", R"({"command":"ls","dir_path":"../other"})",
         R"({"kind":"shell","command":"ls","cwd":"/other"})"},
        {"execute_command", R"({"command":"ls","requires_approval":"false"})", R"({"kind":"shell","command":"ls"})"},
        {"run_terminal_cmd", R"({"command":"ls","is_background":false})", R"({"kind":"shell","command":"ls"})"},
        {"terminal", R"({})", R"({"kind":"shell"})"},
        {"unified_exec", R"({"command":["zsh","-lc","echo hi"]})", R"({"kind":"shell","command":"echo hi"})"},
        {"shell_command", R"({"command":"pwd","workdir":""})", R"({"kind":"shell","command":"pwd"})"},
        {"shell", R"({"command":"ls","workdir":5})", R"({"kind":"shell","command":"ls","cwd":"/repo/5"})"},
        // The first present key decides, even when its value gives nothing.
        {"Bash", R"({"command":null,"cmd":"rm -rf /"})", R"({"kind":"shell"})"},
        {"Bash", R"({"command":42})", R"({"kind":"shell"})"},
        {"Bash", R"({"command":"ls","workdir":null,"cwd":"/elsewhere"})", R"({"kind":"shell","command":"ls"})"},
        {"Bash", R"({"command":"cat x","file_path":"/etc/passwd"})", R"({"kind":"shell","command":"cat x"})"},
    });
}

// apply_patch in any case is a write. Its content is the patch text from input or patch, and its
// paths come from patchPaths. Given a command list instead, the content is that list rebuilt by
// commandString; the line then starts with "apply_patch", so no marker is found and paths stay
// empty. A number is read through str, and with no patch the content is still set to "".
TEST(AdaptersTool, PatchTool) {
    runTools({
        {"apply_patch", R"({"input":"*** Update File: a.txt\n*** Move to: b.txt\n"})",
         R"({"kind":"write","paths":["a.txt","b.txt"],"content":"*** Update File: a.txt\n*** Move to: b.txt\n"})"},
        {"Apply_Patch", R"({"patch":"+++ b/x.c\n"})", R"({"kind":"write","paths":["x.c"],"content":"+++ b/x.c\n"})"},
        {"apply_patch", R"({"command":["apply_patch","*** Add File: n.txt"]})",
         R"({"kind":"write","paths":[],"content":"apply_patch '*** Add File: n.txt'"})"},
        {"apply_patch", R"({"input":7})", R"({"kind":"write","content":"7"})"},
        {"apply_patch", R"({})", R"({"kind":"write","content":""})"},
    });
}

TEST(AdaptersTool, ReadAndOtherTools) {
    runTools({
        {"Read", R"({"file_path":"/repo/.env","offset":1})", R"({"kind":"read","paths":["/repo/.env"]})"},
        {"read_many_files", R"({"paths":["a","",3,null,{"x":1}],"file_paths":"b","files":["c"]})",
         R"({"kind":"read","paths":["a","","3","c"]})"},
        {"view", R"({"path":"","file":"f","filename":"g","source":"s","destination":"d"})",
         R"({"kind":"read","paths":["f","g","s","d"]})"},
        {"cat", R"({"file_path":"a","path":"b","absolute_path":"c","notebook_path":"d","filePath":"e",
                    "target_file":"f","dir_path":"g","directory":"h"})",
         R"({"kind":"read","paths":["a","b","c","d","e","f","g","h"]})"},
        {"NotebookRead", R"({"notebook_path":"n.ipynb"})", R"({"kind":"read","paths":["n.ipynb"]})"},
        {"TodoWrite", R"({"todos":[],"path":"p"})", R"({"kind":"other","paths":["p"]})"},
        {"Task", R"({"prompt":"x"})", R"({"kind":"other"})"},
    });
}

// Write tools take the new text as content. MultiEdit joins each edit's new_string by newline and
// skips edits that have none, but a non-object entry in the list leaves the content empty. With
// several content keys, all are joined by newline in a fixed order (content, new_string,
// new_source, diff, new_str), so the empty content gives the leading blank line. A write with no
// content key gets "".
TEST(AdaptersTool, WriteTools) {
    runTools({
        {"Write", R"({"file_path":"/repo/a.sh","content":"#!/bin/sh\nrm -rf /"})",
         R"({"kind":"write","paths":["/repo/a.sh"],"content":"#!/bin/sh\nrm -rf /"})"},
        {"Edit", R"({"file_path":"a","old_string":"x","new_string":"y"})",
         R"({"kind":"write","paths":["a"],"content":"y"})"},
        {"MultiEdit", R"({"file_path":"a","edits":[{"old_string":"1","new_string":"one"},{"old_string":"2"},
                          {"new_string":"two"}]})",
         R"({"kind":"write","paths":["a"],"content":"one\ntwo"})"},
        {"MultiEdit", R"({"file_path":"a","edits":[{"new_string":"one"},"two"]})",
         R"({"kind":"write","paths":["a"],"content":""})"},
        {"NotebookEdit", R"j({"notebook_path":"n.ipynb","new_source":"print(1)"})j",
         R"j({"kind":"write","paths":["n.ipynb"],"content":"print(1)"})j"},
        {"str_replace_editor", R"({"path":"a","new_str":"b","content":"","diff":"d","new_string":"n","new_source":"s"})",
         R"({"kind":"write","paths":["a"],"content":"\nn\ns\nd\nb"})"},
        {"write_file", R"({"file_path":"a"})", R"({"kind":"write","paths":["a"],"content":""})"},
        {"replace_in_file", R"({"path":"a","diff":"<<<<<<< SEARCH"})",
         R"({"kind":"write","paths":["a"],"content":"<<<<<<< SEARCH"})"},
        {"delete_file", R"({"target_file":"a"})", R"({"kind":"write","paths":["a"],"content":""})"},
        {"edit_file", R"({})", R"({"kind":"write","content":""})"},
        {"write_to_file", R"({"path":"x","content":"c"})", R"({"kind":"write","paths":["x"],"content":"c"})"},
        {"create_file", R"({"path":"x"})", R"({"kind":"write","paths":["x"],"content":""})"},
        {"replace", R"({"file_path":"x","new_string":"z"})", R"({"kind":"write","paths":["x"],"content":"z"})"},
        {"search_replace", R"({"file_path":"x","new_string":"z"})", R"({"kind":"write","paths":["x"],"content":"z"})"},
    });
}

// Glob patterns and file_search queries become globs. Grep-like pattern, regex and query become
// searchPattern, with glob, include or file_pattern as globs and path or dir_path as paths. An
// empty glob adds nothing. Every search row expects a globs list, empty when none was given, and
// list_dir's relative_workspace_path is not read.
TEST(AdaptersTool, SearchTools) {
    runTools({
        {"Glob", R"({"pattern":"**/*.env","path":"/repo"})",
         R"({"kind":"search","paths":["/repo"],"globs":["**/*.env"]})"},
        {"GLOB", R"({"pattern":"**/*.env"})", R"({"kind":"search","globs":["**/*.env"]})"},
        {"file_search", R"({"query":"id_rsa","glob":""})", R"({"kind":"search","globs":["id_rsa"]})"},
        {"Grep", R"({"pattern":"TOKEN","glob":"*.py","path":"src"})",
         R"({"kind":"search","paths":["src"],"searchPattern":"TOKEN","globs":["*.py"]})"},
        {"grep", R"({"pattern":"TOKEN","glob":""})", R"({"kind":"search","searchPattern":"TOKEN","globs":[]})"},
        {"search_file_content", R"({"pattern":"key","include":"*.js","dir_path":"/repo"})",
         R"({"kind":"search","paths":["/repo"],"searchPattern":"key","globs":["*.js"]})"},
        {"search_files", R"({"path":".","regex":"secret","file_pattern":"*.ts"})",
         R"({"kind":"search","paths":["."],"searchPattern":"secret","globs":["*.ts"]})"},
        {"codebase_search", R"({"query":"where is auth"})",
         R"({"kind":"search","searchPattern":"where is auth","globs":[]})"},
        {"LS", R"({"path":"/repo"})", R"({"kind":"search","paths":["/repo"],"globs":[]})"},
        {"list_directory", R"({"dir_path":"/repo"})", R"({"kind":"search","paths":["/repo"],"globs":[]})"},
        {"list_files", R"({"path":"/repo","recursive":"true"})", R"({"kind":"search","paths":["/repo"],"globs":[]})"},
        {"list_dir", R"({"relative_workspace_path":"."})", R"({"kind":"search","globs":[]})"},
    });
}

// Web tools put the first usable value of url, query or prompt into url, even a search query or a
// sentence. search_term is not read, so that row has no url. Unlike the shell keys, a null url
// falls through to query, while an empty query is kept as an empty url.
TEST(AdaptersTool, WebTools) {
    runTools({
        {"WebFetch", R"({"url":"https://example.com/","prompt":"summarise"})",
         R"({"kind":"web","url":"https://example.com/"})"},
        {"WebSearch", R"({"query":"kestro"})", R"({"kind":"web","url":"kestro"})"},
        {"web_fetch", R"({"prompt":"get https://x.test"})", R"({"kind":"web","url":"get https://x.test"})"},
        {"google_web_search", R"({"query":""})", R"({"kind":"web","url":""})"},
        {"web_search", R"({"search_term":"x"})", R"({"kind":"web"})"},
        {"browser_action", R"({"action":"launch","url":"http://localhost:3000"})",
         R"({"kind":"web","url":"http://localhost:3000"})"},
        {"fetch", R"({"url":null,"query":"q"})", R"({"kind":"web","url":"q"})"},
    });
}

// For mcp__server__tool names, with the prefix in any case, the part after the first separator is
// the server, whatever follows. "mcp__files" gets no server. Under the default agent a server_name
// in the input wins even when empty, and that is all a single-underscore name has. Paths come from
// an arguments object, reading keys such as FilePath and PATH in any case, keeping empty texts and
// skipping objects. An arguments text does not count. create_issue sets mcpWrites.
TEST(AdaptersTool, MCPTools) {
    runTools({
        {"mcp__github__create_issue", R"({"title":"t"})", R"({"kind":"mcp","mcpServer":"github","mcpWrites":true})"},
        {"mcp__files", R"({})", R"({"kind":"mcp"})"},
        {"mcp__Files__Read__Deep", R"({})", R"({"kind":"mcp","mcpServer":"Files"})"},
        {"MCP__fs__read", R"({"server_name":""})", R"({"kind":"mcp","mcpServer":""})"},
        {"mcp_fs_read", R"({"server_name":"fs"})", R"({"kind":"mcp","mcpServer":"fs"})"},
        {"use_mcp_tool", R"({"server_name":"fs","tool_name":"read","arguments":{"FilePath":"/a","limit":10,
                             "file":{"x":1}}})",
         R"({"kind":"mcp","mcpServer":"fs","paths":["/a"]})"},
        {"access_mcp_resource", R"({"server_name":"db","uri":"db://x"})", R"({"kind":"mcp","mcpServer":"db"})"},
        // Without an "arguments" object the input is searched itself, so its path keys count twice.
        {"mcp__fs__read", R"({"file_path":"/a","note":"n"})",
         R"({"kind":"mcp","mcpServer":"fs","paths":["/a","/a"]})"},
        {"mcp__fs__read", R"({"arguments":"{}","paths":["p"],"PATH":""})",
         R"({"kind":"mcp","mcpServer":"fs","paths":["p",""]})"},
    });
}

// Under Agent::cline, run_commands joins its commands by newline. Texts stay as given, lists go
// through commandString, objects are read by command or cmd, and numbers through str; anything
// else drops out. A commands text stands alone with cwd resolved against /repo, and with no list
// it falls back to command. read_files takes files entries or file_paths, as a list or text.
// fetch_web_content joins prompt and each url by blanks. Server-named tools split at "__" and
// ignore server_name; a name with an empty half is kind other.
TEST(AdaptersTool, ClineSDKTools) {
    runTools({
        {"run_commands", R"({"commands":["npm ci","npm run build"]})",
         R"({"kind":"shell","command":"npm ci\nnpm run build"})"},
        {"run_commands", R"({"commands":["git status",["ls","-la"],{"x":1},7]})",
         R"({"kind":"shell","command":"git status\nls -la\n7"})"},
        {"run_commands", R"({"commands":"make test","cwd":"sub"})",
         R"({"kind":"shell","command":"make test","cwd":"/repo/sub"})"},
        {"run_commands", R"({"commands":[]})", R"({"kind":"shell","command":""})"},
        {"run_commands", R"({"command":"ls"})", R"({"kind":"shell","command":"ls"})"},
        // An entry that leaves a quote or a line continuation open runs into the next one
        // when joined: the call is not fully checkable. The last entry has nothing after it.
        {"run_commands", R"({"commands":["echo 'a","ls"]})", R"({"kind":"shell","command":"echo 'a\nls","unfinished":true})"},
        {"run_commands", R"({"commands":["echo a\\","ls"]})", R"({"kind":"shell","command":"echo a\\\nls","unfinished":true})"},
        {"run_commands", R"({"commands":["cat <<EOF","ls"]})", R"({"kind":"shell","command":"cat <<EOF\nls","unfinished":true})"},
        {"run_commands", R"({"commands":["echo $(date","ls"]})", R"({"kind":"shell","command":"echo $(date\nls","unfinished":true})"},
        {"run_commands", R"({"commands":["ls","echo 'a"]})", R"({"kind":"shell","command":"ls\necho 'a"})"},
        {"run_commands", R"({"commands":["cat <<EOF\nx\nEOF","make |","ls # c","ls"]})",
         R"({"kind":"shell","command":"cat <<EOF\nx\nEOF\nmake |\nls # c\nls"})"},
        {"run_commands", R"({"commands":[{"command":"ls"},{"cmd":["rm","-r","a b"]},{"x":1}]})",
         R"({"kind":"shell","command":"ls\nrm -r 'a b'"})"},
        {"read_files", R"({"files":[{"path":"/repo/a.c","start_line":1,"end_line":9},{"path":"b.c"},"c.c",{"x":1}]})",
         R"({"kind":"read","paths":["/repo/a.c","b.c","c.c"]})"},
        {"read_files", R"({"file_paths":["/repo/a.c","b.c"]})", R"({"kind":"read","paths":["/repo/a.c","b.c"]})"},
        {"read_files", R"({"file_paths":"/repo/.env"})", R"({"kind":"read","paths":["/repo/.env"]})"},
        {"read_files", R"({"files":[{"filePath":"a"},{"absolute_path":"/b"}]})", R"({"kind":"read","paths":["a","/b"]})"},
        {"read_files", R"({"files":{"path":"a"}})", R"({"kind":"read","paths":["a"]})"},
        {"editor", R"({"path":"src/a.c","old_text":"int a;","new_text":"int b;"})",
         R"({"kind":"write","paths":["src/a.c"],"content":"int b;"})"},
        {"editor", R"({"path":"src/a.c"})", R"({"kind":"write","paths":["src/a.c"],"content":""})"},
        {"search_codebase", R"({"pattern":"TOKEN","path":"src"})",
         R"({"kind":"search","paths":["src"],"searchPattern":"TOKEN","globs":[]})"},
        {"fetch_web_content", R"({"requests":[{"url":"https://a.test/x","prompt":"p"},{"url":"http://b.test/"},"c"]})",
         R"({"kind":"web","url":"https://a.test/x http://b.test/ c"})"},
        {"fetch_web_content", R"({"requests":[]})", R"({"kind":"web"})"},
        {"fetch_web_content", R"({"prompt":"p","requests":[{"url":"http://b.test/"}]})",
         R"({"kind":"web","url":"p http://b.test/"})"},
        {"fetch_web_content", R"({"url":"https://a.test/"})", R"({"kind":"web","url":"https://a.test/"})"},
        {"apply_patch", R"({"input":"*** Add File: n.txt\n+x\n"})",
         R"({"kind":"write","paths":["n.txt"],"content":"*** Add File: n.txt\n+x\n"})"},
        // MCP tools are named by their server and the tool's own name.
        {"github__create_issue", R"({"title":"t","server_name":"other"})",
         R"({"kind":"mcp","mcpServer":"github","mcpWrites":true})"},
        {"fs__read_file", R"({"path":"/repo/.env"})",
         R"({"kind":"mcp","mcpServer":"fs","paths":["/repo/.env","/repo/.env"]})"},
        {"mcp__fs__read", R"({})", R"({"kind":"mcp","mcpServer":"fs"})"},
        {"__x", R"({})", R"({"kind":"other"})"},
        {"x__", R"({})", R"({"kind":"other"})"},
    }, Agent::cline);
}

// Under Agent::gemini, grep_search reads include_pattern as its glob. read_many_files turns
// include, as a list or text, into globs and drops empty entries, keeps paths as paths and ignores
// exclude. A single-underscore mcp_ name is an MCP tool that can set mcpWrites, but without
// server_name it has no server.
TEST(AdaptersTool, GeminiCLITools) {
    runTools({
        {"grep_search", R"({"pattern":"sk_live_[A-Za-z0-9]+","dir_path":".","include_pattern":"*.env*"})",
         R"({"kind":"search","paths":["."],"searchPattern":"sk_live_[A-Za-z0-9]+","globs":["*.env*"]})"},
        {"grep_search", R"({"pattern":"x"})", R"({"kind":"search","searchPattern":"x","globs":[]})"},
        {"read_many_files", R"({"include":[".env","config/*.json",""],"exclude":["node_modules/**"]})",
         R"({"kind":"read","globs":[".env","config/*.json"]})"},
        {"read_many_files", R"({"include":"*.pem","paths":["a"]})", R"({"kind":"read","paths":["a"],"globs":["*.pem"]})"},
        {"read_many_files", R"({"paths":["a"],"exclude":["b"]})", R"({"kind":"read","paths":["a"]})"},
        {"mcp_github_create_issue", R"({"title":"t"})", R"({"kind":"mcp","mcpWrites":true})"},
    }, Agent::gemini);
}

// Under Agent::cursor, Shell reads working_directory, and an empty cwd or working_directory is
// passed over, so "cwd":"" does not hide the later key. Delete is a write with empty content. An
// "MCP:" name is an MCP tool with no server, and its file_path counts twice.
TEST(AdaptersTool, CursorTools) {
    runTools({
        {"Shell", R"({"command":"git push --force origin main","working_directory":"/w/app"})",
         R"({"kind":"shell","command":"git push --force origin main","cwd":"/w/app"})"},
        {"Shell", R"({"command":"ls","working_directory":""})", R"({"kind":"shell","command":"ls"})"},
        {"Shell", R"({"command":"ls","cwd":"","working_directory":"/w/app"})",
         R"({"kind":"shell","command":"ls","cwd":"/w/app"})"},
        {"Read", R"({"file_path":"/repo/.env"})", R"({"kind":"read","paths":["/repo/.env"]})"},
        {"Write", R"({"file_path":"a.txt","content":"x"})", R"({"kind":"write","paths":["a.txt"],"content":"x"})"},
        {"Grep", R"({"pattern":"TOKEN","path":"src"})",
         R"({"kind":"search","paths":["src"],"searchPattern":"TOKEN","globs":[]})"},
        {"Delete", R"({"file_path":"/repo/.env"})", R"({"kind":"write","paths":["/repo/.env"],"content":""})"},
        {"MCP:read_notes", R"({"file_path":"/repo/n.md"})",
         R"({"kind":"mcp","paths":["/repo/n.md","/repo/n.md"]})"},
    }, Agent::cursor);
}

// The other inputs Cline's parsers take: a program with its argument list (run without a
// shell), and a list or a text in place of the whole input.
TEST(AdaptersTool, ClineInputShapes) {
    // Under Agent::cline, a command object with an args list runs without a shell. Each arg is
    // quoted as commandString quotes words and follows the program, and /bin/bash with -c unwraps
    // to its script. An args text is ignored, so the command is read as shell text. A list or text
    // given as the whole input is read as the commands, files or patch. search_codebase joins
    // non-empty queries with "|" after any pattern, and publish_artifacts lists the source and
    // destination from paths before its files.
    runTools({
        {"run_commands", R"({"commands":[{"command":"rm","args":["-rf","a b","$HOME"]}]})",
         R"({"kind":"shell","command":"rm -rf 'a b' '$HOME'"})"},
        {"run_commands", R"({"commands":{"command":"rm","args":["-rf","x"]}})", R"({"kind":"shell","command":"rm -rf x"})"},
        {"run_commands", R"({"command":"rm","args":["-rf","x"],"cwd":"sub"})",
         R"({"kind":"shell","command":"rm -rf x","cwd":"/repo/sub"})"},
        {"run_commands", R"({"command":"/bin/bash","args":["-c","rm -rf x"]})", R"({"kind":"shell","command":"rm -rf x"})"},
        // Present but empty or null, the list still means no shell: the text is one word.
        {"run_commands", R"({"command":"rm -rf x","args":[]})", R"({"kind":"shell","command":"'rm -rf x'"})"},
        {"run_commands", R"({"commands":[{"command":"rm -rf x","args":null}]})",
         R"({"kind":"shell","command":"'rm -rf x'"})"},
        {"run_commands", R"({"command":"rm -rf x","args":"-v"})", R"({"kind":"shell","command":"rm -rf x"})"},
        {"run_commands", R"(["ls",{"command":"rm","args":["x"]}])", R"({"kind":"shell","command":"ls\nrm x"})"},
        {"run_commands", R"("make test")", R"({"kind":"shell","command":"make test"})"},
        {"read_files", R"(["a.c",{"file_path":"/b"}])", R"({"kind":"read","paths":["a.c","/b"]})"},
        {"read_files", R"("a.c")", R"({"kind":"read","paths":["a.c"]})"},
        {"apply_patch", R"("*** Add File: n.txt\n+x\n")",
         R"({"kind":"write","paths":["n.txt"],"content":"*** Add File: n.txt\n+x\n"})"},
        {"search_codebase", R"(["TOKEN","","x"])", R"({"kind":"search","searchPattern":"TOKEN|x","globs":[]})"},
        {"search_codebase", R"({"queries":"TOKEN","pattern":"p"})",
         R"({"kind":"search","searchPattern":"p|TOKEN","globs":[]})"},
        // A list or text no tool takes counts as an empty input.
        {"editor", R"(["a.c"])", R"({"kind":"write","content":""})"},
        {"publish_artifacts", R"({"files":[{"path":"a"},"b"],"paths":[{"source":"c","destination":"d"}]})",
         R"({"kind":"read","paths":["c","d","a","b"]})"},
    }, Agent::cline);
}

// A resource read from an MCP server names the file a file: URI names.
TEST(AdaptersTool, MCPResourceURIs) {
    // Under Agent::gemini, read_mcp_resource turns a file: URI into a path. The scheme in any case
    // and a localhost host are dropped, and %20 becomes a blank, while a cut "%2" and "%00" stay
    // as written. A URI with a query or fragment yields both the stripped path and the raw text.
    // Other schemes give no path.
    runTools({
        {"read_mcp_resource", R"({"uri":"file:///home/u/.ssh/id_rsa"})",
         R"({"kind":"mcp","paths":["/home/u/.ssh/id_rsa"]})"},
        {"read_mcp_resource", R"({"uri":"FILE://localhost/a%20b/c%2"})", R"({"kind":"mcp","paths":["/a b/c%2"]})"},
        {"read_mcp_resource", R"({"uri":"file:~/.env?x#y"})", R"({"kind":"mcp","paths":["~/.env","~/.env?x#y"]})"},
        {"read_mcp_resource", R"({"uri":"file:///a%00b"})", R"({"kind":"mcp","paths":["/a%00b"]})"},
        {"read_mcp_resource", R"({"uri":"docs://guide"})", R"({"kind":"mcp"})"},
    }, Agent::gemini);
    // Under the default agent only access_mcp_resource reads the URI, and its server_name gives
    // the server.
    runTools({
        {"access_mcp_resource", R"({"server_name":"fs","uri":"file:///w/.env"})",
         R"({"kind":"mcp","mcpServer":"fs","paths":["/w/.env"]})"},
        // Gemini's own tool is another agent's unknown one.
        {"read_mcp_resource", R"({"uri":"file:///w/.env"})", R"({"kind":"other"})"},
    });
}

// An MCP tool's own name, without its server's, says whether it changes files.
TEST(AdaptersTool, MCPToolsThatWrite) {
    // Only the tool's own part of the name counts. A server called writer or write does not make a
    // read into a write, while moveFile, delete-file, write_file and create_directory do.
    runTools({
        {"mcp__fs__write_file", R"({"path":"a"})", R"({"kind":"mcp","mcpServer":"fs","mcpWrites":true,"paths":["a","a"]})"},
        {"mcp__writer__read_file", R"({})", R"({"kind":"mcp","mcpServer":"writer"})"},
        {"mcp__fs__moveFile", R"({})", R"({"kind":"mcp","mcpServer":"fs","mcpWrites":true})"},
        {"use_mcp_tool", R"({"server_name":"fs","tool_name":"delete-file"})",
         R"({"kind":"mcp","mcpServer":"fs","mcpWrites":true})"},
        {"use_mcp_tool", R"({"server_name":"write","tool_name":"list_dir"})", R"({"kind":"mcp","mcpServer":"write"})"},
    });
    runTools({
        {"editor__get_settings", R"({})", R"({"kind":"mcp","mcpServer":"editor"})"},
        {"fs__create_directory", R"({})", R"({"kind":"mcp","mcpServer":"fs","mcpWrites":true})"},
    }, Agent::cline);
    // On bare names, write, edit, append, remove and rename words count in snake, camel, hyphen or
    // upper case, as does mkdir. "rewrite", "settings" and the empty name do not.
    for (const auto& [name, writes] : std::vector<std::pair<std::string, bool>>{
             {"write_file", true}, {"WriteFile", true}, {"edit_block", true}, {"str_replace_editor", true},
             {"appendText", true}, {"removes", true}, {"RENAME", true}, {"mkdir", true}, {"read_text_file", false},
             {"get_file_info", false}, {"list_allowed_directories", false}, {"settings", false}, {"rewrite", false},
             {"", false}, {"search_files", false}, {"directory_tree", false}})
        EXPECT_EQ(Adapters::detail::mcpNameWrites(name), writes) << name;
}

// The names one agent uses mean what they meant before to every other agent.
TEST(AdaptersTool, OneAgentsToolNamesLeaveTheOthersAlone) {
    // Under the default agent the other agents' names get only generic handling. run_commands,
    // editor and fetch_web_content stay kind other, though a path inside files or a path key is
    // still collected. "__" and "MCP:" names are not MCP tools. read_many_files stays a read but
    // gets no globs from include, and shell ignores working_directory.
    runTools({
        {"run_commands", R"({"commands":["ls"]})", R"({"kind":"other"})"},
        {"read_files", R"({"files":[{"path":"a"}],"file_paths":"b"})", R"({"kind":"other","paths":["a"]})"},
        {"editor", R"({"path":"a","new_text":"b"})", R"({"kind":"other","paths":["a"]})"},
        {"fetch_web_content", R"({"requests":[{"url":"https://a.test/"}]})", R"({"kind":"other"})"},
        {"github__create_issue", R"({})", R"({"kind":"other"})"},
        {"grep_search", R"({"pattern":"x"})", R"({"kind":"other"})"},
        {"read_many_files", R"({"include":[".env"]})", R"({"kind":"read"})"},
        {"shell", R"({"command":"ls","working_directory":"/w"})", R"({"kind":"shell","command":"ls"})"},
        {"Delete", R"({"file_path":"a"})", R"({"kind":"other","paths":["a"]})"},
        {"MCP:read", R"({})", R"({"kind":"other"})"},
    });
}

}  // namespace
}  // namespace brask
