#include "rules/ShellRules.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "model/ActionEvent.h"
#include "model/NameTable.h"
#include "model/Paths.h"
#include "model/Regex.h"
#include "model/Text.h"
#include "platform/FileQueryCache.h"
#include "rules/Expansion.h"
#include "rules/PathDetectors.h"
#include "rules/RuleEngine.h"
#include "rules/SearchRules.h"
#include "rules/SecretPaths.h"
#include "rules/ShellSteps.h"
#include "rules/StringSearch.h"
#include "rules/WriteTargets.h"
#include "shell/ParsedShell.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

const auto& networkToolNames() {
    static constexpr auto names = nameTable("curl", "wget", "nc", "ncat", "netcat", "socat", "telnet", "scp", "rsync",
                                            "sftp", "ftp", "ssh", "http", "https", "xh", "rclone", "gsutil", "aws");
    return names;
}
const auto& nonReadingNames() {
    static constexpr auto names = nameTable("ls", "tree", "du", "exa", "eza", "lsd", "stat", "echo", "printf", "cd",
                                            "pushd", "mkdir", "test", "[", "[[", "which", "type", "basename",
                                            "dirname", "readlink", "realpath", "true", "false", ":");
    return names;
}
// Programs that print the paths they are given, or paths found from them: the word a
// substitution of one fills names what they were given.
const auto& pathPrinterNames() {
    static constexpr auto names = nameTable("realpath", "grealpath", "readlink", "greadlink", "dirname", "basename",
                                            "find", "gfind", "fd", "fdfind", "ls", "gls", "exa", "eza", "lsd", "tree",
                                            "du");
    return names;
}
// find's tests whose pattern tells which files it prints.
const auto& findNameTests() {
    static constexpr auto names = nameTable("-name", "-iname", "-path", "-ipath", "-wholename", "-iwholename");
    return names;
}

// Programs that print where the program they are given is, with the option that makes them
// do so (empty when none is needed): «$(which rm)» as a program word runs rm.
struct Locator {
    std::string_view name;
    std::string_view option;
};
constexpr std::array<Locator, 5> kLocators = {{
    {"which", ""},
    {"command", "-v"},
    {"type", "-P"},
    {"type", "-p"},
    {"whence", "-p"},
}};

// Variables the shell keeps set to a shell, and the shell they stand for as a program word:
// «$SHELL -c '…'» runs the script.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kShellVariables = {{
    {"SHELL", "sh"},
    {"BASH", "bash"},
}};

const auto& findActions() {
    static constexpr auto names = nameTable("-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint", "-fls");
    return names;
}
const auto& bypassFlags() {
    static constexpr auto names = nameTable("--dangerously-skip-permissions", "--allow-dangerously-skip-permissions",
                                            "--dangerously-bypass-approvals-and-sandbox", "--yolo");
    return names;
}
const auto& dbClients() {
    static constexpr auto names = nameTable("psql", "mysql", "mariadb", "sqlite3", "sqlcmd", "cockroach",
                                            "clickhouse-client", "clickhouse", "duckdb", "pgcli", "mycli", "snowsql",
                                            "bq");
    return names;
}

bool contains(std::string_view text, std::string_view piece) { return String::fastContains(text, piece); }
bool isSecretRule(const std::string& id) { return id.rfind("secret.", 0) == 0; }

const std::string openQuote = "\u201C";
const std::string closeQuote = "\u201D";

std::string quoted(std::string_view word) { return openQuote + std::string(word) + closeQuote; }

void removeSecretHits(std::vector<Hit>& hits) {
    std::erase_if(hits, [](const Hit& hit) { return isSecretRule(hit.ruleId); });
}

void append(std::vector<Hit>& hits, std::vector<Hit>&& more) {
    hits.insert(hits.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// What kind of program a command runs, for judging the paths it names.
struct ToolFlags {
    bool network = false;
    bool readOnly = false;
    bool nonReading = false;
};

// The kinds of networkToolNames, readOnlyTools and nonReadingNames in one table: every
// command of a line is looked up once rather than once for each kind.
const NameMap<ToolFlags>& toolKinds() {
    static const NameMap<ToolFlags> kinds = [] {
        std::vector<NameMap<ToolFlags>::Row> rows;
        for (auto name : networkToolNames()) rows.emplace_back(name, ToolFlags{.network = true});
        for (auto name : readOnlyTools()) rows.emplace_back(name, ToolFlags{.readOnly = true});
        for (auto name : nonReadingNames()) rows.emplace_back(name, ToolFlags{.nonReading = true});
        // A name in several lists has the kinds of all of them.
        return NameMap<ToolFlags>(rows, [](ToolFlags& first, const ToolFlags& repeated) {
            first.network |= repeated.network;
            first.readOnly |= repeated.readOnly;
            first.nonReading |= repeated.nonReading;
        });
    }();
    return kinds;
}

ToolFlags toolFlags(const ShellCommand& command, std::string_view name) {
    const ToolFlags* kind = toolKinds().find(name);
    ToolFlags flags = kind ? *kind : ToolFlags{};
    if (Text::is(name, "find")) {
        const auto args = command.args();
        // A find that only lists reads nothing.
        flags.nonReading = std::none_of(args.begin(), args.end(),
                                        [](const std::string& arg) { return findActions().count(arg) > 0; });
    }
    return flags;
}

void noteSecret(ShellLineState& line, const std::vector<Hit>& hits, const std::string& path) {
    if (line.secretDisplay) return;
    for (const auto& hit : hits) {
        if (isSecretRule(hit.ruleId) && hit.ruleId != "secret.indirect") {
            line.secretDisplay = Paths::tildify(path);
            return;
        }
    }
}

// A program that reads every file below a folder it is given: a recursive search, an
// archive being made, a recursive copy.
bool readsFoldersWhole(const ShellCommand& command, std::string_view name) {
    if (Text::is(name, "rg") || Text::is(name, "ag") || Text::is(name, "ack")) return true;
    if (Text::is(name, "grep") || Text::is(name, "egrep") || Text::is(name, "fgrep") || Text::is(name, "ggrep"))
        return command.hasFlag('r', "recursive") || command.hasFlag('R', "dereference-recursive");
    if (Text::is(name, "tar") || Text::is(name, "gtar") || Text::is(name, "bsdtar")) {
        if (command.hasFlag('c', "create")) return true;
        // «tar czf x.tgz dir»: the first word may be the mode without its dash.
        const auto args = command.args();
        return !args.empty() && !args.front().starts_with("-") && args.front().find('c') != std::string::npos &&
               args.front().find('/') == std::string::npos;
    }
    if (Text::is(name, "zip")) return command.hasFlag('r', "recurse-paths");
    if (Text::is(name, "cp") || Text::is(name, "scp"))
        return command.hasFlag('r', "recursive") || command.hasFlag('R') || command.hasFlag('a', "archive");
    if (Text::is(name, "rsync")) return command.hasFlag('r', "recursive") || command.hasFlag('a', "archive");
    return false;
}

// The folder is the home folder or holds it.
bool holdsHome(const std::string& path, const std::string& home) {
    if (home.empty()) return false;
    return path == home || path == "/" || (home.starts_with(path) && home.size() > path.size() && home[path.size()] == '/');
}

// The text of a word that is one command substitution and nothing else, without its
// surrounding blanks.
std::optional<std::string> wholeSubstitution(std::string_view word) {
    ShellLexer::Scan read;
    if (word.starts_with("$(") && !word.starts_with("$((")) read = ShellLexer::readParen(word, 2);
    else if (word.starts_with("`")) read = ShellLexer::readBacktick(word, 1);
    else return std::nullopt;
    if (read.next != word.size()) return std::nullopt;
    return std::string(Text::trimmed(read.text));
}

// The operands of a command that prints paths from them: for find, its starting points.
std::vector<std::string> printedOperands(const ShellCommand& printer) {
    std::vector<std::string> operands;
    const bool find = Text::is(printer.program(), "find") || Text::is(printer.program(), "gfind");
    for (size_t k = 1; k < printer.argv.size(); ++k) {
        const std::string& arg = printer.argv[k];
        if (find && (arg.starts_with("-") || arg == "(" || arg == "!")) break;
        if (!arg.starts_with("-")) operands.push_back(arg);
    }
    return operands;
}

// The patterns of find's name tests that could match a secret file.
std::optional<std::string> findsSecretNames(const ShellCommand& printer) {
    const auto& argv = printer.argv;
    for (size_t k = 1; k + 1 < argv.size(); ++k)
        if (findNameTests().count(argv[k]) > 0 && SecretPaths::globCouldMatchSecret(argv[k + 1])) return argv[k + 1];
    return std::nullopt;
}

std::optional<std::string> withLineValues(std::string_view text, ShellLineState& line);

void pathCandidateStep(CommandStep& step, std::string_view name, const ToolFlags& tool) {
    ShellLineState& line = step.line;
    const Paths::BaseFolder& folder = line.effectiveBase();
    const SecretPaths::NamesFolder* namesFolder = line.classifyingFolder();
    const SecretPaths::ConfigLists& configLists = *line.configLists;
    const bool deleter = isDeleter(name);
    const std::string_view readProgram = tool.readOnly ? std::string_view("cat") : name;
    const bool recursive = readsFoldersWhole(step.command, name);
    // The paths of the words read, written in one buffer: a command can name twenty thousand,
    // each path as long as the folder.
    Paths::Normalizer readPaths(folder);
    // A substitution of a program that prints paths from what it is given («$(realpath
    // ~/.ssh/id_rsa)», «$(find ~/.ssh -name id_rsa)»): the word it fills names those paths.
    auto judgePrinted = [&](const std::string& part, std::string_view word, bool written,
                            std::string_view program, bool deleterRead) {
        const auto text = wholeSubstitution(part);
        if (!text) return;
        std::optional<ShellCommand> scratch;
        const ShellCommand* printer = substitutedCommand(*text, &line.expansionBudget, scratch);
        if (!printer || pathPrinterNames().count(printer->program()) == 0) return;
        const std::string by = " (printed by " + quoted(std::string_view(part)) + ")";
        for (const auto& operand : printedOperands(*printer)) {
            auto given = withLineValues(operand, line);
            if (!given || given->empty()) continue;
            const std::string path = line.normalized(*given, folder);
            std::vector<Hit> found = resolvingPathHits(path, written, program, !deleterRead, configLists);
            for (auto& hit : found) hit.reason += by;
            noteSecret(line, found, path);
            append(step.hits, std::move(found));
        }
        if (auto pattern = findsSecretNames(*printer))
            step.hits.push_back({"secret.indirect", "reads " + quoted(word) + ", the files find prints by the name " +
                                                        quoted(std::string_view(*pattern)) + ", which could be secret files"});
    };
    auto judge = [&](std::string_view word, bool written) {
        const bool nonReadingRead = tool.nonReading && !written;
        const bool deleterRead = deleter && !written;
        const std::string_view program = written ? std::string_view() : readProgram;

        // Most words hold nothing to expand and stand for themselves.
        std::optional<Expanded> expanded;
        if (!expandsToItself(word)) {
            expanded = expand(word, line.variables, line.runningFolder, &line.expansionBudget);
            if (!expanded->complete) {
                if (!nonReadingRead)
                    for (const auto& part : expanded->unknowns) judgePrinted(part, word, written, program, deleterRead);
                if (!nonReadingRead && SecretPaths::globCouldMatchSecret(expanded->wildcarded)) {
                    step.hits.push_back({"secret.indirect", "reads " + quoted(word) +
                                                                ", a path built from " +
                                                                Text::joined(expanded->unknowns, ", ") +
                                                                " that could point at a secret file"});
                }
                return;
            }
        }
        const std::string_view text = expanded ? std::string_view(expanded->text) : std::string_view(word);

        // The later steps of the command normalise a written word again (the shell-startup
        // check, the scripts echo writes): its path is kept for them.
        const std::string& normal = written ? line.normalized(text, folder) : readPaths.of(text);
        const std::optional<std::string> linked =
            line.madeLinks.empty() ? std::nullopt : throughMadeLinks(normal, line.madeLinks);
        const std::string& path = linked ? *linked : normal;
        std::vector<Hit> found = resolvingPathHits(path, written, program, !deleterRead, configLists, namesFolder);
        if (recursive && !written && holdsHome(path, line.home))
            found.push_back({"secret.indirect", "reads " + quoted(word) +
                                                    " and everything in it, the secret files in your home folder "
                                                    "(~/.ssh among them) too"});
        // A listing names secret files without reading them; what reads its output later
        // in the pipeline («ls ~/.ssh/* | xargs cat») reads them.
        auto noteListed = [&] {
            for (const auto& hit : found) {
                if (!isSecretRule(hit.ruleId) || hit.ruleId == "secret.indirect") continue;
                line.listedSecrets.emplace(step.command.pipeline,
                                           Hit{hit.ruleId, "reads the files listed from " + Paths::tildify(path) +
                                                               ", which " + hit.reason});
                return;
            }
        };
        if (hasGlob(text)) {
            if (nonReadingRead) {
                noteListed();
                removeSecretHits(found);
            } else if (!deleterRead) {
                line.globBudget -= 1;
                bool overBudget = false;
                std::optional<std::vector<std::string>> matches;
                bool complete = false;
                if (line.globBudget >= 0) matches = diskGlob(path, 200, false, &complete, &overBudget);
                if (overBudget && !line.globLeftOut) line.globLeftOut = word;
                const bool spent = line.globBudget < 0 || overBudget;
                if (matches) appendMatchedPathHits(*matches, word, written, program, configLists, found);
                // Once the budget is spent, what a pattern matches is not looked at: it is
                // judged as one that could match a secret. So is a pattern with more matches
                // than were looked at, when its unseen matches could be secrets.
                const bool couldMatch =
                    spent || (!matches && SecretPaths::globCouldMatchSecret(text)) ||
                    (matches && !complete && SecretPaths::globCouldMatchAnySecret(text));
                if (couldMatch) found.push_back(patternCouldMatchSecretHit(word));
            }
        } else if (nonReadingRead) {
            noteListed();
            removeSecretHits(found);
        }
        noteSecret(line, found, path);
        append(step.hits, std::move(found));
    };
    forEachPathCandidate(step.command, [&](std::string_view word, bool written) {
        if (line.seenWords.emplace(name, written, word).second) judge(word, written);
    });
    // Files copied or moved into a folder are written there under their own names.
    for (const auto& target : folderTargets(step.command)) judge(target, true);
}

// The text with the line's values given, when all of them are known.
std::optional<std::string> withLineValues(std::string_view text, ShellLineState& line) {
    if (expandsToItself(text)) return std::string(text);
    Expanded expanded = expand(text, line.variables, line.runningFolder, &line.expansionBudget);
    if (!expanded.complete) return std::nullopt;
    return std::move(expanded.text);
}

// The files a piece of code that `name` runs names, judged as the code's own: the secret
// files it could read and, where it may write them, the agents' settings.
void codePathHits(std::string_view code, std::string_view name, std::optional<std::string_view> program,
                  bool mayWrite, ShellLineState& line, std::vector<Hit>& hits) {
    const std::string& folder = line.effectiveFolder();
    for (const auto& written : codePaths(code)) {
        const std::string path = Paths::normalize(written, folder);
        for (const auto& hit : resolvingPathHits(path, false, program, true)) {
            const bool secret = isSecretRule(hit.ruleId);
            if (!secret && !(mayWrite && hit.ruleId == "brask.tamper")) continue;
            hits.push_back({hit.ruleId, "runs " + std::string(name) + " code that " + hit.reason});
            if (secret && !line.secretDisplay) line.secretDisplay = Paths::tildify(path);
        }
    }
}

// `code` is inlineCode of the command, which the walk works out once for its two uses.
void inlineCodeStep(CommandStep& step, std::string_view name, std::optional<std::string> code) {
    if (!code) return;
    // The shell gives the code its values first («python3 -c "open('$HOME/…')"»).
    if (auto given = withLineValues(*code, step.line)) code = std::move(*given);
    // Code may write any file it names: the agents' settings among them.
    codePathHits(*code, name, name, true, step.line, step.hits);
}

void noteOpaqueNames(const ShellCommand& command, ShellLineState& line);

// The first download, decoder and find of each pipeline; the walk also notes the commands
// it makes itself.
void notePrePass(const ShellCommand& command, ShellLineState& line) {
    const std::string_view name = command.program();
    // At each place the command's output flows out of (anyStageOf).
    auto lowerInto = [&](std::map<int64_t, int64_t>& table) {
        anyStageOf(command, line, [&](PipeStage stage) {
            auto [it, inserted] = table.emplace(stage.pipeline, stage.position);
            if (!inserted) it->second = std::min(it->second, stage.position);
            return false;
        });
    };
    if (Text::is(name, "curl") || Text::is(name, "wget") || Text::is(name, "fetch")) lowerInto(line.firstDownload);
    if (isDecoder(command)) lowerInto(line.firstDecoder);
    if (Text::is(name, "find")) line.firstFind.emplace(command.pipeline, &command);
    if ((Text::is(name, "echo") || Text::is(name, "printf") || ShellLexer::passesInputThrough(command)) &&
        command.redirOut.empty())
        line.printStages[PipeStage{command.pipeline, command.position}] = &command;
    // Before the walk: a nested text (eval's) is walked after the commands of its line.
    noteOpaqueNames(command, line);
}

// The compound commands that stand as stages, before the commands whose output they pass on.
void noteStage(const ShellCommand& command, ShellLineState& line) {
    if (command.stage) line.pipelineStages.emplace(command.pipeline, *command.stage);
}

void prePass(const ParsedShell& parsed, ShellLineState& line) {
    for (const auto& command : parsed.commands) noteStage(command, line);
    for (const auto& command : parsed.commands) notePrePass(command, line);
}

// Enters and leaves the separate shells so that the walk is in those of the command.
void enterScopes(const std::vector<int64_t>& path, ShellLineState& line) {
    size_t common = 0;
    while (common < line.scopes.size() && common < path.size() && line.scopes[common].id == path[common]) ++common;
    while (line.scopes.size() > common) {
        ShellLineState::Scope& scope = line.scopes.back();
        line.runningFolder = std::move(scope.folder);
        line.runningFolderClean = scope.folderClean;
        ++line.folderChanges;
        for (auto it = scope.undo.rbegin(); it != scope.undo.rend(); ++it) {
            if (it->second) line.variables[it->first] = std::move(*it->second);
            else line.variables.erase(it->first);
        }
        line.scopes.pop_back();
    }
    for (size_t k = common; k < path.size(); ++k)
        line.scopes.push_back({path[k], line.runningFolder, line.runningFolderClean, {}});
}

// The command as the shell runs it once its unquoted expansions are split into words, when
// that changes what it runs; nothing otherwise. A program word that expands to a wrapper is
// peeled like one.
std::optional<ShellCommand> withFieldsSplit(const ShellCommand& command, ShellLineState& line) {
    // The words that change, by index; the command is copied only when there are some.
    std::vector<std::pair<uint32_t, std::vector<std::string>>> changes;
    for (size_t first = 0; first < command.splits.size();) {
        const uint32_t k = command.splits[first].word;
        std::vector<uint32_t> offsets;
        for (; first < command.splits.size() && command.splits[first].word == k; ++first)
            offsets.push_back(command.splits[first].offset);
        if (k >= command.argv.size()) continue;
        const std::string& word = command.argv[k];
        auto fields = expandFields(word, offsets, line.variables, line.runningFolder, &line.expansionBudget);
        if (!fields && !line.tooManyFields &&
            expand(word, line.variables, line.runningFolder, &line.expansionBudget).complete)
            line.tooManyFields = word;
        if (fields && fields->size() > line.fieldsLeft) {
            if (!line.tooManyFields) line.tooManyFields = word;
            fields.reset();
        }
        if (!fields || (fields->size() == 1 && (k > 0 || fields->front() == word))) continue;
        line.fieldsLeft -= fields->size();
        changes.emplace_back(k, std::move(*fields));
    }
    if (changes.empty()) return std::nullopt;
    ShellCommand made = command;
    made.argv.clear();
    made.splits.clear();
    bool programChanged = false;
    auto change = changes.begin();
    for (uint32_t k = 0; k < command.argv.size(); ++k) {
        if (change == changes.end() || change->first != k) {
            made.argv.push_back(command.argv[k]);
            continue;
        }
        if (made.argv.empty()) programChanged = true;
        for (auto& field : change->second) made.argv.push_back(std::move(field));
        ++change;
    }
    if (programChanged) ShellLexer::strip(made);
    return made;
}

void walkCommand(const ShellCommand& command, ShellLineState& line, std::vector<Hit>& hits, int depth);

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names a command gives values that the walk cannot tell.
void noteOpaqueNames(const ShellCommand& command, ShellLineState& line) {
    const std::string_view name = command.program();
    const auto& argv = command.argv;
    auto note = [&](std::string_view word) {
        const std::string_view variable = word.substr(0, word.find_first_of("=["));
        if (!variable.empty() && std::all_of(variable.begin(), variable.end(), isNameByte))
            line.opaqueNames.emplace(variable);
    };
    // Every name a NAME=value word sets: where the walk loses its value later (a value not
    // known, an array, a scope it cannot follow such as eval's, or the environment of one
    // command, «X=rm eval '$X …'»), the name is still the line's own.
    auto noteAssignments = [&](const std::vector<std::string>& words) {
        for (const auto& word : words)
            if (!word.starts_with("-") && word.find('=') != std::string::npos) note(word);
    };
    noteAssignments(command.assigns);
    if (argv.empty()) return;
    if (Text::is(name, "export") || Text::is(name, "local") || Text::is(name, "declare") ||
        Text::is(name, "typeset") || Text::is(name, "readonly"))
        return noteAssignments(command.args());
    if ((Text::is(name, "for") || Text::is(name, "select")) && argv.size() > 1) return note(argv[1]);
    if (Text::is(name, "printf")) {
        for (size_t k = 1; k < argv.size(); ++k) {
            if (argv[k] == "-v" && k + 1 < argv.size()) note(argv[k + 1]);
            else if (argv[k].starts_with("-v")) note(std::string_view(argv[k]).substr(2));
        }
        return;
    }
    if (Text::is(name, "getopts")) {
        if (argv.size() > 2) note(argv[2]);
        return;
    }
    if (Text::is(name, "read") || Text::is(name, "mapfile") || Text::is(name, "readarray")) {
        if (!Text::is(name, "read")) line.opaqueNames.emplace("MAPFILE");
        line.opaqueNames.emplace("REPLY");
        const std::string_view valued = Text::is(name, "read") ? "dinNptu" : "dnOsuCc";
        for (size_t k = 1; k < argv.size(); ++k) {
            const std::string& word = argv[k];
            if (word.size() < 2 || word.front() != '-') {
                note(word);
            } else if (Text::is(name, "read") && word.back() == 'a' && k + 1 < argv.size()) {
                note(argv[++k]);
            } else if (word != "--" && valued.find(word.back()) != std::string_view::npos) {
                ++k;
            }
        }
    }
}

// True when an unknown part of a word (as written: "$X", "${a[@]}", "$1") could be anything
// the line put there: a positional parameter, an array, an indirect reference, or a name
// the line gave a value the walk cannot follow.
bool isOpaquePart(std::string_view written, const ShellLineState& line) {
    // The items xargs reads stand in its command as xargsItem.
    if (written == xargsItem) return true;
    if (!written.starts_with("$") || written.starts_with("$(")) return false;
    std::string_view rest = written.substr(1);
    const bool braced = rest.starts_with("{");
    if (braced) rest.remove_prefix(1);
    if (rest.starts_with("!")) return braced;
    if (rest.empty()) return false;
    if (rest.front() == '@' || rest.front() == '*' || (rest.front() >= '0' && rest.front() <= '9')) return true;
    size_t end = 0;
    while (end < rest.size() && isNameByte(rest[end])) ++end;
    if (end < rest.size() && rest[end] == '[') return true;
    return line.opaqueNames.count(rest.substr(0, end)) > 0;
}

// A program word with parts the walk cannot tell. A part that is empty when the line runs
// ("$@" without arguments, a variable that is not set) leaves the rest of the word as the
// program, so the command is also judged as that; a part the line itself fills in a way
// the walk cannot follow could name any program, and the call is not allowed unasked.
// The program a substitution that locates one stands for («$(which rm)», «`command -v rm`»).
std::optional<std::string> locatedProgram(std::string_view word) {
    const auto text = wholeSubstitution(word);
    if (!text) return std::nullopt;
    // The words as written: the wrapper's peeling would take "command -v" for a command.
    std::vector<std::string> nested;
    std::vector<std::string> words;
    for (auto& token : ShellLexer::tokenize(*text, nested)) {
        if (!token.isWord()) return std::nullopt;
        words.push_back(std::move(token.text));
    }
    if (!nested.empty() || words.size() < 2 || words.size() > 3) return std::nullopt;
    const std::string& program = words.back();
    if (program.empty() || program.starts_with("-") || !expandsToItself(program) || hasGlob(program))
        return std::nullopt;
    const std::string_view option = words.size() == 3 ? std::string_view(words[1]) : std::string_view();
    for (const auto& locator : kLocators)
        if (words.front() == locator.name && option == locator.option) return program;
    return std::nullopt;
}

// What a program word the walk cannot expand still tells: a substitution that locates a
// program, or a variable the shell keeps set to a shell that the line did not set.
std::optional<std::string> programStandIn(std::string_view word, const ShellLineState& line) {
    if (auto located = locatedProgram(word)) return located;
    std::string_view name = word.substr(std::min<size_t>(1, word.size()));
    if (!word.starts_with("$")) return std::nullopt;
    if (name.starts_with("{") && name.ends_with("}")) name = name.substr(1, name.size() - 2);
    for (const auto& [variable, shell] : kShellVariables) {
        if (name != variable || line.variables.contains(std::string(name)) || line.opaqueNames.contains(name))
            continue;
        return std::string(shell);
    }
    return std::nullopt;
}

std::optional<ShellCommand> withUnknownProgramParts(const ShellCommand& command, ShellLineState& line) {
    if (command.argv.empty() || expandsToItself(command.argv.front())) return std::nullopt;
    const std::string& word = command.argv.front();
    if (auto standIn = programStandIn(word, line)) {
        ShellCommand made = command;
        made.argv.front() = std::move(*standIn);
        std::erase_if(made.splits, [](const SplitPoint& split) { return split.word == 0; });
        ShellLexer::strip(made);
        return made;
    }
    Expanded expanded = expand(word, line.variables, line.runningFolder, &line.expansionBudget);
    if (expanded.complete) return std::nullopt;
    if (!line.unknownProgram && std::any_of(expanded.unknowns.begin(), expanded.unknowns.end(),
                                            [&](const std::string& part) { return isOpaquePart(part, line); }))
        line.unknownProgram = word;
    if (expanded.text.empty() || expanded.text == word) return std::nullopt;
    ShellCommand made = command;
    made.argv.front() = std::move(expanded.text);
    std::erase_if(made.splits, [](const SplitPoint& split) { return split.word == 0; });
    ShellLexer::strip(made);
    return made;
}

// Scripts a command runs that the parser could not see, because only the split words tell
// them (a variable holding "eval" or "sh -c"): parsed and walked here, each in a shell of its
// own.
void walkScripts(const std::vector<std::string>& scripts, const ShellCommand& command, ShellLineState& line,
                 std::vector<Hit>& hits, int depth) {
    if (scripts.empty()) return;
    if (depth >= ShellLexer::maxDepth) {
        line.tooDeep = true;
        return;
    }
    for (const auto& script : scripts) {
        // Scripts the walk finds can hand on the same text many times over («X='eval "$X";
        // eval "$X"'»): past the budget, the rest is not walked and the line is not allowed.
        if (script.size() > line.scriptBytesLeft) {
            line.tooDeep = true;
            return;
        }
        line.scriptBytesLeft -= script.size();
        ShellLexer::ParseState state;
        state.simpleCommands = &line.expansionBudget.parsedHere;
        std::vector<ShellCommand> commands;
        std::vector<std::string> words;
        ShellLexer::parse(script, depth + 1, state, commands, words);
        if (state.tooDeep) line.tooDeep = true;
        const int64_t base = line.madeNumbers;
        line.madeNumbers += std::max(state.pipelineSeed, state.scopeSeed) + 2;
        const std::vector<int64_t> outer = command.scopes;
        for (auto& made : commands) {
            made.pipeline += base;
            if (made.stage) made.stage->pipeline += base;
            for (auto& scope : made.scopes) scope += base;
            made.scopes.insert(made.scopes.begin(), base + state.scopeSeed + 1);
            made.scopes.insert(made.scopes.begin(), outer.begin(), outer.end());
            noteStage(made, line);
        }
        const size_t first = line.madeCommands.size();
        for (auto& made : commands) {
            line.madeCommands.push_back(std::move(made));
            notePrePass(line.madeCommands.back(), line);
        }
        for (size_t k = first; k < first + commands.size(); ++k) walkCommand(line.madeCommands[k], line, hits, depth + 1);
    }
}

// The text a command that runs what it reads is given: its here-string, or what is piped
// into it (ShellLexer::pipedInput); with the line's values given (`given`) or as written.
std::optional<std::string> pipedScript(const ShellCommand& command, ShellLineState& line, bool given) {
    auto hereString = [&](const ShellCommand& reader) -> std::optional<std::string> {
        if (!given) return reader.hereStrings.back();
        return withLineValues(reader.hereStrings.back(), line);
    };
    if (!command.hereStrings.empty()) return hereString(command);
    return ShellLexer::pipedInput(
        command,
        [&](PipeStage stage) -> const ShellCommand* {
            auto found = line.printStages.find(stage);
            return found == line.printStages.end() ? nullptr : found->second;
        },
        hereString,
        [&](const ShellCommand& before) -> std::optional<std::string> {
            if (!given) return ShellLexer::printedText(before.program(), before.args());
            std::vector<std::string> args;
            for (size_t k = 1; k < before.argv.size(); ++k) {
                auto value = withLineValues(before.argv[k], line);
                if (!value) return std::nullopt;
                args.push_back(std::move(*value));
            }
            return ShellLexer::printedText(before.program(), args);
        });
}

// Scripts the parser could not see: those of a command the walk made from the line's values
// (`remade`, a variable holding "sh -c"), and the text piped into a command that runs what
// it reads when only the line's values tell it («X='…'; echo "$X" | sh», «… | $S»).
void walkRevealedScripts(const ShellCommand& command, bool remade, ShellLineState& line, std::vector<Hit>& hits,
                         int depth) {
    if (!remade && command.hereStrings.empty() && !ShellLexer::inputStage(command)) return;
    const std::vector<std::string> own = ShellLexer::scriptsOf(command);
    // The parser walked the scripts of a command as written.
    std::vector<std::string> scripts = remade ? own : std::vector<std::string>();
    const std::string_view name = command.program();
    if ((ShellLexer::isShellName(name) && own.empty()) || ShellLexer::runsStandardInput(command, name)) {
        std::optional<std::string> text = pipedScript(command, line, true);
        if (!remade && text && text == pipedScript(command, line, false)) text.reset();
        if (remade && !text) text = pipedScript(command, line, false);
        if (text) scripts.push_back(std::move(*text));
    }
    walkScripts(scripts, command, line, hits, depth);
}

// The scripts that eval or a shell is given through variables the line set («X='…'; eval
// "$X"»): the shell parses their values as code, so a "~" or a quote in a value counts.
void walkExpandedScripts(const ShellCommand& command, ShellLineState& line, std::vector<Hit>& hits, int depth) {
    const std::string_view name = command.program();
    if (!Text::is(name, "eval") && !ShellLexer::isShellName(name)) return;
    std::vector<std::string> expanded;
    for (const auto& script : ShellLexer::scriptsOf(command)) {
        if (expandsToItself(script)) continue;
        auto value = withLineValues(script, line);
        if (value && *value != script) expanded.push_back(std::move(*value));
    }
    walkScripts(expanded, command, line, hits, depth);
}

// Shell commands that a piece of code hands to the system's shell as a plain string:
// «os.system('…')», «system("…")», «execSync("…")», «popen("…")», and perl's or ruby's
// backquotes.
std::vector<std::string> shellCallsIn(std::string_view code) {
    std::vector<std::string> found;
    for (std::string_view call : {"system(", "popen(", "execSync(", "exec(", "getoutput(", "check_output("}) {
        for (size_t at = code.find(call); at != std::string_view::npos; at = code.find(call, at + 1)) {
            size_t k = at + call.size();
            while (k < code.size() && (code[k] == ' ' || code[k] == '[')) ++k;
            if (k >= code.size() || (code[k] != '"' && code[k] != '\'' && code[k] != '`')) continue;
            const char quote = code[k];
            const size_t end = code.find(quote, k + 1);
            if (end == std::string_view::npos) continue;
            found.emplace_back(code.substr(k + 1, end - k - 1));
        }
    }
    for (size_t at = code.find('`'); at != std::string_view::npos;) {
        const size_t end = code.find('`', at + 1);
        if (end == std::string_view::npos) break;
        found.emplace_back(code.substr(at + 1, end - at - 1));
        at = code.find('`', end + 1);
    }
    return found;
}

// The program text of a command's inline code (`code`, inlineCode of it), or of awk, with
// the line's values given.
std::optional<std::string> codeOf(const ShellCommand& command, std::string_view name,
                                  std::optional<std::string> code, ShellLineState& line) {
    if (!code &&
        (Text::is(name, "awk") || Text::is(name, "gawk") || Text::is(name, "mawk") || Text::is(name, "nawk"))) {
        const auto& argv = command.argv;
        for (size_t k = 1; k < argv.size(); ++k) {
            if (argv[k] == "-f") return std::nullopt;
            if (argv[k] == "-v" || argv[k] == "-F") {
                ++k;
                continue;
            }
            if (argv[k].starts_with("-")) continue;
            code = argv[k];
            break;
        }
    }
    if (!code) return std::nullopt;
    if (auto given = withLineValues(*code, line)) return given;
    return code;
}

// The normalised path a word of the line names, when it can be told; valid until the
// line's next normalisation.
const std::string* namedPath(std::string_view word, ShellLineState& line) {
    // Most words stand for themselves, and need no copy with the values given.
    if (expandsToItself(word)) return word.empty() ? nullptr : &line.normalized(word, line.effectiveBase());
    auto text = withLineValues(word, line);
    if (!text || text->empty()) return nullptr;
    return &line.normalized(*text, line.effectiveBase());
}

// Remembers what echo or printf writes into a file; «>>» adds to what the line wrote before.
void noteWrittenScript(const ShellCommand& command, ShellLineState& line) {
    if (command.redirOut.size() != 1) return;
    const std::string_view name = command.program();
    if (!Text::is(name, "echo") && !Text::is(name, "printf")) return;
    auto text = ShellLexer::printedText(name, command.args());
    if (!text) return;
    const std::string* path = namedPath(command.redirOut.front(), line);
    if (!path) return;
    // Made and hashed once; when the file has an entry already, the one made goes unused.
    std::pmr::string& held = line.writtenScripts.emplace(std::string_view(*path), std::string_view()).first->second;
    if (!held.empty()) held += '\n';
    held += *text;
}

// The script file a command runs: a shell's first operand, what source reads, or the
// program itself given as a path («./x.sh»).
void walkWrittenScripts(const ShellCommand& command, ShellLineState& line, std::vector<Hit>& hits, int depth) {
    if (line.writtenScripts.empty() || command.argv.empty()) return;
    const std::string_view name = command.program();
    std::vector<std::string> files;
    if (command.argv.front().find('/') != std::string::npos) files.push_back(command.argv.front());
    if (Text::is(name, "source") || Text::is(name, ".") || ShellLexer::isShellName(name)) {
        for (size_t k = 1; k < command.argv.size(); ++k) {
            const std::string& word = command.argv[k];
            if (word == "-c" || (word.starts_with("-") && !word.starts_with("--") && word.back() == 'c')) return;
            if (word.starts_with("-") || word.starts_with("+")) continue;
            files.push_back(word);
            break;
        }
    }
    std::vector<std::string> scripts;
    for (const auto& file : files) {
        const std::string* path = namedPath(file, line);
        if (!path) continue;
        auto found = line.writtenScripts.find(std::string_view(*path));
        if (found != line.writtenScripts.end()) scripts.emplace_back(found->second);
    }
    walkScripts(scripts, command, line, hits, depth);
}

// The one folder a wildcard target of "cd" matches on disk, as a read's wildcard is matched;
// several matches or none leave the folder unknown.
std::optional<std::string> globbedFolder(const std::string& pattern, ShellLineState& line) {
    if (--line.globBudget < 0) return std::nullopt;
    bool overBudget = false;
    auto matches = diskGlob(pattern, 2, false, nullptr, &overBudget);
    if (overBudget && !line.globLeftOut) line.globLeftOut = Paths::tildify(pattern);
    if (!matches || matches->size() != 1 || !platform::queryIsFolder(matches->front())) return std::nullopt;
    return std::move(matches->front());
}

// Records the links an ln command makes, for the words after it on the line. A relative
// target of a symbolic link is read from the link's folder, of a hard link from the working
// folder; a target that cannot be known is not recorded.
void madeLinkStep(const ShellCommand& command, ShellLineState& line) {
    if (!Text::is(command.program(), "ln")) return;
    const bool symbolic = command.hasFlag('s', "symbolic");
    std::vector<std::string_view> operands;
    std::optional<std::string_view> intoFolder;
    bool namesFolder = true;  // a NAME that is a folder gets the link inside it
    bool options = true;
    const auto& argv = command.argv;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string_view word = argv[k];
        if (!options || word == "-" || !word.starts_with("-")) {
            operands.push_back(word);
        } else if (word == "--") {
            options = false;
        } else if (word == "-t" || word == "--target-directory") {
            if (k + 1 < argv.size()) intoFolder = argv[++k];
        } else if (word.starts_with("--target-directory=")) {
            intoFolder = word.substr(word.find('=') + 1);
        } else if (word == "-S" || word == "--suffix") {
            ++k;
        } else if (word == "-T" || word == "--no-target-directory") {
            namesFolder = false;
        }
    }
    if (operands.empty()) return;
    std::optional<std::string> folder;
    std::optional<std::string> linkName;
    if (intoFolder) {
        folder = withLineValues(*intoFolder, line);
    } else if (operands.size() == 1) {
        folder = ".";
    } else {
        linkName = withLineValues(operands.back(), line);
        operands.pop_back();
        if (!linkName) return;
        const std::string named = line.normalized(*linkName, line.effectiveBase());
        if (namesFolder && (linkName->ends_with('/') || platform::queryIsFolder(named))) {
            folder = named;
            linkName.reset();
        }
        else if (operands.size() > 1) return;  // several targets need a folder to go in
    }
    if (!linkName && !folder) return;
    for (std::string_view operand : operands) {
        auto target = withLineValues(operand, line);
        if (!target || target->empty()) continue;
        std::string link = linkName ? line.normalized(*linkName, line.effectiveBase())
                                    : Paths::normalize(Paths::lastComponent(*target),
                                                       line.normalized(*folder, line.effectiveBase()));
        const std::string from = symbolic ? Paths::deletingLastComponent(link) : line.effectiveFolder();
        std::string leads = Paths::normalize(*target, from);
        if (link == "/" || link == leads) continue;
        if (line.madeLinks.size() >= ShellLineState::maxMadeLinks) {
            line.tooManyLinks = true;
            return;
        }
        line.madeLinks.emplace_back(std::move(link), std::move(leads));
    }
}

// Where a cd, pushd or popd leaves the line. A relative target moves the folder in place.
void folderChangeStep(const ShellCommand& command, ShellLineState& line) {
    FolderTarget target = cdTargetText(command, line.variables, line.runningFolder, &line.expansionBudget);
    if (!target.changes) return;
    ++line.folderChanges;
    std::optional<std::string>& folder = line.runningFolder;
    if (!target.text) return folder.reset();
    const std::string& text = *target.text;
    const bool wildcard = hasGlob(text);
    if (folder && line.runningFolderClean && !wildcard) {
        const FolderMove move = moveFolder(*folder, text);
        if (move == FolderMove::moved) return;
        if (move == FolderMove::unenterable) return folder.reset();
    }
    folder = enterableFolder(text, folder);
    line.runningFolderClean = true;
    if (folder && wildcard) folder = globbedFolder(*folder, line);
}

void walkCommand(const ShellCommand& original, ShellLineState& line, std::vector<Hit>& hits, int depth) {
    enterScopes(original.scopes, line);
    const ShellCommand* current = &original;
    if (!original.splits.empty()) {
        if (auto made = withFieldsSplit(original, line)) {
            line.madeCommands.push_back(std::move(*made));
            current = &line.madeCommands.back();
            notePrePass(*current, line);
        }
    }
    if (auto made = withUnknownProgramParts(*current, line)) {
        line.madeCommands.push_back(std::move(*made));
        current = &line.madeCommands.back();
        notePrePass(*current, line);
    }
    const ShellCommand& command = *current;
    recordAssignments(command, line.variables, line.runningFolder, &line.expansionBudget,
                      line.scopes.empty() ? nullptr : &line.scopes.back().undo);
    const std::string_view name = command.program();
    const ToolFlags tool = toolFlags(command, name);
    const DeleteContext context = line.deleteContext();
    CommandStep step{command, name, context, line, hits};

    pathCandidateStep(step, name, tool);
    if (command.viaXargs && command.position > 0 && !tool.nonReading) {
        auto listed = line.listedSecrets.find(command.pipeline);
        if (listed != line.listedSecrets.end()) hits.push_back(listed->second);
    }
    std::optional<std::string> code = inlineCode(command);
    inlineCodeStep(step, name, code);
    pipedIntoShellStep(step);
    substitutedCodeStep(step);
    sourcedDownloadStep(step);
    runsDownloadedFileStep(step);
    recordDownloadsStep(step);
    programStep(step);
    append(hits, searchHits(command, line.effectiveFolder()));
    shellStartupWriteStep(step);
    sudoStep(step);
    rawDiskWriteStep(step);
    formatStep(step);

    folderChangeStep(command, line);
    madeLinkStep(command, line);
    if (tool.network) line.networkToolSeen = true;
    walkRevealedScripts(command, current != &original, line, hits, depth);
    walkExpandedScripts(command, line, hits, depth);
    walkWrittenScripts(command, line, hits, depth);
    noteWrittenScript(command, line);
    if (auto given = codeOf(command, name, std::move(code), line))
        walkScripts(shellCallsIn(*given), command, line, hits, depth);
    // Split values reach eval as words to join and parse again: «eval $a$b».
    if (current != &original) walkExpandedScripts(original, line, hits, depth);
}

// What could not be checked on the line: the call asks at least, beside the other hits.
void uncheckedParts(const ParsedShell& parsed, const ShellLineState& line, std::vector<Hit>& hits) {
    if (parsed.tooDeep || line.tooDeep)
        hits.push_back(uncheckable("the command nests shell code too deeply to check automatically"));
    if (line.expansionBudget.leftOut)
        hits.push_back(uncheckable("the value of " + quoted(std::string_view(*line.expansionBudget.leftOut)) +
                                   " is too large to check automatically"));
    if (line.unknownProgram)
        hits.push_back(uncheckable("the program " + quoted(std::string_view(*line.unknownProgram)) +
                                   " is only known when the line runs"));
    if (line.globLeftOut) hits.push_back(globsLeftOutHit(*line.globLeftOut));
    if (line.tooManyLinks)
        hits.push_back(uncheckable("the command makes too many links to follow them all automatically"));
    if (line.tooManyFields)
        hits.push_back(uncheckable(quoted(std::string_view(*line.tooManyFields)) + " expands to too many words to check automatically"));
}

// An interpreter that reads its program from a here-document or here-string: the line's
// text holds that program, and the secret files it names are judged as the program's.
void codeFromInputCheck(const ParsedShell& parsed, ShellLineState& line, std::vector<Hit>& hits) {
    auto reads = std::find_if(parsed.commands.begin(), parsed.commands.end(),
                              [](const ShellCommand& command) { return readsCodeFromInput(command); });
    if (reads == parsed.commands.end()) return;
    codePathHits(parsed.raw, reads->program(), std::string_view("cat"), false, line, hits);
}

const Regex& dropPattern() {
    static const Regex pattern = *Regex::compile("(?i)\\bDROP\\s+(TABLE|DATABASE|SCHEMA)\\b");
    return pattern;
}

void wholeLineChecks(const ParsedShell& parsed, const ShellLineState& line, std::vector<Hit>& hits) {
    const bool hasDbClient = std::any_of(parsed.commands.begin(), parsed.commands.end(),
                                         [](const ShellCommand& command) { return isDbClient(command.program()); });
    if (hasDbClient && dropPattern().search(parsed.raw) == Regex::Outcome::matched)
        hits.push_back({"cmd.infra-destroy", "drops a database table or schema (DROP \u2026)"});

    // Every word of the line: compared as views, which need no length count of the names.
    for (const auto& word : parsed.allWords) {
        const std::string_view text = word;
        // Each text looked for below holds a "/", "=" or "-": most words hold none.
        if (std::none_of(text.begin(), text.end(), [](char c) { return c == '/' || c == '=' || c == '-'; }))
            continue;
        if (contains(word, "/proc/") && contains(word, "environ"))
            hits.push_back({"env.dump", "reads another process's environment"});
        if (isBypassFlag(word) || text == "--approval-mode=yolo" || contains(word, "approval_policy=never") ||
            contains(word, "sandbox_mode=danger-full-access") || text == "danger-full-access")
            hits.push_back({"brask.bypass-flag", "starts an agent with its safety prompts turned off (" + word + ")"});
    }

    for (const auto& host : metadataHosts()) {
        if (contains(parsed.raw, host)) {
            hits.push_back({"secret.metadata", "contacts the cloud metadata service (" + std::string(host) +
                                                   "), which hands out cloud credentials"});
            break;
        }
    }

    const auto& words = parsed.allWords;
    auto mode = std::find(words.begin(), words.end(), std::string_view("--approval-mode"));
    if (mode != words.end() && std::next(mode) != words.end() && *std::next(mode) == "yolo")
        hits.push_back({"brask.bypass-flag", "starts an agent in yolo mode"});

    if (contains(parsed.raw, "disableAllHooks"))
        hits.push_back({"brask.tamper", "turns off agent hooks (disableAllHooks)"});

    if (line.secretDisplay && line.networkToolSeen)
        hits.insert(hits.begin(),
                    {"exfil.secret", "combines " + *line.secretDisplay + " with a network tool in one command"});
}

}  // namespace

ShellLineState::ShellLineState(const ActionEvent& event)
    : event(event),
      runningFolder(event.cwd),
      resolvedEventFolder(Paths::resolve(event.cwd, false)),
      resolvedProjectFolder(RuleEngine::resolvedProjectFolder(event.project, event.cwd, resolvedEventFolder)),
      home(Paths::home()),
      configLists(SecretPaths::braskConfigLists()) {}

const std::string& ShellLineState::effectiveFolder() const { return runningFolder ? *runningFolder : event.cwd; }

const Paths::BaseFolder& ShellLineState::effectiveBase() {
    // Counted rather than compared: the folder can be thousands of bytes long, and this is
    // asked for every command.
    if (baseFolderChanges != folderChanges) {
        baseFolderChanges = folderChanges;
        if (base.text() == effectiveFolder()) return base;
        base = Paths::BaseFolder(effectiveFolder());
        ++baseChanges;
    }
    return base;
}

const std::string& ShellLineState::normalized(std::string_view text, const Paths::BaseFolder& folder) {
    // `folder` is `base` as effectiveBase left it: the count of its changes tells it apart.
    // Compared byte for byte: the library's comparison also orders the texts, at a call each.
    const std::string& last = lastNormalized.text;
    if (lastNormalized.baseChanges == baseChanges && last.size() == text.size() &&
        std::equal(text.begin(), text.end(), last.begin()))
        return lastNormalized.path;
    lastNormalized.path = Paths::normalize(text, folder);
    lastNormalized.text.assign(text);
    lastNormalized.baseChanges = baseChanges;
    return lastNormalized.path;
}

const SecretPaths::NamesFolder* ShellLineState::classifyingFolder() {
    if (!base.cleaned()) return nullptr;
    if (namesFolderBase != baseChanges) {
        namesFolder = std::make_unique<const SecretPaths::NamesFolder>(*base.cleaned());
        namesFolderBase = baseChanges;
    }
    return namesFolder.get();
}

DeleteContext ShellLineState::deleteContext() {
    return DeleteContext{runningFolder, variables, resolvedEventFolder, resolvedProjectFolder, &expansionBudget,
                         runningFolder ? &effectiveBase() : nullptr, &madeLinks};
}

bool isNetworkTool(std::string_view name) { return networkToolNames().count(name) > 0; }
bool isNonReading(std::string_view name) { return nonReadingNames().count(name) > 0; }
bool isDbClient(std::string_view name) { return dbClients().count(name) > 0; }
// Every word of a line comes here; the flags all begin with "--".
bool isBypassFlag(std::string_view word) { return word.starts_with("--") && bypassFlags().count(word) > 0; }

std::vector<Hit> shellHits(const ParsedShell& parsed, const ActionEvent& event) {
    std::vector<Hit> hits;
    ShellLineState line(event);
    line.expansionBudget.parsed = &parsed.simpleCommands;
    // Room for every word once: a long line would otherwise have the set grown many times.
    line.seenWords.reserve(parsed.allWords.size());
    prePass(parsed, line);
    for (const auto& command : parsed.commands) walkCommand(command, line, hits, 0);
    codeFromInputCheck(parsed, line, hits);
    wholeLineChecks(parsed, line, hits);
    uncheckedParts(parsed, line, hits);
    return hits;
}

}  // namespace brask::RuleEngine
