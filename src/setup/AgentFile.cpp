#include "setup/AgentFile.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/Platform.h"
#include "setup/InstallError.h"

namespace brask {
namespace {

constexpr int kRounds = 5;
// An agent that rewrites its file in place empties it first: a file read empty is only
// taken for empty when it is still empty, and unchanged, after a pause long enough for the
// file's modification time to move on under any usual clock tick.
constexpr auto kSettle = std::chrono::milliseconds(25);

[[noreturn]] void fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

// The file at the path read once; absent when it changed while it was read, or went away
// after it was seen.
std::optional<AgentFile> tryRead(const std::string& path) {
    AgentFile file;
    file.path = path;
    file.target = path;
    auto entry = platform::lstatPath(path);
    if (!entry) return file;
    if (entry->isSymlink) {
        auto target = platform::canonicalPath(path);
        if (!target) throw InstallError::danglingLink(path);
        file.target = *target;
    }
    platform::FileSnapshot snapshot;
    int error = platform::readSnapshot(file.target, snapshot);
    if (error == EAGAIN || error == ENOENT) return std::nullopt;
    if (error != 0) fail(error, path);
    file.snapshot = std::move(snapshot);
    return file;
}

bool isLink(const AgentFile& file) { return file.target != file.path; }

bool unchanged(const AgentFile& file) {
    if (!file.exists()) return !platform::lstatPath(file.path);
    if (isLink(file) && platform::canonicalPath(file.path) != file.target) return false;
    return platform::stampOf(file.target) == file.snapshot->stamp;
}

// False when a file appeared where there was none: the caller reads it and plans again.
bool apply(const AgentFile& file, const FileChange& change) {
    switch (change.kind) {
    case FileChange::Kind::keep: return true;
    case FileChange::Kind::write: {
        if (!file.exists()) {
            int error = platform::replaceFile(file.path, change.bytes, change.mode, std::nullopt, false);
            if (error == EEXIST) return false;
            if (error != 0) fail(error, file.path);
            return true;
        }
        const platform::FileSnapshot& old = *file.snapshot;
        if (old.links > 1) {
            if (int error = platform::overwriteFile(file.target, change.bytes)) fail(error, file.path);
            if (change.mode != old.mode) platform::setMode(file.target, change.mode);
            return true;
        }
        if (int error = platform::replaceFile(file.target, change.bytes, change.mode,
                                              platform::FileOwner{old.owner, old.group}, true))
            fail(error, file.path);
        return true;
    }
    case FileChange::Kind::remove:
        if (!file.exists()) return true;
        if (!platform::removeFile(file.target) && errno != ENOENT) fail(errno, file.path);
        if (isLink(file) && !platform::removeFile(file.path) && errno != ENOENT) fail(errno, file.path);
        return true;
    }
    return true;
}

}  // namespace

bool isBlankText(std::string_view bytes) {
    for (char c : bytes)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

AgentFile readAgentFile(const std::string& path) {
    for (int round = 0; round < kRounds; ++round) {
        if (auto file = tryRead(path)) return std::move(*file);
        std::this_thread::sleep_for(kSettle * round);
    }
    throw InstallError::keptChanging(path);
}

void editAgentFile(const std::string& path, const std::function<FileChange(const AgentFile&)>& plan) {
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) std::this_thread::sleep_for(kSettle * round);
        auto file = tryRead(path);
        if (!file) continue;
        std::optional<FileChange> change;
        std::optional<InstallError> refusal;
        try {
            change = plan(*file);
        } catch (const InstallError& error) {
            refusal = error;
        }
        if (file->exists() && isBlankText(file->bytes())) std::this_thread::sleep_for(kSettle);
        if (!unchanged(*file)) continue;
        if (refusal) throw *refusal;
        if (apply(*file, *change)) return;
    }
    throw InstallError::keptChanging(path);
}

}  // namespace brask
