#include "shell/ShellScripts.h"

#include <array>

#include "shell/ShellLexer.h"

namespace brask::ShellLexer {
namespace {

constexpr std::array<std::string_view, 8> kShells = {"sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh"};
// What printf or echo may print for the rules to read.
constexpr size_t kMaxPrintedBytes = 100'000;

bool isDashed(const std::string& word) { return !word.empty() && word.front() == '-'; }

// The script of "sh -c": the first word that is no option, when the options hold "c"
// («-c», «-ec», «-xc», «-o pipefail -c», «--norc -c», «-c --»).
std::optional<std::string> dashCScript(const ShellCommand& command) {
    const auto& argv = command.argv;
    bool dashC = false;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        if (w == "--" || w == "-") return dashC && k + 1 < argv.size() ? std::optional(argv[k + 1]) : std::nullopt;
        if (w.starts_with("--")) {
            if ((w == "--rcfile" || w == "--init-file") && k + 1 < argv.size()) ++k;
            if (w == "--command" && k + 1 < argv.size()) return argv[k + 1];  // fish
            if (w.starts_with("--command=")) return w.substr(10);
            continue;
        }
        if (w.size() > 1 && (w.front() == '-' || w.front() == '+')) {
            size_t values = 0;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == 'c' && w.front() == '-') dashC = true;
                if (w[i] == 'o' || w[i] == 'O') ++values;
            }
            k += values;
            continue;
        }
        return dashC ? std::optional(w) : std::nullopt;
    }
    return std::nullopt;
}

// The word after the first "-c" or short-option cluster ending in "c".
std::optional<std::string> firstWordAfterDashC(const ShellCommand& command) {
    const auto& argv = command.argv;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        bool isDashC = w == "-c" || (isDashed(w) && w.rfind("--", 0) != 0 && w.back() == 'c');
        if (!isDashC) continue;
        return k + 1 < argv.size() ? std::optional(argv[k + 1]) : std::nullopt;
    }
    return std::nullopt;
}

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
        if (out.size() > kMaxPrintedBytes) return std::nullopt;
    }
    if (!escapes) return out;
    bool stop = false;
    return decodedEscapes(out, stop);
}

std::optional<std::string> printfText(std::vector<std::string> args) {
    if (!args.empty() && args.front() == "--") args.erase(args.begin());
    if (args.empty() || args.front().starts_with("-v")) return std::nullopt;
    const std::string format = args.front();
    size_t next = 1;
    std::string out;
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
            size_t conversion = format.find_first_not_of("-+ #0123456789.", k + 1);
            if (conversion == std::string::npos) return std::nullopt;
            char kind = format[conversion];
            if (std::string_view("sbdiuxXoqcfFeEgGaA").find(kind) == std::string_view::npos) return std::nullopt;
            std::string value = next < args.size() ? args[next] : "";
            if (next < args.size()) used = true;
            ++next;
            if (kind == 'b') {
                bool stop = false;
                value = decodedEscapes(value, stop);
            }
            out += value;
            k = conversion + 1;
        }
        if (out.size() > kMaxPrintedBytes) return std::nullopt;
        if (!used || next >= args.size()) break;
    }
    return out;
}

}  // namespace

bool isShellName(std::string_view name) {
    for (auto shell : kShells)
        if (shell == name) return true;
    return false;
}

std::optional<std::string> printedText(std::string_view name, const std::vector<std::string>& args) {
    std::optional<std::string> text;
    if (name == "echo") text = echoText(args);
    else if (name == "printf") text = printfText(args);
    if (!text) return std::nullopt;
    while (!text->empty() && text->back() == '\n') text->pop_back();
    return text;
}

std::vector<std::string> scriptsOf(const ShellCommand& command) { return scriptsOf(command, command.name()); }

std::vector<std::string> scriptsOf(const ShellCommand& command, std::string_view name) {
    std::vector<std::string> scripts;
    if (isShellName(name)) {
        // The word after a "-c" cluster still counts where the options tell no script.
        auto script = dashCScript(command);
        if (!script) script = firstWordAfterDashC(command);
        if (script) scripts.push_back(std::move(*script));
    } else if (name == "eval" && command.argv.size() > 1) {
        std::string joined;
        for (size_t k = 1; k < command.argv.size(); ++k) {
            if (k > 1) joined += ' ';
            joined += command.argv[k];
        }
        scripts.push_back(std::move(joined));
    }
    return scripts;
}

}  // namespace brask::ShellLexer
