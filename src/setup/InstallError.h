#pragma once
// The installer's own failures, each with a description for the user. Failures of the file
// system pass through as std::system_error instead.

#include <exception>
#include <string>

namespace brask {

class InstallError : public std::exception {
public:
    enum class Kind { unreadableConfig, foreignHookFile, hookBinaryMissing, noBackup };

    // The agent's settings file is neither a JSON object nor blank.
    static InstallError unreadableConfig(std::string path);
    // Cline's hook script exists and was written by someone else.
    static InstallError foreignHookFile(std::string path);
    static InstallError hookBinaryMissing(std::string path);
    static InstallError noBackup();

    Kind kind() const { return kind_; }
    // The path the error is about; empty for noBackup.
    const std::string& path() const { return path_; }
    // Paths below the home folder are shown with "~", except the hook program's.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const InstallError& other) const { return kind_ == other.kind_ && path_ == other.path_; }

private:
    InstallError(Kind kind, std::string path);

    Kind kind_;
    std::string path_;
    std::string description_;
};

}  // namespace brask
