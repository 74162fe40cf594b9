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
constexpr auto kPause = std::chrono::milliseconds(25);
// An agent that rewrites its file in place empties it first, and may be held up before it
// writes again: a blank file is only taken for blank once it has stayed unchanged this long
// since it was last modified.
constexpr auto kBlankAge = std::chrono::seconds(1);
constexpr auto kPoll = std::chrono::milliseconds(10);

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

std::chrono::nanoseconds sinceModified(const platform::FileStamp& stamp) {
    auto modified = std::chrono::seconds(stamp.modifiedSeconds) + std::chrono::nanoseconds(stamp.modifiedNanoseconds);
    return platform::now().time_since_epoch() - modified;
}

// Whether the file is still as it was read; a blank file is watched until it has been left
// alone for a while.
bool settled(const AgentFile& file) {
    if (!file.exists() || !isBlankText(file.bytes())) return unchanged(file);
    // A modification time ahead of the clock must not hold the caller longer than that.
    const auto deadline = std::chrono::steady_clock::now() + kBlankAge;
    for (;;) {
        if (!unchanged(file)) return false;
        if (sinceModified(file.snapshot->stamp) >= kBlankAge || std::chrono::steady_clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(kPoll);
    }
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
        std::this_thread::sleep_for(kPause * round);
    }
    throw InstallError::keptChanging(path);
}

void editAgentFile(const std::string& path, const std::function<FileChange(const AgentFile&)>& plan) {
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) std::this_thread::sleep_for(kPause * round);
        auto file = tryRead(path);
        if (!file) continue;
        std::optional<FileChange> change;
        std::optional<InstallError> refusal;
        try {
            change = plan(*file);
        } catch (const InstallError& error) {
            refusal = error;
        }
        if (!settled(*file)) continue;
        if (refusal) throw *refusal;
        if (apply(*file, *change)) return;
    }
    throw InstallError::keptChanging(path);
}

}  // namespace brask
