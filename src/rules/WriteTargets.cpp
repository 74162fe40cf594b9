/*
 * Works out from a parsed command's words which paths it writes: output redirections plus the
 * operands that particular programs change (all operands of tee and truncate, the last operand of
 * copy-like tools, all operands of in-place editors, dd's of=). It also works out where cp, mv, ln
 * and install drop sources inside a target folder, and whether a chmod mode lets others write.
 * writeTargets builds on writtenOperands. Every path comes back as written, not normalised.
 */
#include "rules/WriteTargets.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "model/Paths.h"
#include "model/Text.h"
#include "shell/ShellCommand.h"

namespace brask::RuleEngine {
namespace {

bool editsInPlace(const ShellCommand& command, std::string_view name) {
    for (const auto& flag : command.flags()) {
        // A prefix match, so "-i.bak" counts as well as "-i".
        if (flag.starts_with("-i") || flag == "--in-place" || flag.starts_with("--in-place=")) return true;
        // perl bundles its switches: -pi, -pie
        if (name == "perl" && !flag.starts_with("--") && flag.find('i') != std::string::npos) return true;
    }
    return false;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Where copying or moving sources into a folder puts them: «cp a b dir», «mv a dir/»,
// «cp -t dir a». Each is named as the folder and the source's last component; when the
// target is a plain file, no such path exists and nothing is judged by it.
void intoFolder(const ShellCommand& command, std::vector<std::string>& targets) {
    // A copy, so that the -t folder can be struck from the sources; std::erase removes every
    // operand equal to it.
    std::vector<std::string> operands = command.operands();
    std::optional<std::string> folder;
    const auto args = command.args();
    for (size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "-t" && k + 1 < args.size()) {
            folder = args[k + 1];
            std::erase(operands, args[k + 1]);
        } else if (args[k].starts_with("--target-directory=")) {
            // 19 is the length of "--target-directory=".
            folder = args[k].substr(19);
        }
    }
    if (!folder) {
        // With no -t, the last operand is the folder, so a single operand («cp a») names no
        // destination.
        if (operands.size() < 2) return;
        folder = operands.back();
        operands.pop_back();
    }
    for (const auto& source : operands) {
        const std::string name = Paths::lastComponent(source);
        // These would name the folder itself or its parent. For example, «cp a/b dir» gives
        // "dir/b", and «mv x d/» gives "d/x".
        if (name.empty() || name == "/" || name == "." || name == "..") continue;
        targets.push_back(*folder + (folder->ends_with("/") ? "" : "/") + name);
    }
}

}  // namespace

std::vector<std::string> folderTargets(const ShellCommand& command) {
    std::vector<std::string> targets;
    const std::string_view name = command.program();
    if (name == "cp" || name == "mv" || name == "ln" || name == "install") intoFolder(command, targets);
    return targets;
}

std::vector<std::string> writeTargets(const ShellCommand& command) {
    std::vector<std::string> targets = command.redirOut;
    for (auto& target : writtenOperands(command)) targets.push_back(std::move(target));
    return targets;
}

std::vector<std::string> writtenOperands(const ShellCommand& command) {
    std::vector<std::string> targets;
    const std::string_view name = command.program();
    auto addAll = [&](const std::vector<std::string>& words) { targets.insert(targets.end(), words.begin(), words.end()); };

    if (Text::is(name, "tee") || Text::is(name, "truncate")) {
        addAll(command.operands());
    } else if (Text::is(name, "cp") || Text::is(name, "mv") || Text::is(name, "ln") || Text::is(name, "install") ||
               Text::is(name, "rsync") || Text::is(name, "ditto")) {
        auto operands = command.operands();
        // The last operand is the destination; with a single operand there is none.
        if (operands.size() >= 2) targets.push_back(operands.back());
    } else if (Text::is(name, "sed") || Text::is(name, "gsed") || Text::is(name, "perl") ||
               Text::is(name, "ruby")) {
        if (editsInPlace(command, name)) addAll(command.operands());
    } else if (Text::is(name, "dd")) {
        for (const auto& word : command.args())
            if (word.starts_with("of=")) targets.push_back(word.substr(3));
    }
    return targets;
}

bool worldWritable(std::string_view mode) {
    if (!mode.empty() && std::all_of(mode.begin(), mode.end(), isAsciiDigit)) {
        if (mode.size() < 3) return false;
        // The last digit holds the bits for others, and 2 is write. For example, "0777" gives 7&2,
        // which is true, and "644" gives 4&2=0, which is false. Fewer than three digits gives
        // false.
        return ((mode.back() - '0') & 2) != 0;
    }
    size_t start = 0;
    // The test is <= rather than <, so a clause after the last comma is still read; the loop ends
    // once start passes the end.
    while (start <= mode.size()) {
        size_t end = mode.find(',', start);
        if (end == std::string_view::npos) end = mode.size();
        std::string_view clause = mode.substr(start, end - start);
        start = end + 1;
        if (clause.empty()) continue;
        size_t whoEnd = clause.find_first_not_of("ugoa");
        if (whoEnd == std::string_view::npos) continue;  // who only, no operator
        std::string_view who = clause.substr(0, whoEnd);
        // Only clauses whose who letters include o or a count. A clause with no who letters, such
        // as "+w", is passed over.
        if (who.find_first_of("oa") == std::string_view::npos) continue;
        char op = clause[whoEnd];
        if (op != '+' && op != '=') continue;
        // For example, "u+x,o+w" reaches the clause "o+w", whose permissions hold w. "o-w" is
        // dropped by the operator check above.
        if (clause.substr(whoEnd + 1).find('w') != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace brask::RuleEngine
