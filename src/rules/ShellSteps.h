#pragma once
// The state that the shell line walker carries from one command to the next, and the
// per-command steps that live outside the walker itself. The walker (ShellRules.cpp) runs,
// for each command: assignments, tool flags, path candidates, inline code, the download
// steps, the program step, search, the startup/sudo/disk steps, then the folder change.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/Paths.h"
#include "rules/DeleteRules.h"
#include "rules/Expansion.h"
#include "rules/GitRules.h"
#include "rules/RuleHit.h"
#include "rules/SecretPaths.h"
#include "shell/ShellCommand.h"

namespace brask {
struct ActionEvent;
}  // namespace brask

namespace brask::RuleEngine {

// Lives for one shell line.
struct ShellLineState {
    explicit ShellLineState(const ActionEvent& event);

    const ActionEvent& event;
    // Where the tables below that gain an entry for nearly every command of a long line keep
    // their entries: each taken in a few steps and all given back at once when the line is
    // done, where the general heap would spend more on them than the walk itself. Declared
    // before them, so that it outlives them.
    std::pmr::monotonic_buffer_resource arena;
    std::map<std::string, std::string> variables;
    // The folder after the "cd", "pushd" and "popd" seen so far; absent once unknown.
    std::optional<std::string> runningFolder;
    // It is as enterableFolder gives it (not the event's cwd as given), so that a "cd" can
    // move it in place; and how often it has changed.
    bool runningFolderClean = false;
    int64_t folderChanges = 0;
    std::string resolvedEventFolder;    // the event's cwd with its links resolved
    std::string resolvedProjectFolder;  // the event's project (or cwd) with its links resolved
    // Worked out once for the line rather than for each of its paths.
    std::string home;
    std::shared_ptr<const SecretPaths::ConfigLists> configLists;
    // (program name, written, word) of path candidates already examined; hashed, since a
    // long line names thousands of them. Name and word are views into the commands of the
    // line (parsed or made by the walk), which outlive the walk of the line.
    using SeenWord = std::tuple<std::string_view, bool, std::string_view>;
    struct SeenWordHash {
        size_t operator()(const SeenWord& seen) const {
            const size_t name = std::hash<std::string_view>{}(std::get<0>(seen));
            const size_t word = std::hash<std::string_view>{}(std::get<2>(seen));
            return (name * 31 + (std::get<1>(seen) ? 1 : 0)) * 1'000'003 ^ word;
        }
    };
    std::pmr::unordered_set<SeenWord, SeenWordHash> seenWords{&arena};
    // Normalised paths that earlier commands on the line download into.
    std::set<std::string> downloadedFiles;
    int64_t globBudget = 64;  // wildcard words that may still be expanded on disk
    // The first secret path met, as tildify shows it.
    std::optional<std::string> secretDisplay;
    bool networkToolSeen = false;
    // What expanding the line's words may still make; the first value left out for it.
    ExpansionBudget expansionBudget;
    // The separate shells (subshells, pipeline stages, background jobs, nested scripts) the
    // walk is inside, outermost first, each with what to put back when it ends.
    struct Scope {
        int64_t id = 0;
        std::optional<std::string> folder;  // the running folder when it began
        bool folderClean = false;
        VariableUndo undo;                  // the variables changed inside it
    };
    std::vector<Scope> scopes;
    // Commands the walk makes itself: a command whose words split into others, and the
    // commands of a script such a command runs. They stay put for the views and pointers
    // above.
    std::deque<ShellCommand> madeCommands;
    int64_t madeNumbers = int64_t{1} << 40;  // pipeline and scope numbers for those scripts
    Paths::BaseFolder base;                  // effectiveBase, for the folder it was last asked for
    int64_t baseChanges = 0;                 // how often `base` was made for another folder
    int64_t baseFolderChanges = -1;          // folderChanges when `base` was made
    // Links the line makes («ln -s TARGET NAME»), each as (the link's path, where it leads),
    // normalised, in the order made; at most maxMadeLinks, past which the line is not
    // allowed unasked (tooManyLinks).
    static constexpr size_t maxMadeLinks = 64;
    std::vector<std::pair<std::string, std::string>> madeLinks;
    bool tooManyLinks = false;
    // The first wildcard word left unmatched because the call's disk globs had read all
    // they may.
    std::optional<std::string> globLeftOut;
    // The text normalised last and the path it gave, for the base as it stood then.
    struct NormalizedText {
        int64_t baseChanges = -1;
        std::string text;
        std::string path;
    };
    NormalizedText lastNormalized;
    // The clean form of `base` prepared for classifying the files named in it, and the count
    // of base's changes when it was made.
    std::unique_ptr<const SecretPaths::NamesFolder> namesFolder;
    int64_t namesFolderBase = -1;
    bool tooDeep = false;                    // shell text nested past the depth limit
    std::optional<std::string> tooManyFields;  // the first word that split into too many
    // Names the line gives values the walk cannot follow (read, printf -v, mapfile, getopts,
    // a loop, an array, a name reference, a value that is not known).
    std::set<std::string, std::less<>> opaqueNames;
    // The first program word that could name any program: built from such a name, a
    // positional parameter or an array.
    std::optional<std::string> unknownProgram;
    // Files echo or printf wrote earlier on the line, by normalised path, with the text
    // they hold: a shell that runs one runs that text. Hashed: a long line writes thousands
    // of files whose paths share a long folder prefix.
    // Looked up by any text (TextHash), so that a path is copied only when it is stored.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::pmr::unordered_map<std::pmr::string, std::pmr::string, TextHash, std::equal_to<>> writtenScripts{&arena};
    // Per pipeline number: the first secret a listing in it names, as the hit for what
    // reads the listing's output through xargs.
    std::map<int64_t, Hit> listedSecrets;
    // Text of the scripts the walk itself finds that it may still parse and walk.
    size_t scriptBytesLeft = 4'000'000;
    size_t fieldsLeft = maxFields;             // words that splitting may still make on the line
    // Per pipeline number: the smallest position of a download (curl, wget, fetch), of a
    // decoder, and the first find command (pointing into the parsed line).
    std::map<int64_t, int64_t> firstDownload;
    std::map<int64_t, int64_t> firstDecoder;
    std::map<int64_t, const ShellCommand*> firstFind;
    // Per pipeline number: the stage of another pipeline that the pipeline's commands stand
    // in (ShellCommand::stage), through which what flows into and out of a compound command
    // reaches the stages around it.
    std::map<int64_t, PipeStage> pipelineStages;
    // The git aliases the line set (git config alias.NAME …), for the git commands after.
    GitAliases gitAliases;
    // By their place: the echo or printf stages and the filters that copy their input, for
    // the text a shell after them reads with the line's values given («X='…'; echo "$X" |
    // sh»), or a shell the walk finds only by those values («S=sh; echo … | $S»).
    std::map<PipeStage, const ShellCommand*> printStages;

    // The running folder when known, the event's cwd otherwise: paths are normalised
    // against it.
    const std::string& effectiveFolder() const;
    // The same, prepared for normalising many paths against it.
    const Paths::BaseFolder& effectiveBase();
    // Paths::normalize of the text against `folder`, which is what effectiveBase gave last.
    // The steps of a command each normalise its redirection target in turn: the path for
    // the text asked last is kept. The reference holds until the next call.
    const std::string& normalized(std::string_view text, const Paths::BaseFolder& folder);
    // namesFolder for the folder effectiveBase gave last; null when that has no clean form.
    const SecretPaths::NamesFolder* classifyingFolder();
    // Refers to the line's state: valid until the walk moves on to the next command.
    DeleteContext deleteContext();
};

// The places a command takes in the line's pipelines: its own, then, for each compound
// command it stands in as a stage of another pipeline, that stage, innermost first. What
// flows into a place reaches the command, and what it writes flows out of each. Calls
// `visit` (a PipeStage) on each until it returns true; returns whether one did.
template <class Visit> bool anyStageOf(const ShellCommand& command, const ShellLineState& line, Visit visit) {
    if (visit(PipeStage{command.pipeline, command.position})) return true;
    std::optional<PipeStage> stage = command.stage;
    auto outer = [&](int64_t pipeline) -> std::optional<PipeStage> {
        auto found = line.pipelineStages.find(pipeline);
        if (found == line.pipelineStages.end()) return std::nullopt;
        return found->second;
    };
    if (!stage) stage = outer(command.pipeline);
    // Each step leads out to a pipeline around the last; the bound is for safety only.
    for (int step = 0; stage && step < 64; ++step) {
        if (visit(*stage)) return true;
        stage = outer(stage->pipeline);
    }
    return false;
}

// One command being walked; a step appends its hits in the order it finds them.
struct CommandStep {
    const ShellCommand& command;
    std::string_view name;               // command.program()
    const DeleteContext& deleteContext;  // built after the command's assignments
    ShellLineState& line;
    std::vector<Hit>& hits;
};

// Download and run (DownloadRules.cpp), in the walker's order.
void pipedIntoShellStep(CommandStep& step);       // a download or decoder piped into a shell
void substitutedCodeStep(CommandStep& step);      // decoded or downloaded text run by a shell or eval
void sourcedDownloadStep(CommandStep& step);      // source <(curl …)
void runsDownloadedFileStep(CommandStep& step);   // a file downloaded earlier on the line is run
void recordDownloadsStep(CommandStep& step);      // remembers what this command downloads

// The check chosen by the program's name (ProgramRules.cpp).
void programStep(CommandStep& step);

// After the search check, for every command (ProgramRules.cpp).
void shellStartupWriteStep(CommandStep& step);  // writes to the user's shell startup files
void sudoStep(CommandStep& step);
void rawDiskWriteStep(CommandStep& step);       // redirections onto disk devices
void formatStep(CommandStep& step);             // mkfs

}  // namespace brask::RuleEngine
