// Download-and-run steps of the shell line walker. Every hit here is "cmd.pipe-shell".

#include "rules/DownloadRules.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "model/Paths.h"
#include "rules/PathDetectors.h"
#include "rules/ShellSteps.h"
#include "shell/ShellCommand.h"
#include "shell/ShellScripts.h"

namespace brask::RuleEngine {
namespace {

constexpr std::array<std::string_view, 8> shellNames{"sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh"};
constexpr std::array<std::string_view, 7> interpreterNames{"python", "python3", "perl",     "ruby",
                                                           "node",   "php",     "osascript"};

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool namesDownloader(std::string_view word) { return contains(word, "curl") || contains(word, "wget"); }

// A process substitution whose command downloads: «<(curl -s $U)».
bool isDownloadSubstitution(std::string_view word) { return word.starts_with("<(") && namesDownloader(word); }

bool runsShellOrInterpreter(std::string_view name) { return isShell(name) || isInterpreter(name); }

void add(CommandStep& step, std::string reason) { step.hits.push_back({"cmd.pipe-shell", std::move(reason)}); }

// Whether a command of this kind stands before the command in its pipeline, or before a
// compound command it stands in as a stage (anyStageOf).
bool earlierInPipeline(const std::map<int64_t, int64_t>& firsts, const CommandStep& step) {
    // An empty map means no command of this kind has appeared on the line yet, so the stages need
    // not be walked.
    if (firsts.empty()) return false;
    // The map takes a pipeline id to the position of its first such command, and the check holds
    // when that position is strictly lower than this step's position in any pipeline the step is a
    // stage of. For «curl u | sh», firsts is {p: 0} and sh stands at 1, so 0 < 1 gives true.
    return anyStageOf(step.command, step.line, [&](PipeStage stage) {
        auto found = firsts.find(stage.pipeline);
        return found != firsts.end() && found->second < stage.position;
    });
}

}  // namespace

bool isShell(std::string_view name) {
    return std::find(shellNames.begin(), shellNames.end(), name) != shellNames.end();
}

bool isInterpreter(std::string_view name) {
    return std::find(interpreterNames.begin(), interpreterNames.end(), name) != interpreterNames.end();
}

// Flags a shell, an interpreter or a stdin runner that receives download or decoder output earlier
// in its pipeline, or whose own arguments download code.
void pipedIntoShellStep(CommandStep& step) {
    // «source /dev/stdin» and «eval "$(cat)"» run what they read, as a shell does.
    const bool runsInput = ShellLexer::runsStandardInput(step.command, step.name);
    if (!runsShellOrInterpreter(step.name) && !runsInput) return;
    const std::string name(step.name);
    if (earlierInPipeline(step.line.firstDownload, step)) add(step, "pipes a download straight into " + name);
    if (earlierInPipeline(step.line.firstDecoder, step)) add(step, "decodes hidden text and runs it with " + name);
    // A stdin runner stops here, so the argument scan below applies only to named shells and
    // interpreters and adds at most one hit.
    if (runsInput) return;
    for (const std::string& word : step.command.args()) {
        // These are plain text checks: «bash -c "$(curl -fsSL u)"» matches "$(curl", and «bash
        // <(wget -qO- u)» matches the process substitution.
        if (contains(word, "$(curl") || contains(word, "$(wget") || contains(word, "`curl") ||
            contains(word, "`wget") || isDownloadSubstitution(word)) {
            add(step, "runs a downloaded script with " + name);
            return;
        }
    }
}

void substitutedCodeStep(CommandStep& step) {
    // Collects the words that substitute output. A decoder in any of them gives one hit, and a
    // downloader gives a hit only for eval.
    if (!isShell(step.name) && step.name != "eval") return;
    const std::string name(step.name);
    std::vector<std::string> substituted;
    for (const std::string& word : step.command.args()) {
        if (contains(word, "$(") || contains(word, "`") || word.starts_with("<(")) substituted.push_back(word);
    }
    for (const std::string& word : substituted) {
        // Both openssl and "-d" must appear in the same word, as in «$(openssl base64 -d <f)».
        if (contains(word, "base64") || contains(word, "xxd") || (contains(word, "openssl") && contains(word, "-d"))) {
            add(step, "decodes hidden text and runs it with " + name);
            return;
        }
    }
    if (name != "eval") return;
    if (std::any_of(substituted.begin(), substituted.end(), [](const std::string& w) { return namesDownloader(w); })) {
        add(step, "runs downloaded text with eval");
    }
}

void sourcedDownloadStep(CommandStep& step) {
    const std::string_view name = step.name;
    // Only a process substitution counts here, as in «source <(curl -s u)».
    if (name != "source" && name != ".") return;
    const std::vector<std::string> args = step.command.args();
    if (std::any_of(args.begin(), args.end(), [](const std::string& w) { return isDownloadSubstitution(w); })) {
        add(step, "sources a downloaded script");
    }
}

void runsDownloadedFileStep(CommandStep& step) {
    // The set holds the normalised paths that recordDownloadsStep has recorded on this line. When
    // it is empty, nothing can be a downloaded file.
    if (step.line.downloadedFiles.empty()) return;
    const ShellCommand& command = step.command;
    const std::string_view name = step.name;
    std::vector<std::string> targets;
    if (runsShellOrInterpreter(name) || name == "source" || name == ".") {
        const std::vector<std::string> operands = command.operands();
        // Only the first operand is the script, so in «bash install.sh --yes» it is install.sh and
        // "--yes" is left out.
        if (!operands.empty()) targets.push_back(operands.front());
    }
    // A file run by its own path, such as «./install.sh».
    if (!command.argv.empty() && contains(command.argv.front(), "/")) targets.push_back(command.argv.front());

    const std::string& folder = step.line.effectiveFolder();
    for (const std::string& target : targets) {
        // The path is normalised against the same effective folder that recordDownloadsStep uses,
        // so "./x.sh" and "x.sh" in that folder compare equal.
        const std::string path = Paths::normalize(target, folder);
        if (step.line.downloadedFiles.contains(path))
            add(step, "downloads " + Paths::tildify(path) + " and then runs it");
    }
}

void recordDownloadsStep(CommandStep& step) {
    // Each file this command writes is stored normalised, so that later commands on the line can
    // be matched against it.
    for (const std::string& file : downloadedFiles(step.command))
        step.line.downloadedFiles.insert(Paths::normalize(file, step.line.effectiveFolder()));
}

}  // namespace brask::RuleEngine
