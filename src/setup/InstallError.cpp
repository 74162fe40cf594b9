/*
 * Each error's message is built once, when the error is made, from its kind, path and key, so
 * what() can return a pointer into a string the error owns. The public factories are the only way
 * to make one. They all forward to the private constructor, and all but unexpectedValue pass an
 * empty key.
 */
#include "setup/InstallError.h"

#include <utility>

#include "model/Brand.h"
#include "model/Paths.h"

namespace brask {
namespace {

// Paths go through Paths::tildify except the hook program's, which is shown as given; noBackup
// uses neither path nor key.
std::string describe(InstallError::Kind kind, const std::string& path, const std::string& key) {
    const std::string app(Brand::appName);
    switch (kind) {
    case InstallError::Kind::unreadableConfig:
        return Paths::tildify(path) + " isn't plain JSON (it may contain comments), so " + app +
               " won't rewrite it. Add the hook by hand or clean up the file and try again.";
    case InstallError::Kind::foreignHookFile:
        return Paths::tildify(path) + " already exists and wasn't created by " + app + ". Move it aside and try again.";
    case InstallError::Kind::hookBinaryMissing:
        return "The hook program wasn't found at " + path + ".";
    case InstallError::Kind::noBackup:
        return "There is no backup to restore.";
    case InstallError::Kind::danglingLink:
        return Paths::tildify(path) + " is a link to a file that doesn't exist, so " + app +
               " won't write there. Fix or remove the link and try again.";
    case InstallError::Kind::keptChanging:
        return Paths::tildify(path) + " kept changing while " + app + " was updating it, so " + app +
               " left it as it is. Close the agent and try again.";
    case InstallError::Kind::unexpectedValue:
        return Paths::tildify(path) + " holds a \"" + key + "\" value that isn't a list or an object of hooks, so " +
               app + " won't rewrite it. Fix that value by hand and try again.";
    }
    // Reached only for a Kind value outside the listed cases, which gets an empty description.
    return {};
}

}  // namespace

// description_ can be built from kind_, path_ and key_ here because those members are declared,
// and so initialised, before it.
InstallError::InstallError(Kind kind, std::string path, std::string key)
    : kind_(kind), path_(std::move(path)), key_(std::move(key)), description_(describe(kind_, path_, key_)) {}

InstallError InstallError::unreadableConfig(std::string path) { return {Kind::unreadableConfig, std::move(path)}; }
InstallError InstallError::foreignHookFile(std::string path) { return {Kind::foreignHookFile, std::move(path)}; }
InstallError InstallError::hookBinaryMissing(std::string path) { return {Kind::hookBinaryMissing, std::move(path)}; }
InstallError InstallError::noBackup() { return {Kind::noBackup, ""}; }
InstallError InstallError::danglingLink(std::string path) { return {Kind::danglingLink, std::move(path)}; }
InstallError InstallError::keptChanging(std::string path) { return {Kind::keptChanging, std::move(path)}; }
InstallError InstallError::unexpectedValue(std::string path, std::string key) {
    return {Kind::unexpectedValue, std::move(path), std::move(key)};
}

}  // namespace brask
