#include "setup/InstallError.h"

#include <utility>

#include "model/Brand.h"
#include "model/Paths.h"

namespace brask {
namespace {

std::string describe(InstallError::Kind kind, const std::string& path) {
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
    }
    return {};
}

}  // namespace

InstallError::InstallError(Kind kind, std::string path)
    : kind_(kind), path_(std::move(path)), description_(describe(kind_, path_)) {}

InstallError InstallError::unreadableConfig(std::string path) { return {Kind::unreadableConfig, std::move(path)}; }
InstallError InstallError::foreignHookFile(std::string path) { return {Kind::foreignHookFile, std::move(path)}; }
InstallError InstallError::hookBinaryMissing(std::string path) { return {Kind::hookBinaryMissing, std::move(path)}; }
InstallError InstallError::noBackup() { return {Kind::noBackup, ""}; }

}  // namespace brask
