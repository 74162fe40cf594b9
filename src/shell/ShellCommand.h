#pragma once
// One simple command of a shell line, after wrappers (sudo, env, nohup, xargs, ...) and the
// leading NAME=value words were peeled off.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask {

// What stands in a command run by xargs where xargs puts each item it reads («xargs -I{}»):
// the command's text is not known before it runs.
inline constexpr std::string_view xargsItem = "$(xargs)";

// An unquoted expansion in a word of argv: the shell splits what it gives into fields at
// blanks, tabs and line feeds.
struct SplitPoint {
    uint32_t word = 0;    // index of the word in argv
    uint32_t offset = 0;  // byte offset of its "$" or backquote in that word

    bool operator==(const SplitPoint&) const = default;
};

// A place in a pipeline: the pipeline's number and the stage's position in it.
struct PipeStage {
    int64_t pipeline = 0;
    int64_t position = 0;

    auto operator<=>(const PipeStage&) const = default;
};

struct ShellCommand {
    std::vector<std::string> argv;      // the first word is the program as written
    std::vector<std::string> redirOut;  // output redirection targets, in order
    std::vector<std::string> redirIn;   // input redirection targets, in order
    bool viaSudo = false;               // a sudo or doas wrapper was peeled off
    bool viaXargs = false;              // an xargs wrapper was peeled off
    std::vector<std::string> assigns;   // NAME=value words before the first wrapper
    int64_t pipeline = 0;               // number of the pipeline the command belongs to
    int64_t position = 0;               // 0 for the first command of its pipeline
    std::vector<SplitPoint> splits;     // unquoted expansions in argv, by word and offset
    // The separate shells the command runs in, outermost first: subshells, pipeline stages
    // before the last, background jobs and nested scripts. A "cd" inside one moves only
    // the commands inside it.
    std::vector<int64_t> scopes;
    // For a command inside a compound command that is a stage of a pipeline («curl … | (cd
    // /tmp && bash)», «{ curl …; } | sh»): that stage. The command reads what the stages
    // before it write, and what it writes goes on to the stages after it.
    std::optional<PipeStage> stage;
    // The words of its here-strings, for a command that runs what it reads (a shell) or
    // copies it to its output (cat): what it reads instead of its standard input.
    std::vector<std::string> hereStrings;

    // argv without the program.
    std::vector<std::string> args() const;
    // Last path component of the program ("/usr/bin/rm" gives "rm"); empty without argv.
    std::string name() const;
    // The same as a view into argv: the rules ask for it several times for every command
    // of a line that can hold thousands, and most program words are a bare name, which is
    // its own last component.
    std::string_view program() const { return argv.empty() ? std::string_view() : programOf(argv.front()); }
    // The last path component of a program word, as a view into it (Paths::lastComponent).
    static std::string_view programOf(std::string_view word) {
        // A plain loop: a bare name is short, and the library's search would be a call.
        for (char c : word)
            if (c == '/') return programOfPath(word);
        return word;
    }
    // Arguments that begin with "-", except "-" itself ("--" is a flag).
    std::vector<std::string> flags() const;
    // Arguments that do not begin with "-", and "-" itself.
    std::vector<std::string> operands() const;
    // True when a flag is "--" + longName or "--" + longName + "=...", or when a short flag
    // cluster ("-rf") holds shortName.
    bool hasFlag(std::optional<char> shortName, std::optional<std::string_view> longName = std::nullopt) const;

    bool operator==(const ShellCommand&) const = default;

private:
    static std::string_view programOfPath(std::string_view word);  // programOf a word that holds a "/"
};

}  // namespace brask
