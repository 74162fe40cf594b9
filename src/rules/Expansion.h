#pragma once
// What the words of a shell line will name, as far as that can be known without running
// anything: variables assigned earlier on the line, the home, working and temporary folders,
// "pwd"; the folder a "cd" moves to; wildcards matched on disk with a limit; the inline code
// handed to an interpreter and the path-like tokens in it. Whatever cannot be known is
// reported as unknown, never guessed.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ParsedShell.h"
#include "shell/ShellCommand.h"

namespace brask::RuleEngine {

// One word after expansion.
struct Expanded {
    std::string text;                   // known parts substituted, unknown parts left out
    bool complete = true;               // no part was unknown
    std::string wildcarded;             // known parts substituted, each unknown part as "*"
    std::vector<std::string> unknowns;  // written form of each unknown part ("$1", "$(whoami)")

    bool operator==(const Expanded&) const = default;
};

// Shell variables assigned so far on one line.
using Variables = std::map<std::string, std::string>;
// What a scope must put back when it ends: each name it changed, with the value it had
// (absent when it had none), in the order changed.
using VariableUndo = std::vector<std::pair<std::string, std::optional<std::string>>>;

// No expanded word is made longer than this, and one line's expansions make no more text
// than maxLineExpansionBytes in all: a line that doubles a variable with each assignment
// («A=$A$A; A=$A$A; …») would otherwise build values of exponential size.
inline constexpr size_t maxWordExpansionBytes = 1'000'000;
inline constexpr size_t maxLineExpansionBytes = 16'000'000;

// What expanding the words of one line may still make, and the first part left out for it.
// Distinct "~name" prefixes one line may look up in the user database.
inline constexpr size_t maxUserLookupsPerLine = 64;

struct ExpansionBudget {
    size_t remaining = maxLineExpansionBytes;
    std::optional<std::string> leftOut;  // written form of the first part whose value was left out
    std::map<std::string, std::optional<std::string>> userHomes;  // "~name" lookups made so far
    // The one simple command each substitution's text is: as the line's parse kept it, and
    // as parsed here once for a text the parse did not see (one the walk made).
    const SimpleCommands* parsed = nullptr;
    SimpleCommands parsedHere;
};

// The one simple command a substitution's text is, or null: from what the budget's line
// kept or parsed before, else parsed once and kept there. Without a budget the text is
// parsed into `scratch`. Valid while the budget lives.
const ShellCommand* substitutedCommand(std::string_view text, ExpansionBudget* budget,
                                       std::optional<ShellCommand>& scratch);

// Where a command moves the working folder.
struct FolderChange {
    bool changes = false;               // the command is a cd, pushd or popd
    std::optional<std::string> folder;  // the new absolute folder; absent when unknown

    bool operator==(const FolderChange&) const = default;
};

// What a cd, pushd or popd names, expanded but not yet joined to the folder it starts from.
struct FolderTarget {
    bool changes = false;              // the command is a cd, pushd or popd
    std::optional<std::string> text;   // absent when the target cannot be known
};

// How moveFolder left the folder.
enum class FolderMove {
    moved,       // the folder is the one the target names
    unenterable, // the target names a folder past the system's path limits: the folder is unknown
    notInPlace,  // a target moveFolder does not take; the folder is as it was
};

// True when the word holds nothing to expand: expand then gives it back, complete. A "~" on
// its own or before "/" counts as nothing to expand (path normalisation sees to it); "~name"
// does not.
bool expandsToItself(std::string_view word);

// cwd: the working folder, absent when unknown. A value that does not fit the budget (or,
// without one, the size of a word) is left out as an unknown part.
Expanded expand(std::string_view word, const Variables& vars, const std::optional<std::string>& cwd,
                ExpansionBudget* budget = nullptr);
// The fields the shell makes of one word of a command: the word expanded, and split at
// blanks, tabs and line feeds where a value of an unquoted expansion stands (`unquoted`: the
// byte offsets of those expansions in the word). A "~" that a value brings stays a literal
// name. Nothing when a part is unknown, or when the word gives more than maxFields fields.
inline constexpr size_t maxFields = 20'000;
std::optional<std::vector<std::string>> expandFields(std::string_view word, const std::vector<uint32_t>& unquoted,
                                                     const Variables& vars, const std::optional<std::string>& cwd,
                                                     ExpansionBudget* budget = nullptr);
// Records the variables that a line of bare assignments or a declaration builtin sets, and
// forgets the variable a for loop sets. Each change is noted in `undo` when given.
void recordAssignments(const ShellCommand& command, Variables& vars, const std::optional<std::string>& cwd,
                       ExpansionBudget* budget = nullptr, VariableUndo* undo = nullptr);
FolderChange cdTarget(const ShellCommand& command, const Variables& vars, const std::optional<std::string>& cwd,
                      ExpansionBudget* budget = nullptr);
// The target of cdTarget before it is joined to cwd: relative without a cwd, it is unknown.
FolderTarget cdTargetText(const ShellCommand& command, const Variables& vars, const std::optional<std::string>& cwd,
                          ExpansionBudget* budget = nullptr);
// The folder `text` names from cwd (Paths::normalize); nothing when no "cd" could enter it:
// longer than the system's path limit, or with a name longer than its name limit.
std::optional<std::string> enterableFolder(std::string_view text, const std::optional<std::string>& cwd);
// enterableFolder for a relative target, worked out in place on a clean absolute folder (as
// enterableFolder gives it) at the cost of the target alone: a line can "cd" ten thousand
// times into a folder growing longer each time.
FolderMove moveFolder(std::string& folder, std::string_view text);

// The text holds "*", "?" or "[".
bool hasGlob(std::string_view text);
// At most `limit` paths that the pattern matches on disk; an empty list when the folder is
// there and nothing matches; nothing when it cannot be told whether anything matches.
// `complete`, when given, tells whether the list holds every match: it does not when the
// limit was reached or the search gave up on the way. With `dotNames` wildcards match names
// beginning with "." too. `overBudget`, when given, tells whether the search gave up because
// the disk globs of the call had done all the work they may (the folders opened and entries
// read of every glob of the call count together).
std::optional<std::vector<std::string>> diskGlob(const std::string& pattern, size_t limit, bool dotNames = false,
                                                 bool* complete = nullptr, bool* overBudget = nullptr);

// Interpreter name -> its options that take inline code.
const std::map<std::string, std::set<std::string>>& interpreterEval();
// The inline code given to an interpreter ("python3 -c CODE"), or nothing.
std::optional<std::string> inlineCode(const ShellCommand& command);
// An interpreter that reads its program from standard input: no inline code and no script
// file («python3 <<EOF», «node - <<< CODE»).
bool readsCodeFromInput(const ShellCommand& command);
// Path-like tokens of a piece of code, as written.
std::vector<std::string> codePaths(std::string_view code);

}  // namespace brask::RuleEngine
