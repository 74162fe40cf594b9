#pragma once
// Shared test helpers: private temporary folders, environment scopes and running the real
// kestro-hook process.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/EventRecord.h"

namespace brask::test {

// A fresh folder below /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or with no value unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
void makeDirs(const std::string& path);

// The text with every occurrence of each mark replaced by its value, mark by mark in the
// order given; a value is never searched for marks again.
std::string replaceMarks(std::string text, const std::vector<std::pair<std::string, std::string>>& marks);

struct ProcessResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1 when the process did not exit normally
    int signal = 0;     // the signal that ended it, if one did
};

// This process's environment as "NAME=value" entries, with the given variables set (an
// empty value removes the variable).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env);

// Runs a program with the given arguments, standard input and extra environment
// variables (an empty value removes the variable). Waits at most timeoutSeconds. A
// non-zero addressSpaceLimit (bytes) is set on the child before it starts the program.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 30,
                         size_t addressSpaceLimit = 0);

// The built kestro-hook and the source tree.
std::string hookPath();
std::string sourceDir();

// A private home for the hook: KESTRO_HOME_OVERRIDE points at a fresh folder and the
// support folder lies below it, as on a user's machine.
// What Claude Code is told about a shell call, and the rule the log names for it.
struct HookAnswer {
    std::string decision;  // empty when the call is allowed without a word
    std::string reason;
    std::string ruleId;
};

struct HookHome {
    TempDir dir;
    std::string home() const { return dir.path(); }
    std::string support() const { return dir.path() + "/Library/Application Support/Kestro"; }
    std::map<std::string, std::string> env() const;
    ProcessResult run(const std::vector<std::string>& args, const std::string& input,
                      std::map<std::string, std::string> extraEnv = {}) const;
    // The lines of every day file of the event log.
    std::vector<std::string> logLines() const;
    // The last logged record; a failed expectation (and an empty record) when there is none
    // or it does not decode.
    EventRecord lastRecord() const;
    // Runs a Claude Code Bash call of `command` in `cwd`; expects a clean exit and one new
    // log line.
    HookAnswer answerBash(const std::string& command, const std::string& cwd) const;
};

}  // namespace brask::test
