/*
 * Turns the hook program's arguments into one of its app commands and renders the app's answer as
 * text plus an exit code. run picks the command. ping, list and resolve each reach the app's
 * socket through BraskClient. list and resolve then format or judge the reply. Getting no usable
 * answer gives the not-running text with exit code 3.
 */
#include "ipc/AppCommands.h"

#include <algorithm>
#include <string_view>

#include "ipc/BraskClient.h"
#include "model/Brand.h"
#include "model/JSONFile.h"
#include "model/Paths.h"
#include "model/Text.h"

namespace brask::AppCommands {
namespace {

constexpr int kDone = 0;
constexpr int kNoMatch = 1;
constexpr int kNotRunning = 3;
constexpr int kUsage = 64;
// list shows each id cut to its first kIdCharacters characters, and kIndent lines up the summary
// and project lines under it.
constexpr size_t kIdCharacters = 8;
const std::string kIndent(10, ' ');

Result line(std::string text, int exitCode) { return Result{std::move(text) + "\n", exitCode}; }

// Only the ping result leaves off the final period.
Result notRunning(bool period) {
    return line(std::string(Brand::appName) + (period ? " is not running." : " is not running"), kNotRunning);
}

Result ping(const std::string& socketPath) {
    if (BraskClient::ping(socketPath)) return line(std::string(Brand::appName) + " is running", kDone);
    return notRunning(false);
}

// A field of a pending approval as printed: a text as it is, nothing when missing, any
// other value in its JSON form.
std::string shown(const json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end()) return "";
    if (found->is_string()) return found->get<std::string>();
    return JSONFile::encodeLine(*found);
}

Result list(const std::string& socketPath) {
    auto answer = BraskClient::control(json{{"type", "list"}}, socketPath);
    if (!answer) return notRunning(true);
    json pending = json::array();
    // The pending list is used only when it is an array whose elements are all objects. Anything
    // else counts as empty and prints "No pending approvals." with exit code 0.
    if (auto found = answer->find("pending"); found != answer->end() && found->is_array() &&
                                              std::all_of(found->begin(), found->end(),
                                                          [](const json& entry) { return entry.is_object(); }))
        pending = *found;
    if (pending.empty()) return line("No pending approvals.", kDone);

    Result result{"", kDone};
    for (const auto& entry : pending) {
        auto id = entry.find("id");
        // A missing or non-text id leaves the line starting with two spaces.
        std::string shortId =
            id != entry.end() && id->is_string() ? Text::characterPrefix(id->get<std::string>(), kIdCharacters) : "";
        result.out += shortId + "  " + shown(entry, "agent") + "  " + shown(entry, "rule") + "\n";
        result.out += kIndent + shown(entry, "summary") + "\n";
        result.out += kIndent + "in " + shown(entry, "project") + "\n";
    }
    return result;
}

Result resolve(std::string_view word, const std::string& id, const std::string& socketPath) {
    // Any word but "block" allows, and only "project" widens the scope. So allow gives allow/once,
    // project gives allow/project, and block gives block/once.
    const char* decision = word == "block" ? "block" : "allow";
    const char* scope = word == "project" ? "project" : "once";
    json request{{"type", "resolve"}, {"id", id}, {"decision", decision}, {"scope", scope}};
    auto answer = BraskClient::control(request, socketPath);
    if (!answer) return notRunning(true);
    auto ok = answer->find("ok");
    // Only an "ok" that is exactly true counts as done. A missing, false or non-boolean "ok" is
    // reported as no match, with exit code 1.
    if (ok != answer->end() && ok->is_boolean() && ok->get<bool>()) return line("Done.", kDone);
    return line("No pending approval matches " + id + ".", kNoMatch);
}

Result approvals(const std::vector<std::string>& args, const std::string& socketPath) {
    // args begins with the program's path, so a resolve is four items and a bare listing is two.
    if (args.size() == 4 && (args[2] == "allow" || args[2] == "project" || args[2] == "block"))
        return resolve(args[2], args[3], socketPath);
    if (args.size() == 2) return list(socketPath);
    return line("usage: " + std::string(Brand::hookBinaryName) + " approvals [allow|project|block <id>]", kUsage);
}

}  // namespace

std::optional<Result> run(const std::vector<std::string>& args, const std::optional<std::string>& socketPath) {
    auto path = [&] { return socketPath ? *socketPath : Paths::socket(); };
    if (std::find(args.begin(), args.end(), "--ping") != args.end()) return ping(path());
    if (args.size() >= 2 && args[1] == "approvals") return approvals(args, path());
    return std::nullopt;
}

}  // namespace brask::AppCommands
