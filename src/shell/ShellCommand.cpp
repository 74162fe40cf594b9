/*
 * Queries on a ShellCommand's argv: the words after the program, the program's last path
 * component, and a split of the arguments into flags and operands with a lookup of one flag. The
 * argument queries start at index 1, past the program word, and none changes the command.
 */
#include "shell/ShellCommand.h"

namespace brask {

std::vector<std::string> ShellCommand::args() const {
    if (argv.empty()) return {};
    // Indexing begin() + 1 is reached only once argv is known to be non-empty, so an empty argv
    // gives no arguments.
    return {argv.begin() + 1, argv.end()};
}

std::string ShellCommand::name() const { return std::string(program()); }

std::string_view ShellCommand::programOfPath(std::string_view path) {
    // As Paths::lastComponent: trailing slashes do not count, and "/" stays "/".
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    const size_t slash = path.rfind('/');
    // With no slash the word is its own program; "/usr/bin/" trims to "/usr/bin" and gives "bin".
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> ShellCommand::flags() const {
    std::vector<std::string> out;
    for (size_t k = 1; k < argv.size(); ++k)
        if (argv[k].size() > 1 && argv[k].front() == '-') out.push_back(argv[k]);
    return out;
}

std::vector<std::string> ShellCommand::operands() const {
    std::vector<std::string> out;
    for (size_t k = 1; k < argv.size(); ++k)
        if (argv[k].empty() || argv[k].front() != '-' || argv[k] == "-") out.push_back(argv[k]);
    return out;
}

bool ShellCommand::hasFlag(std::optional<char> shortName, std::optional<std::string_view> longName) const {
    for (size_t k = 1; k < argv.size(); ++k) {
        std::string_view flag = argv[k];
        if (flag.size() < 2 || flag.front() != '-') continue;
        bool isLong = flag.starts_with("--");
        if (longName && isLong) {
            std::string_view rest = flag.substr(2);
            // A long flag matches only when the name ends the word or an "=" follows it: with
            // "force", "--force=1" matches and "--forced" does not.
            if (rest.starts_with(*longName) &&
                (rest.size() == longName->size() || rest[longName->size()] == '='))
                return true;
        }
        // Every byte after the single dash is searched, so "-rf" holds both 'r' and 'f'.
        if (shortName && !isLong && flag.substr(1).find(*shortName) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace brask
