/*
 * Finds the shell code that a simple command hands to a shell to run: the script of "sh -c", the
 * text of eval, trap, watch and alias, commands held in options of tar, zip, ssh, vim, tmux, git
 * and others, variables such as EDITOR set for the command, and array subscripts read as numbers.
 * scriptsOf is the entry point: it collects subscript and variable scripts for every command, then
 * uses handsScriptsByName as a quick filter before dispatching by program name to the helpers in
 * the anonymous namespace. findScripts calls back into strip and scriptsOf for each command that
 * find runs. printedText works out what echo or printf prints, within kMaxPrintedBytes. The
 * standard-input helpers recognise commands that pass their input through, or that run it ("source
 * /dev/stdin", eval "$(cat)").
 */
#include "shell/ShellScripts.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "model/NameTable.h"
#include "model/Text.h"
#include "shell/ShellLexer.h"

namespace brask::ShellLexer {
namespace {

// Shared by isShellName and by the joined table in handsScriptsByName, so a shell added here is
// known to both.
constexpr std::array<std::string_view, 8> kShells = {"sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh"};
// What printf or echo may print for the rules to read.
constexpr size_t kMaxPrintedBytes = 100'000;

// A lone "-" counts as dashed too; callers that treat it as an operand test for it separately.
bool isDashed(const std::string& word) { return !word.empty() && word.front() == '-'; }

// The script of "sh -c": the first word that is no option, when the options hold "c"
// («-c», «-ec», «-xc», «-o pipefail -c», «--norc -c», «-c --»).
std::optional<std::string> dashCScript(const ShellCommand& command) {
    const auto& argv = command.argv;
    bool dashC = false;
    // Index 0 is the program name, so the options are scanned from 1.
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        // "--" or "-" ends the options; the next word is the script only if a "c" came earlier.
        // Example: «sh -c -- 'ls'» gives "ls", while «sh -- x» gives nothing.
        if (w == "--" || w == "-") return dashC && k + 1 < argv.size() ? std::optional(argv[k + 1]) : std::nullopt;
        if (w.starts_with("--")) {
            // These long options take a value word, which is skipped so it is not read as the
            // script.
            if ((w == "--rcfile" || w == "--init-file") && k + 1 < argv.size()) ++k;
            if (w == "--command" && k + 1 < argv.size()) return argv[k + 1];  // fish
            // 10 is the length of "--command=".
            if (w.starts_with("--command=")) return w.substr(10);
            continue;
        }
        // A short-option cluster may begin with "-" or "+", but only a "-" cluster turns on "c".
        // Each "o" or "O" letter takes one value word after the cluster. Example: «-o pipefail -c
        // cmd»: "-o" skips "pipefail", "-c" sets dashC, and "cmd" is returned.
        if (w.size() > 1 && (w.front() == '-' || w.front() == '+')) {
            size_t values = 0;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == 'c' && w.front() == '-') dashC = true;
                if (w[i] == 'o' || w[i] == 'O') ++values;
            }
            k += values;
            continue;
        }
        // The first word that is no option: the script when "c" was seen, otherwise a script file,
        // which gives nothing.
        return dashC ? std::optional(w) : std::nullopt;
    }
    return std::nullopt;
}

// The word after the first "-c" or short-option cluster ending in "c".
std::optional<std::string> firstWordAfterDashC(const ShellCommand& command) {
    const auto& argv = command.argv;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        // The rfind at 0 is a prefix test, so long options are left out: "-lc" matches, "--norc"
        // does not.
        bool isDashC = w == "-c" || (isDashed(w) && w.rfind("--", 0) != 0 && w.back() == 'c');
        if (!isDashC) continue;
        return k + 1 < argv.size() ? std::optional(argv[k + 1]) : std::nullopt;
    }
    return std::nullopt;
}

// Copies the text and decodes each backslash escape through ansiEscape; a backslash as the last
// character is kept as it is. "\c" sets stop and drops everything after it. Neither caller here
// reads stop.
std::string decodedEscapes(std::string_view text, bool& stop) {
    std::string out;
    for (size_t k = 0; k < text.size();) {
        if (text[k] != '\\' || k + 1 >= text.size()) {
            out += text[k++];
            continue;
        }
        if (text[k + 1] == 'c') {
            stop = true;
            return out;
        }
        // ansiEscape is given the index of the letter after the backslash, and its next is where
        // copying goes on.
        Scan escape = ansiEscape(text, k + 1);
        out += escape.text;
        k = escape.next;
    }
    return out;
}

std::optional<std::string> echoText(const std::vector<std::string>& args) {
    size_t k = 0;
    bool escapes = false;
    for (; k < args.size(); ++k) {
        const std::string& a = args[k];
        // Leading words made only of n, e and E after one "-" are options, and the last e or E
        // wins: "-eE" leaves escapes off. Any other word, "-" included, ends the options.
        if (a.size() < 2 || a.front() != '-' || a.find_first_not_of("neE", 1) != std::string::npos) break;
        for (char c : a.substr(1)) {
            if (c == 'e') escapes = true;
            if (c == 'E') escapes = false;
        }
    }
    std::string out;
    for (size_t first = k; k < args.size(); ++k) {
        if (k > first) out += ' ';
        out += args[k];
        // The limit is checked after each word, and going past it gives nothing rather than a cut
        // text.
        if (out.size() > kMaxPrintedBytes) return std::nullopt;
    }
    // "-n" needs no handling: no line feed is added here, and printedText drops trailing ones.
    if (!escapes) return out;
    bool stop = false;
    return decodedEscapes(out, stop);
}

// Takes the words by value because a leading "--" is erased from them. "-v" stores the output in a
// variable, so nothing is printed and nothing is returned.
std::optional<std::string> printfText(std::vector<std::string> args) {
    if (!args.empty() && args.front() == "--") args.erase(args.begin());
    if (args.empty() || args.front().starts_with("-v")) return std::nullopt;
    const std::string format = args.front();
    size_t next = 1;
    std::string out;
    // The format is used again while arguments remain. A round ends the loop when it used no
    // argument or all of them are used, and the bound of args.size() + 1 rounds keeps it finite.
    // Example: format "%s\n" with a and b: round 0 gives "a\n" (next 2), round 1 gives "b\n" (next
    // 3), then it stops with "a\nb\n".
    for (size_t round = 0; round <= args.size(); ++round) {
        bool used = false;
        for (size_t k = 0; k < format.size();) {
            char c = format[k];
            if (c == '\\' && k + 1 < format.size()) {
                Scan escape = ansiEscape(format, k + 1);
                out += escape.text;
                k = escape.next;
                continue;
            }
            if (c != '%') {
                out += c;
                ++k;
                continue;
            }
            if (k + 1 < format.size() && format[k + 1] == '%') {
                out += '%';
                k += 2;
                continue;
            }
            // Flags, width and precision are skipped. A "*" width is not in the set, so it becomes
            // the conversion letter and is rejected below.
            size_t conversion = format.find_first_not_of("-+ #0123456789.", k + 1);
            if (conversion == std::string::npos) return std::nullopt;
            char kind = format[conversion];
            if (std::string_view("sbdiuxXoqcfFeEgGaA").find(kind) == std::string_view::npos) return std::nullopt;
            // Each conversion inserts the argument text as written, numbers included, with no
            // formatting; a missing argument gives an empty text. next still grows past the end,
            // but used is set only for real arguments.
            std::string value = next < args.size() ? args[next] : "";
            if (next < args.size()) used = true;
            ++next;
            // Only %b decodes escapes in its argument; a "\c" there only stops the rest of that
            // argument.
            if (kind == 'b') {
                bool stop = false;
                value = decodedEscapes(value, stop);
            }
            out += value;
            k = conversion + 1;
        }
        // The limit is checked once per round of the format.
        if (out.size() > kMaxPrintedBytes) return std::nullopt;
        if (!used || next >= args.size()) break;
    }
    return out;
}

// The first word after the options: the action of trap.
std::optional<std::string> firstOperand(const ShellCommand& command) {
    const auto& argv = command.argv;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        // After "--" the action is the next word; a word "-" is returned as it is.
        if (w == "--") return k + 1 < argv.size() ? std::optional(argv[k + 1]) : std::nullopt;
        if (!isDashed(w) || w == "-") return w;
    }
    return std::nullopt;
}

// watch hands the words after its options, joined, to "sh -c".
std::optional<std::string> watchScript(const ShellCommand& command) {
    const auto& argv = command.argv;
    // Words after these options are the command; -n, --interval, -q and --equexit each skip one
    // word after them, and any other dashed word is taken as a flag.
    size_t k = 1;
    for (; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        if (w == "--") {
            ++k;
            break;
        }
        if (!isDashed(w)) break;
        if (w == "-n" || w == "--interval" || w == "-q" || w == "--equexit") ++k;
    }
    if (k >= argv.size()) return std::nullopt;
    std::string joined;
    // The command words are joined with single spaces.
    for (size_t first = k; k < argv.size(); ++k) {
        if (k > first) joined += ' ';
        joined += argv[k];
    }
    return joined;
}

// script -c CMD runs CMD through the user's shell.
std::optional<std::string> scriptCommand(const ShellCommand& command) {
    const auto& argv = command.argv;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        // The scan stops at "--", so no word after it is taken as an option.
        if (w == "--") break;
        if ((w == "-c" || w == "--command") && k + 1 < argv.size()) return argv[k + 1];
        if (w.starts_with("--command=")) return w.substr(10);
        // A short cluster ending in "c", such as "-qc", also takes the next word as the command.
        if (isDashed(w) && !w.starts_with("--") && w.back() == 'c' && k + 1 < argv.size()) return argv[k + 1];
    }
    return std::nullopt;
}

// The shell command a git setting holds, for the settings git runs through a shell: an
// alias or credential helper only when it begins with "!".
std::optional<std::string> gitSettingScript(std::string_view key, std::string_view value) {
    // Keys are compared after ASCII lowercasing, so "Core.Pager" matches "core.pager".
    const std::string name = Text::asciiLowercased(key);
    if (name.starts_with("alias.") || name == "credential.helper" ||
        (name.starts_with("credential.") && name.ends_with(".helper"))) {
        // Example: alias.co set to «!git checkout» gives "git checkout". An alias or helper
        // without "!" gives nothing.
        if (value.starts_with("!")) return std::string(value.substr(1));
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 11> commands = {
        "core.sshcommand", "core.pager",   "core.editor",   "core.fsmonitor", "core.askpass", "sequence.editor",
        "diff.external",   "gpg.program",  "gpg.ssh.program", "uploadpack.packobjectshook", "core.gitproxy"};
    for (auto known : commands)
        if (name == known) return std::string(value);
    // Whole families of keys are matched by prefix or suffix, so "pager.log" and
    // "filter.lfs.smudge" both count.
    if (name.starts_with("pager.") || name.ends_with(".cmd") || name.ends_with(".textconv") ||
        (name.starts_with("filter.") &&
         (name.ends_with(".clean") || name.ends_with(".smudge") || name.ends_with(".process"))))
        return std::string(value);
    return std::nullopt;
}

// The variables set for one command that programs run through a shell: a pager, an
// editor, git's ssh command.
void variableScripts(const ShellCommand& command, std::vector<std::string>& scripts) {
    static constexpr std::array<std::string_view, 11> variables = {
        "GIT_SSH_COMMAND", "GIT_PAGER", "GIT_EDITOR",    "GIT_SEQUENCE_EDITOR", "GIT_EXTERNAL_DIFF", "EDITOR",
        "VISUAL",          "PAGER",     "MANPAGER",      "SYSTEMD_PAGER",       "PROMPT_COMMAND"};
    // A line made only of assignments has no program, and its variables give nothing.
    if (command.argv.empty()) return;
    for (const auto& assign : command.assigns) {
        const size_t equals = assign.find('=');
        if (equals == std::string::npos) continue;
        for (auto variable : variables)
            if (std::string_view(assign).substr(0, equals) == variable) scripts.push_back(assign.substr(equals + 1));
    }
}

// The commands that git's own settings on the command line have it run through a shell,
// and those that «git config KEY VALUE» stores for later.
void gitScripts(const ShellCommand& command, std::vector<std::string>& scripts) {
    const auto& argv = command.argv;
    // With "config", the first two words after it that are no options are taken as key and value.
    if (argv.size() > 1 && argv[1] == "config") {
        std::vector<std::string> operands;
        for (size_t k = 2; k < argv.size(); ++k)
            if (!isDashed(argv[k])) operands.push_back(argv[k]);
        if (operands.size() >= 2)
            if (auto script = gitSettingScript(operands[0], operands[1])) scripts.push_back(std::move(*script));
    }
    // Global options before the subcommand: "-c KEY=VALUE", "-cKEY=VALUE" and "--config-env".
    // Options that take a value skip it, and the first plain word, the subcommand, ends the scan.
    for (size_t k = 1; k < argv.size(); ++k) {
        std::string_view setting;
        if (argv[k] == "-c" && k + 1 < argv.size()) setting = argv[++k];
        else if (argv[k].starts_with("-c") && argv[k].size() > 2) setting = std::string_view(argv[k]).substr(2);
        else if (argv[k].starts_with("--config-env")) {
            // «--config-env=KEY=VARIABLE»: the setting's value comes from the variable.
            std::string_view spec = argv[k] == "--config-env" && k + 1 < argv.size() ? std::string_view(argv[++k])
                                    : argv[k].starts_with("--config-env=") ? std::string_view(argv[k]).substr(13)
                                                                           : std::string_view();
            // The last "=" splits KEY from VARIABLE. Example: «--config-env=core.pager=P» with
            // «P=less» assigned on the same command gives "less"; only the command's own
            // assignments are searched.
            const size_t equals = spec.rfind('=');
            if (equals == std::string_view::npos) continue;
            const std::string prefix = std::string(spec.substr(equals + 1)) + "=";
            for (const auto& assign : command.assigns)
                if (assign.starts_with(prefix))
                    if (auto script = gitSettingScript(spec.substr(0, equals), std::string_view(assign).substr(prefix.size())))
                        scripts.push_back(std::move(*script));
            continue;
        } else if (argv[k] == "-C" || argv[k] == "--git-dir" ||
                 argv[k] == "--work-tree" || argv[k] == "--namespace") {
            // A value written after "=" sits in the same word, so only the separate form skips the
            // next word.
            if (argv[k].find('=') == std::string::npos) ++k;
            continue;
        } else if (isDashed(argv[k])) {
            continue;
        } else {
            break;
        }
        const size_t equals = setting.find('=');
        // A "-c" setting without "=" names no value and is skipped.
        if (equals == std::string_view::npos) continue;
        if (auto script = gitSettingScript(setting.substr(0, equals), setting.substr(equals + 1)))
            scripts.push_back(std::move(*script));
    }
}

// The value of the first of these options («--run CMD», «--run=CMD»).
std::optional<std::string> optionValue(const ShellCommand& command, std::initializer_list<std::string_view> names) {
    const auto& argv = command.argv;
    // Words are checked in order against every name, so the earliest matching word wins, whatever
    // the order of the names. Short names match only as separate words; names beginning with "--"
    // also match «--name=value». Example: «--run=make» gives "make".
    for (size_t k = 1; k < argv.size(); ++k) {
        for (auto option : names) {
            if (argv[k] == option && k + 1 < argv.size()) return argv[k + 1];
            if (option.starts_with("--") && argv[k].starts_with(option) && argv[k].size() > option.size() &&
                argv[k][option.size()] == '=')
                return argv[k].substr(option.size() + 1);
        }
    }
    return std::nullopt;
}

// The shell command a tmux command runs or types, its words after the options joined.
std::optional<std::string> tmuxScript(const ShellCommand& command) {
    static constexpr std::array<std::string_view, 17> running = {
        "new",          "new-session", "new-window",   "neww",       "split-window", "splitw",
        "respawn-pane", "respawnp",    "respawn-window", "respawnw", "run-shell",    "run",
        "display-popup", "popup",      "if-shell",     "send-keys",  "send"};
    const auto& argv = command.argv;
    size_t k = 1;
    while (k < argv.size() && isDashed(argv[k])) k += argv[k] == "-L" || argv[k] == "-S" || argv[k] == "-f" ? 2 : 1;
    // Only the listed subcommands run or type a command; any other gives nothing.
    if (k >= argv.size() || std::find(running.begin(), running.end(), argv[k]) == running.end()) return std::nullopt;
    std::string joined;
    for (++k; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        // A dashed word whose last letter is one of these takes a value, which is skipped with it.
        // Example: «tmux new-window -n build make test» skips "build" and gives "make test".
        if (isDashed(w) && w.size() > 1) {
            if (std::string_view("cefFnstxylpwhTb").find(w.back()) != std::string_view::npos) ++k;
            continue;
        }
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    // A subcommand with no command words gives nothing.
    if (joined.empty()) return std::nullopt;
    return joined;
}

// The scripts of the commands that find's -exec, -execdir, -ok and -okdir run.
void findScripts(const ShellCommand& command, std::vector<std::string>& scripts) {
    const auto& argv = command.argv;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        if (w != "-exec" && w != "-execdir" && w != "-ok" && w != "-okdir") continue;
        ShellCommand run;
        // The words up to ";" or "+" form the command, and k stops on the terminator, which the
        // outer loop then steps past. Example: «find . -exec sh -c 'rm "$1"' _ {} ;» gives a
        // command whose script is «rm "$1"».
        for (++k; k < argv.size() && argv[k] != ";" && argv[k] != "+"; ++k) run.argv.push_back(argv[k]);
        if (run.argv.empty()) continue;
        // strip peels wrappers first and may append the scripts they run; a command that is only a
        // wrapper is then empty and skipped.
        strip(run, &scripts);
        if (run.argv.empty()) continue;
        for (auto& script : scriptsOf(run)) scripts.push_back(std::move(script));
    }
}

// A value with an array subscript that holds a command substitution runs it when the shell
// reads the value as a number (an integer variable, "[[ $x -eq 1 ]]", "test -v"), even
// when it was quoted: assignment values and the words of a test are looked at for one.
void subscriptScripts(const ShellCommand& command, std::string_view name, std::vector<std::string>& scripts) {
    // Looks from the first "[" on, and only when a "$(" or backquote follows does it hand that
    // rest to arithmeticSubstitutions.
    auto look = [&](std::string_view text) {
        const size_t open = text.find('[');
        if (open == std::string_view::npos) return;
        const std::string_view rest = text.substr(open);
        if (rest.find("$(") == std::string_view::npos && rest.find('`') == std::string_view::npos) return;
        for (auto& inner : arithmeticSubstitutions(rest)) scripts.push_back(std::move(inner));
    };
    // Assignment values are always looked at, including those of a line with no program.
    for (const auto& assign : command.assigns) look(assign);
    if (command.argv.empty()) return;
    const bool declares = Text::is(name, "export") || Text::is(name, "local") || Text::is(name, "declare") ||
                          Text::is(name, "typeset") || Text::is(name, "readonly");
    // The words of a command are looked at only for the declaring builtins and the commands listed
    // here.
    if (!declares && !Text::is(name, "test") && !Text::is(name, "[") && !Text::is(name, "[[") &&
        !Text::is(name, "printf") && !Text::is(name, "read") && !Text::is(name, "unset"))
        return;
    for (size_t k = 1; k < command.argv.size(); ++k) look(command.argv[k]);
}

// The programs scriptsOf looks into by name: every command of a line comes there, and one
// look-up rules out the most of them before the names are compared one by one.
bool handsScriptsByName(std::string_view name) {
    static constexpr std::array<std::string_view, 30> others = {
        "eval", "let",  "trap", "watch", "script", "alias",     "tar",       "gtar", "bsdtar", "zip",
        "ssh",  "scp",  "sftp", "rsync", "man",    "vim",       "vi",        "nvim", "ex",     "view",
        "tmux", "sg",   "npx",  "npm",   "nix-shell", "nix-build", "git",    "find", "su",     "runuser"};
    // The dispatch in scriptsOf is reached only for names in this table, so a program handled
    // there must also be listed here.
    static constexpr auto names = joinedTable(kShells, others);
    return names.contains(name);
}

// The programs that copy their standard input to their output, with the words that keep
// them doing so: a file named instead of standard input, or an option that changes the text
// (cat -n), ends it.
struct InputCopier {
    std::string_view name;
    // With anyWords set, no word ends the copying.
    bool anyWords;                  // every word is a file it writes besides (tee)
    std::string_view optionLetters; // else: the single-letter options that leave the text as it was
};
// cat keeps its text only with -u, pv with -q and -W, and tee with any words.
constexpr std::array<InputCopier, 3> kInputCopiers{{{"cat", false, "u"}, {"tee", true, ""}, {"pv", false, "qW"}}};

// A command substitution whose whole text copies standard input: «$(cat)», «`cat -`»,
// «$(</dev/stdin)».
bool substitutesStandardInput(std::string_view word) {
    std::string_view inner;
    // The size checks leave out "$()" and "``", whose inner text would be empty.
    if (word.starts_with("$(") && word.ends_with(")") && word.size() > 3) inner = word.substr(2, word.size() - 3);
    else if (word.starts_with("`") && word.ends_with("`") && word.size() > 2) inner = word.substr(1, word.size() - 2);
    else return false;
    std::vector<std::string> nested;
    std::vector<Token> tokens = tokenize(inner, nested);
    // A substitution nested inside, or an empty inner text, is not a plain copy.
    if (!nested.empty() || tokens.empty()) return false;
    // The lone redirection form, as in «$(</dev/stdin)», counts only when it reads one of the
    // standard-input files.
    if (tokens.size() == 2 && tokens[0].isOp() && tokens[0].text == "<" && tokens[1].isWord())
        return isStandardInputFile(tokens[1].text);
    ShellCommand command;
    for (auto& token : tokens) {
        // Any operator, such as a pipe or a redirection, rules the text out.
        if (!token.isWord()) return false;
        command.argv.push_back(std::move(token.text));
    }
    return passesInputThrough(command);
}

}  // namespace

// Example: «cat -u -» passes, «cat -n» and «cat file» do not, and a copier with no words passes.
bool passesInputThrough(const ShellCommand& command) {
    const std::string_view name = command.program();
    const auto row = std::find_if(kInputCopiers.begin(), kInputCopiers.end(),
                                  [&](const InputCopier& copier) { return copier.name == name; });
    if (row == kInputCopiers.end()) return false;
    if (row->anyWords) return true;
    for (size_t k = 1; k < command.argv.size(); ++k) {
        const std::string& word = command.argv[k];
        if (word == "-" || word == "--" || isStandardInputFile(word)) continue;
        if (word.size() < 2 || word.front() != '-' ||
            word.find_first_not_of(row->optionLetters, 1) != std::string::npos)
            return false;
    }
    return true;
}

std::optional<PipeStage> inputStage(const ShellCommand& command) {
    // A command past the first stage of its own pipeline gives its own stage; otherwise
    // command.stage, when that stage is past the first; a first stage gives nothing.
    if (command.position > 0) return PipeStage{command.pipeline, command.position};
    if (command.stage && command.stage->position > 0) return command.stage;
    return std::nullopt;
}

bool isStandardInputFile(std::string_view file) {
    return file == "/dev/stdin" || file == "/dev/fd/0" || file == "/proc/self/fd/0";
}

bool runsStandardInput(const ShellCommand& command, std::string_view name) {
    // source and "." count only when their first word is a standard-input file.
    if (Text::is(name, "source") || Text::is(name, ".")) return command.argv.size() > 1 && isStandardInputFile(command.argv[1]);
    if (!Text::is(name, "eval")) return false;
    // eval counts when any one of its words is a substitution that copies standard input.
    return std::any_of(command.argv.begin() + 1, command.argv.end(),
                       [](const std::string& word) { return substitutesStandardInput(word); });
}

bool isShellName(std::string_view name) {
    static constexpr NameTable shells(kShells);
    return shells.contains(name);
}

std::optional<std::string> printedText(std::string_view name, const std::vector<std::string>& args) {
    std::optional<std::string> text;
    if (Text::is(name, "echo")) text = echoText(args);
    else if (Text::is(name, "printf")) text = printfText(args);
    if (!text) return std::nullopt;
    while (!text->empty() && text->back() == '\n') text->pop_back();
    return text;
}

std::vector<std::string> scriptsOf(const ShellCommand& command) { return scriptsOf(command, command.name()); }

std::vector<std::string> scriptsOf(const ShellCommand& command, std::string_view name) {
    std::vector<std::string> scripts;
    // Subscript and variable scripts are collected for every command, before the table lookup can
    // return early.
    subscriptScripts(command, name, scripts);
    variableScripts(command, scripts);
    if (!handsScriptsByName(name)) return scripts;
    if (isShellName(name)) {
        // The word after a "-c" cluster still counts where the options tell no script.
        auto script = dashCScript(command);
        // Example: «sh script -c cmd»: dashCScript meets "script" before any "c" and gives
        // nothing, and the fallback gives "cmd".
        if (!script) script = firstWordAfterDashC(command);
        if (script) scripts.push_back(std::move(*script));
    } else if (name == "eval" && command.argv.size() > 1) {
        // The words of eval are joined with single spaces into one script.
        std::string joined;
        for (size_t k = 1; k < command.argv.size(); ++k) {
            if (k > 1) joined += ' ';
            joined += command.argv[k];
        }
        scripts.push_back(std::move(joined));
    } else if (name == "let") {
        for (size_t k = 1; k < command.argv.size(); ++k)
            for (auto& inner : arithmeticSubstitutions(command.argv[k])) scripts.push_back(std::move(inner));
    } else if (name == "trap") {
        if (auto action = firstOperand(command)) scripts.push_back(std::move(*action));
    } else if (name == "watch") {
        if (auto script = watchScript(command)) scripts.push_back(std::move(*script));
    } else if (name == "script") {
        if (auto script = scriptCommand(command)) scripts.push_back(std::move(*script));
    } else if (name == "alias") {
        // An alias's text runs as shell code wherever its name is used later.
        for (size_t k = 1; k < command.argv.size(); ++k) {
            const std::string& w = command.argv[k];
            const size_t equals = w.find('=');
            // Only words "NAME=value" with a name before the "=" give their value; options and
            // "=x" are skipped.
            if (!isDashed(w) && equals != std::string::npos && equals > 0) scripts.push_back(w.substr(equals + 1));
        }
    } else if (name == "tar" || name == "gtar" || name == "bsdtar") {
        for (const auto& word : command.argv) {
            // The joined forms are looked for in every word, argv[0] included; optionValue then
            // finds the first word that names one of these options, in either form.
            for (std::string_view option : {"--checkpoint-action=exec=", "--to-command=", "--use-compress-program=",
                                            "--info-script=", "--new-volume-script="})
                if (word.starts_with(option)) scripts.push_back(word.substr(option.size()));
        }
        if (auto script = optionValue(command, {"--to-command", "--use-compress-program", "-I", "--info-script", "-F",
                                                "--new-volume-script"}))
            scripts.push_back(std::move(*script));
    } else if (name == "zip") {
        if (auto script = optionValue(command, {"-TT", "--unzip-command"})) scripts.push_back(std::move(*script));
    } else if (name == "ssh" || name == "scp" || name == "sftp" || name == "rsync") {
        // «-o ProxyCommand=CMD» runs CMD here, through the user's shell.
        const auto& argv = command.argv;
        for (size_t k = 1; k < argv.size(); ++k) {
            std::string_view setting;
            if (argv[k] == "-o" && k + 1 < argv.size()) setting = argv[++k];
            else if (argv[k].starts_with("-o")) setting = std::string_view(argv[k]).substr(2);
            else continue;
            // The key ends at the first "=" or space and is compared lowercased. Example:
            // «-oProxyCommand=nc %h %p» gives "nc %h %p".
            const size_t equals = setting.find_first_of("= ");
            if (equals == std::string_view::npos) continue;
            const std::string key = Text::asciiLowercased(setting.substr(0, equals));
            if (key == "proxycommand" || key == "localcommand" || key == "knownhostscommand")
                scripts.emplace_back(setting.substr(equals + 1));
        }
    } else if (name == "man") {
        if (auto script = optionValue(command, {"-P", "--pager"})) scripts.push_back(std::move(*script));
    } else if (name == "vim" || name == "vi" || name == "nvim" || name == "ex" || name == "view") {
        // «-c '!CMD'» and «+'!CMD'» run CMD through the shell.
        const auto& argv = command.argv;
        for (size_t k = 1; k < argv.size(); ++k) {
            std::string_view run;
            if ((argv[k] == "-c" || argv[k] == "--cmd") && k + 1 < argv.size()) run = argv[++k];
            else if (argv[k].starts_with("+")) run = std::string_view(argv[k]).substr(1);
            else continue;
            while (run.starts_with(":") || run.starts_with(" ")) run.remove_prefix(1);
            if (run.starts_with("!")) scripts.emplace_back(run.substr(1));
        }
    } else if (name == "tmux") {
        if (auto script = tmuxScript(command)) scripts.push_back(std::move(*script));
    } else if (name == "su" || name == "runuser") {
        // «su USER -c CMD», «su -lc CMD», «su --command=CMD»: the user's shell runs CMD.
        auto script = firstWordAfterDashC(command);
        // The "-c" forms are tried first, then the «--command» forms.
        if (!script) script = optionValue(command, {"--command"});
        if (script) scripts.push_back(std::move(*script));
    } else if (name == "sg") {
        // «sg GROUP -c CMD» and «sg GROUP CMD»
        auto script = firstWordAfterDashC(command);
        // Without "-c", the word after the group is taken as the command.
        if (!script && command.argv.size() > 2) script = command.argv[2];
        if (script) scripts.push_back(std::move(*script));
    } else if (name == "npx" || (name == "npm" && command.argv.size() > 1 &&
                                 (command.argv[1] == "exec" || command.argv[1] == "x"))) {
        if (auto script = optionValue(command, {"-c", "--call"})) scripts.push_back(std::move(*script));
    } else if (name == "nix-shell" || name == "nix-build") {
        if (auto script = optionValue(command, {"--run", "--command"})) scripts.push_back(std::move(*script));
    } else if (name == "git") {
        gitScripts(command, scripts);
    } else if (name == "find") {
        findScripts(command, scripts);
    }
    return scripts;
}

}  // namespace brask::ShellLexer
