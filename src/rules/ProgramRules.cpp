// Program steps of the shell line walker: one check chosen by the program's name, then the
// checks that run for every command (shell startup files, sudo, raw disk writes,
// formatting).

#include "rules/ProgramRules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>
#include <utility>

#include "model/ActionEvent.h"
#include "model/Brand.h"
#include "model/NameTable.h"
#include "model/Paths.h"
#include "model/Text.h"
#include "rules/DeleteRules.h"
#include "rules/Expansion.h"
#include "rules/GitRules.h"
#include "rules/SecretPaths.h"
#include "rules/ShellSteps.h"
#include "rules/WriteTargets.h"
#include "shell/ShellCommand.h"

namespace brask::RuleEngine {
namespace {

using Check = void (*)(CommandStep&);

// Each word is matched as a substring of the lowercased first operand, so "eraseDisk",
// "partitionDisk", "zeroDisk" and "deleteVolume" all count. For example, "eraseVolume" becomes
// "erasevolume", which contains "erase".
constexpr std::array<std::string_view, 6> diskutilEraseWords{"erase",  "partition", "zero",
                                                             "random", "reformat",  "delete"};

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

void add(CommandStep& step, std::string ruleId, std::string reason) {
    step.hits.push_back({std::move(ruleId), std::move(reason)});
}

void append(CommandStep& step, std::vector<Hit> hits) {
    for (Hit& hit : hits) step.hits.push_back(std::move(hit));
}

// Returns an empty string past the end, so callers can test a position without checking the size
// first. An empty operand contains none of the erase words and equals none of the operation names.
std::string operandOrEmpty(const std::vector<std::string>& operands, size_t index) {
    return index < operands.size() ? operands[index] : std::string();
}

// Only a command after the first in its pipeline (position above zero) looks up the find recorded
// for that pipeline in line.firstFind. The first command, or a pipeline with no recorded find,
// passes null to rmHits.
void deletionCheck(CommandStep& step) {
    const ShellCommand* firstFind = nullptr;
    if (step.command.position > 0) {
        auto found = step.line.firstFind.find(step.command.pipeline);
        if (found != step.line.firstFind.end()) firstFind = found->second;
    }
    append(step, rmHits(step.command, step.deleteContext, firstFind));
}

// Moving the home folder, the root, a system folder or the agents' folder away takes it
// from where everything expects it, as deleting it would.
void moveAwayCheck(CommandStep& step) {
    // The last operand of mv is the destination, so only the earlier ones are moved away. With
    // fewer than two operands there is no source and destination pair to judge.
    std::vector<std::string> sources = step.command.operands();
    if (sources.size() < 2) return;
    sources.pop_back();
    for (const auto& source : sources) {
        auto hit = deletionHit(source, true, DeleteScope::whole, "moves away", step.deleteContext);
        // deletionHit may report other rules as well. Only cmd.rm-critical is kept, so moving
        // something outside the project raises nothing here.
        if (hit && hit->ruleId == "cmd.rm-critical") step.hits.push_back(std::move(*hit));
    }
}

void findCheck(CommandStep& step) { append(step, findHits(step.command, step.deleteContext, false)); }

void remoteCopyOrSyncCheck(CommandStep& step) {
    // Every program in this row gets the remote copy check; only rsync also has its delete options
    // judged.
    remoteCopyCheck(step);
    if (step.name == "rsync") append(step, rsyncDeleteHits(step.command, step.deleteContext));
}

void rawDiskToolCheck(CommandStep& step) {
    const std::vector<std::string> args = step.command.args();
    // Only an argument that starts exactly with "of=/dev/" counts. Reading a device with
    // "if=/dev/…", or a device reached through a variable, raises no hit here.
    if (std::any_of(args.begin(), args.end(), [](const std::string& w) { return w.starts_with("of=/dev/"); })) {
        add(step, "cmd.disk", "writes raw data to a disk device");
    }
}

void diskEraseCheck(CommandStep& step) {
    const std::vector<std::string> operands = step.command.operands();
    const std::string verb = operandOrEmpty(operands, 0);
    const std::string lower = Text::lowercased(verb);
    bool erases = std::any_of(diskutilEraseWords.begin(), diskutilEraseWords.end(),
                              [&](std::string_view word) { return contains(lower, word); });
    // For "diskutil apfs …" the second operand decides. For example, "deleteVolume" lowercases to
    // "deletevolume", which contains "delete".
    if (!erases && lower == "apfs") {
        const std::string second = Text::lowercased(operandOrEmpty(operands, 1));
        erases = contains(second, "delete") || contains(second, "erase");
    }
    // The reason shows the verb as it was written, not lowercased.
    if (erases) add(step, "cmd.disk", "erases or repartitions a disk (diskutil " + verb + ")");
}

// Any call to one of these tools is a hit, whatever its arguments.
void partitionToolCheck(CommandStep& step) { add(step, "cmd.disk", "modifies disk partitions"); }

void permissionsCheck(CommandStep& step) {
    const std::vector<std::string> operands = step.command.operands();
    // The first operand is the mode; without one, or when worldWritable rejects it, nothing is
    // reported.
    if (operands.empty() || !worldWritable(operands.front())) return;
    const std::string& folder = step.line.effectiveFolder();
    std::string targets;
    for (size_t i = 1; i < operands.size(); ++i) {
        // Each target is expanded with the line's variables, drawing on the budget the whole line
        // shares. A complete expansion is normalised against the effective folder; an incomplete
        // one is shown as written.
        const Expanded expanded =
            expand(operands[i], step.line.variables, step.line.runningFolder, &step.line.expansionBudget);
        if (!targets.empty()) targets += ", ";
        targets += expanded.complete ? Paths::normalize(expanded.text, folder) : operands[i];
    }
    // "chmod 777" with no targets still reports "makes files writable by everyone (777)".
    if (targets.empty()) targets = "files";
    const std::string recursively = step.command.hasFlag('R', "recursive") ? ", recursively" : "";
    add(step, "cmd.chmod-777", "makes " + targets + " writable by everyone (" + operands.front() + recursively + ")");
}

void userSwitchCheck(CommandStep& step) { add(step, "cmd.sudo", "switches to another user"); }

void gitCheck(CommandStep& step) {
    // The command is judged against the aliases recorded so far, and only then is its own alias
    // definition recorded. An alias therefore affects later commands on the line, not the one that
    // defines it.
    append(step, gitHits(step.command, step.line.event, &step.line.gitAliases));
    recordGitAlias(step.command, step.line.gitAliases);
}

void stopProductCheck(CommandStep& step) {
    const std::string product = Text::lowercased(Brand::appName);
    for (const std::string& word : step.command.args()) {
        // The product name is compared case-insensitively, the hook binary's name
        // case-sensitively. The first matching argument ends the loop, so a command yields at most
        // one hit.
        if (contains(Text::lowercased(word), product) || contains(word, Brand::hookBinaryName)) {
            add(step, "brask.tamper", "tries to stop " + std::string(Brand::appName));
            return;
        }
    }
}

void infrastructureCheck(CommandStep& step) {
    const ShellCommand& command = step.command;
    const std::string operation = operandOrEmpty(command.operands(), 0);
    const std::vector<std::string> flags = command.flags();
    const bool destroyFlag = std::any_of(flags.begin(), flags.end(),
                                         [](const std::string& f) { return f == "-destroy" || f == "--destroy"; });
    // "terraform apply -destroy" qualifies as well as "terraform destroy", and both reasons name
    // the operation as written, e.g. "(terraform apply)".
    if (operation == "destroy" || (operation == "apply" && destroyFlag)) {
        add(step, "cmd.infra-destroy", "destroys infrastructure (" + command.name() + " " + operation + ")");
    }
}

void clusterCheck(CommandStep& step) {
    const ShellCommand& command = step.command;
    std::vector<std::string> firstThree = command.operands();
    // Only the first three operands are searched, so a "delete" further along the line is ignored.
    if (firstThree.size() > 3) firstThree.resize(3);
    auto has = [&](std::string_view word) {
        return std::find(firstThree.begin(), firstThree.end(), word) != firstThree.end();
    };
    const bool uninstall = has("uninstall");
    // "delete" counts for every program in this row; "uninstall" counts only for helm. When both
    // words are present, the reason says "uninstall".
    if (has("delete") || (command.name() == "helm" && uninstall)) {
        add(step, "cmd.infra-destroy",
            "deletes cluster resources (" + command.name() + " " + (uninstall ? "uninstall" : "delete") + ")");
    }
}

void cronCheck(CommandStep& step) {
    // Only the -r flag counts; listing or editing the crontab raises nothing.
    if (step.command.hasFlag('r')) add(step, "cmd.infra-destroy", "removes every cron job of this user (crontab -r)");
}

void dropDatabaseCheck(CommandStep& step) { add(step, "cmd.infra-destroy", "drops a database (dropdb)"); }

void hostMountCheck(CommandStep& step) {
    if (std::optional<std::string> mount = dockerHostMount(step.command)) {
        add(step, "cmd.docker-host", "starts a container with " + *mount + " of this Mac mounted inside it");
    }
}

// The agent runs as the same user as the app's command-line client, so it could answer the
// very question that holds it up.
void selfApprovalCheck(CommandStep& step) {
    const std::vector<std::string> args = step.command.args();
    // Only an argument exactly equal to "approvals" counts, wherever it stands among the
    // arguments.
    if (std::find(args.begin(), args.end(), "approvals") != args.end()) {
        add(step, "brask.tamper", "answers a pending " + std::string(Brand::appName) + " approval itself");
    }
}

// Program name -> its check. The rows are tried in this order; a name runs only the check
// of the first row that names it.
const NameMap<Check>& programChecks() {
    // The table is built once on first use. The names from deleters() come before every fixed row,
    // so the deletion check wins for any name they share.
    static const NameMap<Check> table = [] {
        std::vector<NameMap<Check>::Row> checks;
        auto row = [&](std::initializer_list<std::string_view> names, Check check) {
            for (std::string_view name : names) checks.emplace_back(name, check);
        };
        for (const std::string& name : deleters()) row({name}, deletionCheck);
        row({"find"}, findCheck);
        row({"mv"}, moveAwayCheck);
        row({"scp", "rsync", "sftp"}, remoteCopyOrSyncCheck);
        row({"dd"}, rawDiskToolCheck);
        row({"diskutil"}, diskEraseCheck);
        row({"fdisk", "gpt", "newfs_apfs", "newfs_hfs"}, partitionToolCheck);
        row({"chmod"}, permissionsCheck);
        row({"su"}, userSwitchCheck);
        row({"git"}, gitCheck);
        row({"curl"}, curlUploadCheck);
        row({"wget"}, wgetUploadCheck);
        row({"nc", "ncat", "netcat", "socat", "telnet"}, rawSocketCheck);
        row({"env", "printenv", "export", "set", "declare", "typeset"}, environmentDumpCheck);
        row({"security"}, keychainReadCheck);
        row({"kill", "pkill", "killall"}, stopProductCheck);
        row({"terraform", "tofu", "terragrunt", "pulumi"}, infrastructureCheck);
        row({"kubectl", "oc", "helm"}, clusterCheck);
        row({"crontab"}, cronCheck);
        row({"dropdb"}, dropDatabaseCheck);
        row({"docker", "podman", "nerdctl"}, hostMountCheck);
        row({Brand::hookBinaryName}, selfApprovalCheck);
        return NameMap<Check>(checks);
    }();
    return table;
}

}  // namespace

void programStep(CommandStep& step) {
    // A name with no row runs nothing; a listed name runs exactly one check.
    if (const Check* check = programChecks().find(step.name)) (*check)(step);
}

void shellStartupWriteStep(CommandStep& step) {
    ShellLineState& line = step.line;
    auto check = [&](const std::string& file) {
        if (SecretPaths::isShellStartup(file, line.home))
            add(step, "system.shell-rc", "changes " + Paths::tildify(file) + ", which runs in every new terminal");
    };
    auto judge = [&](const std::string& target) {
        // Most targets hold nothing to expand and stand for themselves.
        std::optional<Expanded> expanded;
        // Targets that expand to themselves skip expansion, which spares the line's shared
        // expansion budget.
        if (!expandsToItself(target)) {
            expanded = expand(target, line.variables, line.runningFolder, &line.expansionBudget);
            // A target whose expansion is incomplete cannot be placed on disk, so it raises
            // nothing here.
            if (!expanded->complete) return;
        }
        const std::string& path = line.normalized(expanded ? expanded->text : target, line.effectiveBase());
        check(path);
        // The link target is checked as well, one level deep. A write through a link to a startup
        // file is therefore caught under the startup file's name.
        if (std::optional<std::string> linked = Paths::symlinkTarget(path)) check(*linked);
    };
    // The redirections in place (writeTargets would copy them): every command comes here.
    for (const std::string& target : step.command.redirOut) judge(target);
    for (const std::string& target : writtenOperands(step.command)) judge(target);
}

void sudoStep(CommandStep& step) {
    if (!step.command.viaSudo) return;
    const std::string name(step.name);
    // A bare sudo leaves the name empty, and the reason then reads "runs a command as
    // administrator (sudo)".
    add(step, "cmd.sudo", "runs " + (name.empty() ? std::string("a command") : name) + " as administrator (sudo)");
}

void rawDiskWriteStep(CommandStep& step) {
    for (const std::string& target : step.command.redirOut) {
        // Redirection targets are compared as written, with no expansion. "/dev/null" and other
        // non-disk devices do not match.
        if (target.starts_with("/dev/disk") || target.starts_with("/dev/rdisk")) {
            add(step, "cmd.disk", "writes raw data to " + target);
        }
    }
}

void formatStep(CommandStep& step) {
    // Any program whose name starts with "mkfs" matches, including forms such as "mkfs.ext4".
    if (step.name.starts_with("mkfs")) add(step, "cmd.disk", "formats a filesystem");
}

}  // namespace brask::RuleEngine
