// Program checks about data leaving the machine and secrets being read: remote copies,
// uploads, raw sockets, environment dumps and Keychain reads.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "model/Paths.h"
#include "rules/ProgramRules.h"
#include "rules/SecretPaths.h"
#include "rules/ShellSteps.h"
#include "shell/ShellCommand.h"

namespace brask::RuleEngine {
namespace {

// The options whose value curlUploadedFiles reads. "-T" and "--upload-file" take a plain path; the
// others name a file only through an "@", "=@" or "=<" form. Matching is exact, so callers split
// off any "=value" first.
constexpr std::array<std::string_view, 11> curlDataFlags{
    "-d", "--data", "--data-binary", "--data-raw", "--data-urlencode", "--data-ascii",
    "-F", "--form", "--json",        "-T",         "--upload-file"};

// Subcommands of the security tool; keychainReadCheck matches only the first operand against them.
constexpr std::array<std::string_view, 7> keychainVerbs{"find-generic-password",
                                                        "find-internet-password",
                                                        "dump-keychain",
                                                        "export",
                                                        "find-certificate",
                                                        "unlock-keychain",
                                                        "set-generic-password-partition-list"};

template <size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& table) {
    return std::find(table.begin(), table.end(), word) != table.end();
}

// Appends one hit. A step can gather several, as curlUploadCheck adds one per uploaded file.
void add(CommandStep& step, std::string ruleId, std::string reason) {
    step.hits.push_back({std::move(ruleId), std::move(reason)});
}

// «h:/tmp/», not «/a:b» or «./a:b», which name local files. A leading ":" names no host,
// but a later one still can.
bool namesRemoteHost(const std::string& operand) {
    return operand.find(':', 1) != std::string::npos && !operand.starts_with("/") && !operand.starts_with(".");
}

// The file a data or upload option sends, from the option's value.
std::optional<std::string> uploadedFile(std::string_view flag, const std::string& value) {
    // For upload flags the value is the file itself. For data flags, «@secret.txt» gives
    // «secret.txt», «name=@file» gives «file», and «a=b» gives nothing because it is inline data.
    if (flag == "-T" || flag == "--upload-file") return value;
    if (value.starts_with("@")) return value.substr(1);
    // The markers are tried in this order, and the first one found in the value decides the file.
    for (std::string_view marker : {"=@", "=<"}) {
        const size_t at = value.find(marker);
        if (at != std::string::npos) return value.substr(at + marker.size());
    }
    return std::nullopt;
}

}  // namespace

void remoteCopyCheck(CommandStep& step) {
    const std::string name(step.name);
    const std::vector<std::string> operands = step.command.operands();
    // sftp is flagged whatever its operands are. Any other program is flagged when any operand has
    // the host form, as in «scp a.txt h:/tmp/».
    if (name == "sftp" || std::any_of(operands.begin(), operands.end(), namesRemoteHost)) {
        add(step, "exfil.remote-copy", "copies files to or from a remote host with " + name);
    }
}

void curlUploadCheck(CommandStep& step) {
    // Relative upload paths are resolved against this folder before SecretPaths classifies them.
    const std::string& folder = step.line.effectiveFolder();
    for (const std::string& file : curlUploadedFiles(step.command)) {
        // «-T -» or «-d @-» both reach here as "-", which means data from standard input rather
        // than a file.
        if (file == "-") {
            add(step, "exfil.upload", "uploads piped data with curl");
            continue;
        }
        const std::string path = Paths::normalize(file, folder);
        const std::string reason = "uploads " + Paths::tildify(path) + " with curl";
        add(step, SecretPaths::classify(path) ? "exfil.secret" : "exfil.upload", reason);
    }
}

void wgetUploadCheck(CommandStep& step) {
    for (const std::string& word : step.command.args()) {
        // A prefix match catches both «--post-file=x» and «--post-file x». One hit is enough for
        // the step, so the loop stops there.
        if (word.starts_with("--post-file") || word.starts_with("--body-file")) {
            add(step, "exfil.upload", "uploads a file with wget (" + word + ")");
            return;
        }
    }
}

void rawSocketCheck(CommandStep& step) {
    const std::string name(step.name);
    // Any operand counts, as in «nc host 80»; socat is flagged even with none.
    if (!step.command.operands().empty() || name == "socat") {
        add(step, "exfil.socket", "opens a raw network connection with " + name);
    }
}

void environmentDumpCheck(CommandStep& step) {
    const ShellCommand& command = step.command;
    const std::string_view name = step.name;
    const std::vector<std::string> args = command.args();
    if (name == "env" || name == "printenv") {
        // Only the bare forms count: «printenv HOME» prints one variable and adds no hit.
        if (command.operands().empty())
            add(step, "env.dump", "prints every environment variable (often includes tokens)");
    } else if (name == "export") {
        // «export A=1» defines a variable rather than listing them, so only no arguments or a lone
        // "-p" count.
        if (args.empty() || (args.size() == 1 && args.front() == "-p"))
            add(step, "env.dump", "prints every exported variable");
    } else if (name == "set") {
        // Any argument, such as «set -e», means the command is not a listing.
        if (args.empty()) add(step, "env.dump", "prints every shell variable");
    } else if (command.operands().empty()) {  // declare, typeset
        const std::vector<std::string> flags = command.flags();
        // Any flag containing an x or a p counts, so «declare -px» fires while «declare -f» does
        // not.
        const bool exportsShown = std::any_of(flags.begin(), flags.end(), [](const std::string& flag) {
            return flag.find('x') != std::string::npos || flag.find('p') != std::string::npos;
        });
        if (exportsShown) add(step, "env.dump", "prints exported variables");
    }
}

void keychainReadCheck(CommandStep& step) {
    const std::vector<std::string> operands = step.command.operands();
    // «security dump-keychain» fires; «security list-keychains» does not.
    if (!operands.empty() && isOneOf(operands.front(), keychainVerbs)) {
        add(step, "secret.keychain", "reads the macOS Keychain (security " + operands.front() + ")");
    }
}

std::vector<std::string> curlUploadedFiles(const ShellCommand& command) {
    std::vector<std::string> files;
    const std::vector<std::string>& argv = command.argv;
    // Every word is tried as a flag. Its value comes from «--flag=value» or else from the next
    // word, even when that word is itself an option; the table check below discards the rest.
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        std::string flag = word;
        std::optional<std::string> value;
        const size_t equals = word.find('=');
        if (word.starts_with("--") && equals != std::string::npos) {
            flag = word.substr(0, equals);
            value = word.substr(equals + 1);
        } else if (i + 1 < argv.size()) {
            value = argv[i + 1];
        }
        // The attached form «-d@payload».
        if (word.starts_with("-d") && word.size() > 2) {
            // This overrides the next-word value, so «-d@payload» gives flag "-d" and file
            // «payload».
            flag = "-d";
            value = word.substr(2);
        }
        // A flag that is the last word has no value and is skipped.
        if (!value || !isOneOf(flag, curlDataFlags)) continue;
        if (std::optional<std::string> file = uploadedFile(flag, *value)) files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace brask::RuleEngine
