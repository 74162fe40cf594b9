#pragma once
// What a shell command writes, and whether a chmod mode lets everyone write.

#include <string>
#include <string_view>
#include <vector>

namespace brask {
struct ShellCommand;
}

namespace brask::RuleEngine {

// Output redirections and the paths that copying, editing and truncating tools change, as
// written on the line.
std::vector<std::string> writeTargets(const ShellCommand& command);
// The same without the output redirections: the paths the program itself writes.
std::vector<std::string> writtenOperands(const ShellCommand& command);

// Where cp, mv, ln and install put their sources when the target is a folder («cp a dir/»,
// «cp -t dir a»): the folder and each source's last component, as written.
std::vector<std::string> folderTargets(const ShellCommand& command);

// Whether a chmod mode (numeric or symbolic) grants write permission to others.
bool worldWritable(std::string_view mode);

}  // namespace brask::RuleEngine
