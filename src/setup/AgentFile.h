#pragma once
// An agent's file as one install, removal or restore sees it, and the one way such a file
// is changed. The bytes are read once: what is backed up, checked and merged is what was
// read, and the change is made only while the file is still as it was read. Through a
// symbolic link the file is the link's final target and is written in the target's own
// folder, so the link stays; a file with more than one hard link is rewritten in place so
// that every name sees the change; the owner and group stay where the process may set them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/Files.h"

namespace brask {

// Made only of blanks, tabs and line ends, or empty.
bool isBlankText(std::string_view bytes);

struct AgentFile {
    // The agent's path, and the file it leads to (the same path unless it is a link).
    std::string path;
    std::string target;
    // Absent when there is no file.
    std::optional<platform::FileSnapshot> snapshot;

    bool exists() const { return snapshot.has_value(); }
    std::string_view bytes() const { return snapshot ? std::string_view(snapshot->bytes) : std::string_view(); }
};

// What becomes of the file once it is known to be unchanged.
struct FileChange {
    enum class Kind { keep, write, remove };
    Kind kind = Kind::keep;
    std::string bytes;
    mode_t mode = 0600;

    static FileChange keep() { return {}; }
    static FileChange write(std::string bytes, mode_t mode) { return {Kind::write, std::move(bytes), mode}; }
    // Removal takes the file away and, when the path is a link, the link that led to it.
    static FileChange remove() { return {Kind::remove, {}, 0}; }
};

// Reads the file at the path, asks `plan` what to do with it and does that while the file is
// still as it was read (a new file goes into a folder that must exist). A file that changed meanwhile is read and planned again, a few times,
// before InstallError::keptChanging. An InstallError of `plan` about a file that changed is
// not final either: the file is read again. A link that leads to no file is
// InstallError::danglingLink; the file system's failures are std::system_error.
void editAgentFile(const std::string& path, const std::function<FileChange(const AgentFile&)>& plan);

// The file at the path read once, through links; absent when there is none.
AgentFile readAgentFile(const std::string& path);

}  // namespace brask
