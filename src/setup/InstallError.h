#pragma once
// The installer's own failures, each with a description for the user. Failures of the file
// system pass through as std::system_error instead.

#include <exception>
#include <string>

namespace brask {

class InstallError : public std::exception {
public:
    enum class Kind {
        unreadableConfig,
        foreignHookFile,
        hookBinaryMissing,
        noBackup,
        danglingLink,
        keptChanging,
        unexpectedValue
    };

    // The agent's settings file is neither blank nor a JSON object that would be written back
    // as it was read.
    static InstallError unreadableConfig(std::string path);
    // Cline's hook script exists and was written by someone else.
    static InstallError foreignHookFile(std::string path);
    static InstallError hookBinaryMissing(std::string path);
    static InstallError noBackup();
    // The agent's path is a symbolic link that leads to no file.
    static InstallError danglingLink(std::string path);
    // The agent's file changed under every one of a few attempts to rewrite it.
    static InstallError keptChanging(std::string path);
    // A value the hook entries go into ("hooks", or one of the agent's events below it) is
    // not an object or a list; `key` names it.
    static InstallError unexpectedValue(std::string path, std::string key);

    Kind kind() const { return kind_; }
    // The path the error is about; empty for noBackup.
    const std::string& path() const { return path_; }
    // The key an unexpectedValue is about; empty for the others.
    const std::string& key() const { return key_; }
    // Paths below the home folder are shown with "~", except the hook program's.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const InstallError& other) const {
        return kind_ == other.kind_ && path_ == other.path_ && key_ == other.key_;
    }

private:
    InstallError(Kind kind, std::string path, std::string key = {});

    Kind kind_;
    std::string path_;
    std::string key_;
    std::string description_;
};

}  // namespace brask
