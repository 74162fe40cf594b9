#include "shell/ShellWrappers.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "model/NameTable.h"
#include "shell/ShellLexer.h"

namespace brask::ShellLexer {
namespace {

constexpr int kMaxStripPasses = 12;

bool isDashed(const std::string& word) { return !word.empty() && word.front() == '-'; }

// The options of one wrapper that take a value, as its manual lists them.
struct WrapperOptions {
    std::string_view shortValues;               // letters of short options that take a value
    std::vector<std::string_view> longValues;   // long options (without "--") that take one
    std::string_view optionalShort = {};        // short options whose value may only be attached
    std::vector<std::string_view> wordOptions = {};  // single-dash words that take a value (arch -arch)
};

// One option met while reading a wrapper's options: its name as written ("-I", "--replace")
// and its value, if it has one.
struct Option {
    std::string name;
    std::optional<std::string> value;
};

// Reads the options from words[s] on, up to the first word that is none (after "--", the word
// after it). Each option with its value goes to `seen`. Returns the index of that word.
size_t readOptions(const std::vector<std::string>& words, size_t s, const WrapperOptions& spec,
                   std::vector<Option>* seen = nullptr) {
    auto note = [&](std::string name, std::optional<std::string> value) {
        if (seen) seen->push_back({std::move(name), std::move(value)});
    };
    while (s < words.size()) {
        const std::string& w = words[s];
        if (w == "--") return s + 1;
        if (w.size() < 2 || w.front() != '-') return s;
        if (w.starts_with("--")) {
            size_t equals = w.find('=');
            std::string name = w.substr(0, equals);
            if (equals != std::string::npos) {
                note(name, w.substr(equals + 1));
                ++s;
                continue;
            }
            bool takesValue = std::find(spec.longValues.begin(), spec.longValues.end(),
                                        std::string_view(name).substr(2)) != spec.longValues.end();
            if (takesValue && s + 1 < words.size()) {
                note(name, words[s + 1]);
                s += 2;
            } else {
                note(name, std::nullopt);
                ++s;
            }
            continue;
        }
        if (std::find(spec.wordOptions.begin(), spec.wordOptions.end(), w) != spec.wordOptions.end()) {
            note(w, s + 1 < words.size() ? std::optional<std::string>(words[s + 1]) : std::nullopt);
            s += 2;
            continue;
        }
        size_t used = 1;
        for (size_t k = 1; k < w.size(); ++k) {
            const char letter = w[k];
            const bool value = spec.shortValues.find(letter) != std::string_view::npos;
            const bool optional = !value && spec.optionalShort.find(letter) != std::string_view::npos;
            const bool attached = k + 1 < w.size();
            if (value && !attached && s + 1 < words.size()) used = 2;
            if (seen) {
                std::optional<std::string> given;
                if ((value || optional) && attached) given = w.substr(k + 1);
                else if (value && used == 2) given = words[s + 1];
                note(std::string("-") + letter, std::move(given));
            }
            if (value || optional) break;
        }
        s += used;
    }
    return s;
}

const WrapperOptions& sudoOptions() {
    static const WrapperOptions spec{"CDghpRrtTUu",
                                     {"close-from", "chdir", "group", "host", "prompt", "chroot", "role", "type",
                                      "command-timeout", "other-user", "user"}};
    return spec;
}
const WrapperOptions& doasOptions() {
    // doas's own options, and sudo's that take a value: doas refuses those, so reading them
    // as sudo does costs nothing and keeps a line written for either program judged alike.
    static const WrapperOptions spec{"aCughpUrtD", {}};
    return spec;
}
const WrapperOptions& envOptions() {
    // GNU and BSD env together.
    static const WrapperOptions spec{"uCSPLU", {"unset", "chdir", "split-string"}};
    return spec;
}
const WrapperOptions& timeoutOptions() {
    static const WrapperOptions spec{"ks", {"kill-after", "signal"}};
    return spec;
}
const WrapperOptions& niceOptions() {
    static const WrapperOptions spec{"n", {"adjustment"}};
    return spec;
}
const WrapperOptions& ioniceOptions() {
    static const WrapperOptions spec{"cnpPu", {"class", "classdata", "pid", "pgid", "uid"}};
    return spec;
}
const WrapperOptions& stdbufOptions() {
    static const WrapperOptions spec{"ioe", {"input", "output", "error"}};
    return spec;
}
const WrapperOptions& xargsOptions() {
    // GNU and BSD xargs together.
    static const WrapperOptions spec{"adEILnPsJRS",
                                     {"arg-file", "delimiter", "max-args", "max-procs", "max-chars",
                                      "process-slot-var"},
                                     "eil"};
    return spec;
}
const WrapperOptions& execOptions() {
    static const WrapperOptions spec{"a", {}};
    return spec;
}
const WrapperOptions& timeOptions() {
    static const WrapperOptions spec{"fo", {"format", "output"}};
    return spec;
}
const WrapperOptions& caffeinateOptions() {
    static const WrapperOptions spec{"tw", {}};
    return spec;
}
const WrapperOptions& chrtOptions() {
    static const WrapperOptions spec{"TPD", {"sched-runtime", "sched-period", "sched-deadline"}};
    return spec;
}
const WrapperOptions& flockOptions() {
    static const WrapperOptions spec{"wEc", {"timeout", "wait", "conflict-exit-code", "command"}};
    return spec;
}
const WrapperOptions& unshareOptions() {
    static const WrapperOptions spec{"SGRw",
                                     {"setuid", "setgid", "root", "wd", "propagation", "setgroups", "map-user",
                                      "map-group", "map-users", "map-groups", "monotonic", "boottime"}};
    return spec;
}
const WrapperOptions& archOptions() {
    static const WrapperOptions spec{"", {}, "", {"-arch", "-d", "-e"}};
    return spec;
}
const WrapperOptions& noOptions() {
    static const WrapperOptions spec{"", {}};
    return spec;
}

// Wrappers whose options are all that stands between them and the program they run, and how
// many words after the options still belong to them (timeout's duration, taskset's mask).
struct PlainWrapper {
    std::string_view name;
    const WrapperOptions& (*options)();
    size_t operands;
};

// Programs that run the command after their options: as another user, in a sandbox, a new
// root or namespace, a service unit, a virtual display, a detached terminal, or under a
// tracer.
const WrapperOptions& runuserOptions() {
    static const WrapperOptions spec{"ugGw", {"user", "group", "supp-group", "whitelist-environment"}};
    return spec;
}
const WrapperOptions& pkexecOptions() {
    static const WrapperOptions spec{"", {"user"}};
    return spec;
}
const WrapperOptions& systemdRunOptions() {
    static const WrapperOptions spec{
        "upEHM",
        {"unit", "property", "setenv", "uid", "gid", "nice", "working-directory", "machine", "host", "description",
         "slice", "on-active", "on-boot", "on-startup", "on-unit-active", "on-unit-inactive", "on-calendar",
         "timer-property", "path-property", "socket-property", "service-type", "expand-environment"}};
    return spec;
}
const WrapperOptions& traceOptions() {
    static const WrapperOptions spec{"oepsuEabIOPSXAlnx", {"output", "trace", "attach", "string-limit", "user", "env"}};
    return spec;
}
const WrapperOptions& prootOptions() {
    static const WrapperOptions spec{"rbwqk", {"rootfs", "bind", "mount", "cwd", "pwd", "qemu", "kernel-release"}};
    return spec;
}
const WrapperOptions& fakerootOptions() {
    static const WrapperOptions spec{"lsi", {"lib", "faked"}};
    return spec;
}
const WrapperOptions& nsenterOptions() {
    static const WrapperOptions spec{"tSG", {"target", "setuid", "setgid"}};
    return spec;
}
const WrapperOptions& xvfbRunOptions() {
    static const WrapperOptions spec{"nsfepw", {"server-num", "server-args", "auth-file", "error-file", "xauth-protocol", "wait"}};
    return spec;
}
const WrapperOptions& screenOptions() {
    static const WrapperOptions spec{"SchpTte", {}};
    return spec;
}

const std::vector<PlainWrapper>& plainWrappers() {
    static const std::vector<PlainWrapper> wrappers{
        {"command", noOptions, 0},       {"builtin", noOptions, 0},   {"exec", execOptions, 0},
        {"nohup", noOptions, 0},         {"time", timeOptions, 0},    {"caffeinate", caffeinateOptions, 0},
        {"stdbuf", stdbufOptions, 0},    {"unbuffer", noOptions, 0},  {"nice", niceOptions, 0},
        {"ionice", ioniceOptions, 0},    {"timeout", timeoutOptions, 1}, {"gtimeout", timeoutOptions, 1},
        {"setsid", noOptions, 0},        {"taskset", noOptions, 1},   {"unshare", unshareOptions, 0},
        {"busybox", noOptions, 0},
        {"runuser", runuserOptions, 0},  {"pkexec", pkexecOptions, 0}, {"systemd-run", systemdRunOptions, 0},
        {"strace", traceOptions, 0},     {"ltrace", traceOptions, 0}, {"valgrind", noOptions, 0},
        {"firejail", noOptions, 0},      {"proot", prootOptions, 0},  {"fakeroot", fakerootOptions, 0},
        {"chroot", noOptions, 1},        {"nsenter", nsenterOptions, 0}, {"dbus-launch", noOptions, 0},
        {"xvfb-run", xvfbRunOptions, 0}, {"screen", screenOptions, 0}, {"chronic", noOptions, 0},
    };
    return wrappers;
}

// Tools whose subcommand runs the command after its options in the project's environment:
// «uv run rm a», «bundle exec rm a», «ip netns exec NAME rm a».
struct SubcommandWrapper {
    std::string_view name;
    std::string_view subcommand;
    size_t operands;  // words after the subcommand's options that still belong to it
    const WrapperOptions& (*options)() = noOptions;
    // The words up to «--» or «-c» name the tools to run with (mise's NAME@VERSION, nix's
    // installables) and their options; the command comes after them.
    bool toolsFirst = false;
};

const WrapperOptions& uvRunOptions() {
    static const WrapperOptions spec{
        "pCPfi",
        {"with", "with-editable", "with-requirements", "python", "package", "extra", "group", "only-group",
         "no-group", "env-file", "directory", "project", "index", "default-index", "index-url", "extra-index-url",
         "find-links", "config-setting", "config-file", "cache-dir", "python-platform", "exclude-newer",
         "index-strategy", "keyring-provider", "resolution", "prerelease", "link-mode", "color",
         "refresh-package", "reinstall-package", "upgrade-package", "no-binary-package", "no-build-package"}};
    return spec;
}
const WrapperOptions& poetryRunOptions() {
    static const WrapperOptions spec{"CP", {"directory", "project"}};
    return spec;
}
const WrapperOptions& condaRunOptions() {
    static const WrapperOptions spec{"np", {"name", "prefix", "cwd"}};
    return spec;
}
const WrapperOptions& pdmRunOptions() {
    static const WrapperOptions spec{"p", {"project", "venv"}};
    return spec;
}

const std::vector<SubcommandWrapper>& subcommandWrappers() {
    static const std::vector<SubcommandWrapper> wrappers{
        {"uv", "run", 0, uvRunOptions},       {"poetry", "run", 0, poetryRunOptions},
        {"pipenv", "run", 0},                 {"conda", "run", 0, condaRunOptions},
        {"pdm", "run", 0, pdmRunOptions},     {"hatch", "run", 0},
        {"bundle", "exec", 0},                {"yarn", "exec", 0},
        {"pnpm", "exec", 0},                  {"mise", "exec", 0, noOptions, true},
        {"rtx", "exec", 0, noOptions, true},  {"direnv", "exec", 1},
        {"ip", "netns", 2},                   {"flatpak", "run", 0},
        {"nix", "shell", 0, noOptions, true},
    };
    return wrappers;
}

const SubcommandWrapper* subcommandWrapper(std::string_view name, std::string_view subcommand) {
    for (const auto& wrapper : subcommandWrappers())
        if (wrapper.name == name && wrapper.subcommand == subcommand) return &wrapper;
    return nullptr;
}

const PlainWrapper* plainWrapper(std::string_view name) {
    for (const auto& wrapper : plainWrappers())
        if (wrapper.name == name) return &wrapper;
    return nullptr;
}

bool isWrapperName(std::string_view name) {
    static const NameIndex names = [] {
        std::vector<std::string_view> all{"sudo", "doas", "env", "xargs", "flock", "chrt", "arch", "entr"};
        for (const auto& wrapper : plainWrappers()) all.push_back(wrapper.name);
        for (const auto& wrapper : subcommandWrappers()) all.push_back(wrapper.name);
        return NameIndex(std::move(all));
    }();
    return names.contains(name);
}

bool allDigits(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The argv of one command being peeled, with its split points kept in step.
class Peeler {
public:
    Peeler(ShellCommand& command, std::vector<std::string>* scripts) : c_(command), w_(command.argv), scripts_(scripts) {}

    void run() {
        bool wrapperSeen = false;
        for (int pass = 0; pass < kMaxStripPasses && s_ < w_.size(); ++pass) {
            if (isAssignment(w_[s_])) {
                for (; s_ < w_.size() && isAssignment(w_[s_]); ++s_)
                    if (!wrapperSeen) c_.assigns.push_back(w_[s_]);
                continue;
            }
            if (!peelOne(ShellCommand::programOf(w_[s_]))) break;
            if (done_) return;
            wrapperSeen = true;
        }
        dropFront(s_);
    }

private:
    ShellCommand& c_;
    std::vector<std::string>& w_;
    std::vector<std::string>* scripts_;
    size_t s_ = 0;  // words before s_ are peeled off
    bool done_ = false;

    // Peels the wrapper at s_; false when the word is no wrapper. `n` is not used once the
    // words are dropped.
    bool peelOne(std::string_view n) {
        if (!isWrapperName(n)) return false;
        if (n == "sudo" || n == "doas") {
            c_.viaSudo = true;
            s_ = readOptions(w_, s_ + 1, n == "sudo" ? sudoOptions() : doasOptions());
            return true;
        }
        if (n == "env") return peelEnv();
        if (n == "xargs") return peelXargs();
        if (n == "flock") return peelFlock();
        if (n == "entr") return peelEntr();
        // «runuser USER -c CMD» is su's form: the shell runs CMD, as for su.
        if (n == "runuser" && !hasUserOption(runuserOptions())) return false;
        if (n == "chrt") {
            s_ = readOptions(w_, s_ + 1, chrtOptions());
            if (s_ < w_.size() && allDigits(w_[s_])) ++s_;  // the priority
            return true;
        }
        if (n == "arch") {
            if (s_ + 1 == w_.size()) return false;  // "arch" alone prints the machine's
            s_ = readOptions(w_, s_ + 1, archOptions());
            return true;
        }
        if (s_ + 1 < w_.size()) {
            if (const SubcommandWrapper* wrapper = subcommandWrapper(n, w_[s_ + 1])) {
                if (wrapper->toolsFirst) {
                    s_ += 2;
                    peelToCommand();
                    return true;
                }
                s_ = readOptions(w_, s_ + 2, wrapper->options());
                s_ = std::min(w_.size(), s_ + wrapper->operands);
                return true;
            }
        }
        if (const PlainWrapper* wrapper = plainWrapper(n)) {
            s_ = readOptions(w_, s_ + 1, wrapper->options());
            s_ = std::min(w_.size(), s_ + wrapper->operands);
            return true;
        }
        return false;
    }

    bool peelEnv() {
        if (s_ + 1 == w_.size()) {
            done_ = true;  // "env" alone prints the environment
            dropFront(s_);
            return true;
        }
        ++s_;
        while (s_ < w_.size()) {
            if (isAssignment(w_[s_]) || w_[s_] == "-") {
                ++s_;
                continue;
            }
            if (!isDashed(w_[s_])) break;
            std::vector<Option> options;
            size_t next = readOptions(w_, s_, envOptions(), &options);
            // readOptions stops at an assignment too; only -S changes what follows.
            std::vector<std::string> split;
            for (const auto& option : options) {
                if ((option.name == "-S" || option.name == "--split-string") && option.value) {
                    std::vector<std::string> ignored;
                    for (auto& token : tokenize(*option.value, ignored))
                        if (token.isWord()) split.push_back(std::move(token.text));
                }
            }
            s_ = next;
            if (!split.empty()) insertAt(s_, std::move(split));
            if (next > 0 && w_[next - 1] == "--") break;
        }
        if (s_ == w_.size()) {
            w_ = {"env"};
            c_.splits.clear();
            done_ = true;
        }
        return true;
    }

    bool peelXargs() {
        c_.viaXargs = true;
        std::vector<Option> options;
        s_ = readOptions(w_, s_ + 1, xargsOptions(), &options);
        std::optional<std::string> replace;
        for (const auto& option : options) {
            if (option.name == "-I" || option.name == "-J") replace = option.value;
            if (option.name == "-i" || option.name == "--replace") replace = option.value.value_or("{}");
        }
        if (s_ == w_.size()) {
            // What xargs runs when it is given no program.
            dropFront(s_);
            w_ = {"echo"};
            s_ = 0;
            return true;
        }
        if (replace && !replace->empty()) {
            // Each item that xargs reads takes the place of the replacement string: what it
            // names can't be known before the command runs.
            for (size_t k = s_; k < w_.size(); ++k) {
                std::string& word = w_[k];
                for (size_t at = word.find(*replace); at != std::string::npos;
                     at = word.find(*replace, at + xargsItem.size())) {
                    word.replace(at, replace->size(), xargsItem);
                    replacedInWord(k, at, replace->size());
                }
            }
        }
        return true;
    }

    // The word-splitting points of a word whose text from `at` on, `length` bytes, became
    // the xargs item: those inside it are gone, those after it move with the rest.
    void replacedInWord(size_t word, size_t at, size_t length) {
        std::erase_if(c_.splits, [&](const SplitPoint& split) {
            return split.word == word && split.offset >= at && split.offset < at + length;
        });
        for (auto& split : c_.splits) {
            if (split.word != word || split.offset < at + length) continue;
            split.offset = static_cast<uint32_t>(split.offset - length + xargsItem.size());
        }
    }

    // Whether the options of the wrapper at s_ name a user to run as.
    bool hasUserOption(const WrapperOptions& spec) const {
        std::vector<Option> options;
        readOptions(w_, s_ + 1, spec, &options);
        return std::any_of(options.begin(), options.end(),
                           [](const Option& o) { return o.name == "-u" || o.name == "--user"; });
    }

    // From s_, the words up to «--» or «-c»/«--command», which still belong to the wrapper; the
    // command after them. A «-c» whose value is the last word and holds blanks runs it through a
    // shell (mise's «-c CMD»).
    void peelToCommand() {
        for (size_t k = s_; k < w_.size(); ++k) {
            const std::string& w = w_[k];
            if (w == "--") {
                s_ = k + 1;
                return;
            }
            if ((w == "-c" || w == "--command") && k + 1 < w_.size()) {
                s_ = k + 1;
                if (k + 2 == w_.size() && w_[k + 1].find_first_of(" \t\n;&|") != std::string::npos) {
                    script(w_[k + 1]);
                    s_ = w_.size();
                }
                return;
            }
        }
    }

    // entr runs its command each time a file changes; with -s the command is a shell script.
    bool peelEntr() {
        std::vector<Option> options;
        s_ = readOptions(w_, s_ + 1, noOptions(), &options);
        const bool shell = std::any_of(options.begin(), options.end(), [](const Option& o) { return o.name == "-s"; });
        if (shell && s_ < w_.size()) {
            script(w_[s_]);
            s_ = w_.size();
        }
        return true;
    }

    bool peelFlock() {
        std::vector<Option> options;
        s_ = readOptions(w_, s_ + 1, flockOptions(), &options);
        for (const auto& option : options)
            if ((option.name == "-c" || option.name == "--command") && option.value) script(*option.value);
        if (s_ < w_.size()) ++s_;  // the lock file
        if (s_ + 1 < w_.size() && (w_[s_] == "-c" || w_[s_] == "--command")) {
            script(w_[s_ + 1]);
            s_ = w_.size();
        }
        return true;
    }

    void script(const std::string& text) {
        if (scripts_) scripts_->push_back(text);
    }

    void insertAt(size_t at, std::vector<std::string> words) {
        const auto count = static_cast<uint32_t>(words.size());
        for (auto& split : c_.splits)
            if (split.word >= at) split.word += count;
        w_.insert(w_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(words.begin()),
                  std::make_move_iterator(words.end()));
    }

    void dropFront(size_t count) {
        if (count == 0) return;
        w_.erase(w_.begin(), w_.begin() + static_cast<std::ptrdiff_t>(std::min(count, w_.size())));
        std::erase_if(c_.splits, [&](const SplitPoint& split) { return split.word < count; });
        for (auto& split : c_.splits) split.word -= static_cast<uint32_t>(count);
        s_ = 0;
    }
};

}  // namespace

void peelWrappers(ShellCommand& command, std::vector<std::string>* scripts) { Peeler(command, scripts).run(); }

}  // namespace brask::ShellLexer
