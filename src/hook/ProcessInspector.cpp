/*
 * Finds agents whose safety prompts were turned off by looking for known flags and configuration
 * overrides in process argument vectors. ancestorUnsafeReasons climbs from the hook's parent one
 * parent at a time, reads each argument vector through arguments and tests it with unsafeReasons.
 * unsafeAgentProcesses applies the same test to every process of the real user and names the agent
 * behind each one it reports. A process that cannot be read is skipped, and only memory exhaustion
 * ends a scan early, keeping what was already found.
 */
#include "hook/ProcessInspector.h"

#include <algorithm>
#include <string_view>

#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Platform.h"
#include "platform/Process.h"

namespace brask::ProcessInspector {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// substr clamps to the text's length, so a text shorter than the prefix never equals it: "co"
// against "codex-" is false.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The reason of a flag that turns an agent's safety prompts off, alone or together with
// the argument after it (which is still tested again in its own turn).
std::optional<std::string> flagReason(const std::string& arg, const std::string* next) {
    if (arg == "--dangerously-skip-permissions") return "started with --dangerously-skip-permissions";
    if (arg == "--dangerously-bypass-approvals-and-sandbox")
        return "started with --dangerously-bypass-approvals-and-sandbox";
    if (arg == "--yolo") return "started with --yolo";
    if (arg == "--approval-mode=yolo" || (arg == "--approval-mode" && next && *next == "yolo"))
        return "started in yolo approval mode";
    if ((arg == "--permission-mode" && next && *next == "bypassPermissions") ||
        arg == "--permission-mode=bypassPermissions")
        return "started with --permission-mode bypassPermissions";
    return std::nullopt;
}

// The name is the lowercased last path component, so "/opt/bin/Claude" gives "claude"; "codexfoo"
// matches nothing, while "codex-x" does.
std::optional<Agent> agentByName(const std::string& name) {
    if (name == "claude" || startsWith(name, "claude-code")) return Agent::claude;
    if (name == "codex" || startsWith(name, "codex-")) return Agent::codex;
    if (name == "gemini") return Agent::gemini;
    if (startsWith(name, "cursor")) return Agent::cursor;
    if (startsWith(name, "windsurf")) return Agent::windsurf;
    return std::nullopt;
}

// Covers agents launched through an interpreter, such as "node .../@openai/codex/bin/codex.js".
// The claude texts are tested first and win when several appear.
std::optional<Agent> agentByCommandLine(const std::string& joined) {
    if (contains(joined, "claude-code") || contains(joined, "/bin/claude")) return Agent::claude;
    if (contains(joined, "@openai/codex") || contains(joined, "/bin/codex")) return Agent::codex;
    if (contains(joined, "gemini-cli") || contains(joined, "/bin/gemini")) return Agent::gemini;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> ancestorUnsafeReasons(int depth) {
    std::vector<std::string> reasons;
    try {
        // Process ids 0 and 1 are the kernel and init: never an agent.
        pid_t current = platform::parentProcessId();
        // Stops at pid 1 or below, and after `depth` processes; a depth of 0 examines none.
        for (int examined = 0; examined < depth && current > 1; ++examined) {
            // A process whose arguments we may not read tells nothing, but its parent still can.
            if (auto args = arguments(current)) {
                auto found = unsafeReasons(*args);
                reasons.insert(reasons.end(), found.begin(), found.end());
            }
            // The last process's parent would not be examined: not asked for.
            if (examined + 1 == depth) break;
            auto parent = platform::parentProcessIdOf(current);
            if (!parent) break;
            current = *parent;
        }
        // This check runs even when no ancestor was readable.
        if (platform::effectiveUserId() == 0) reasons.push_back("agent runs as root");
        // The same flag can appear in several ancestors, such as an agent and the shell that
        // started it, and is reported only once.
        std::sort(reasons.begin(), reasons.end());
        reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    } catch (...) {
        // Only memory can run out here; what was found so far still counts.
    }
    return reasons;
}

std::optional<std::vector<std::string>> arguments(pid_t pid) {
    try {
        auto args = platform::processArguments(pid);
        if (!args) return std::nullopt;
        // Repaired to valid UTF-8 so that later text handling never sees broken sequences.
        for (auto& arg : *args) arg = Text::repairUTF8(arg);
        return args;
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::string> unsafeReasons(const std::vector<std::string>& args) {
    std::vector<std::string> reasons;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
        if (auto reason = flagReason(arg, next)) {
            reasons.push_back(std::move(*reason));
            // An argument that yielded a flag reason skips the configuration tests below, so it
            // gives at most one reason.
            continue;
        }
        // Both tests can fire on one argument, giving two reasons.
        if (contains(arg, "approval_policy=never") || contains(arg, "approval_policy=\"never\""))
            reasons.push_back("approval_policy=never");
        if (contains(arg, "sandbox_mode=danger-full-access") || arg == "danger-full-access")
            reasons.push_back("sandbox: danger-full-access");
    }
    return reasons;
}

std::optional<Agent> agent(const std::vector<std::string>& args) {
    // Three arguments are enough for an interpreter, an optional flag and the script path. The
    // name test runs on each of them before the joined command line is tried.
    const size_t count = std::min<size_t>(args.size(), 3);
    for (size_t i = 0; i < count; ++i)
        if (auto found = agentByName(Text::lowercased(Paths::lastComponent(args[i])))) return found;
    std::vector<std::string> first(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(count));
    return agentByCommandLine(Text::lowercased(Text::joined(first, " ")));
}

std::vector<AgentProcess> unsafeAgentProcesses() {
    std::vector<AgentProcess> found;
    try {
        const pid_t self = platform::processId();
        for (pid_t pid : platform::processesOfUser(platform::realUserId())) {
            if (pid <= 1 || pid == self) continue;
            auto args = arguments(pid);
            // An empty vector is skipped because executable is taken from its first element.
            if (!args || args->empty()) continue;
            auto reasons = unsafeReasons(*args);
            if (reasons.empty()) continue;
            AgentProcess process;
            process.pid = pid;
            process.agent = agent(*args);
            process.executable = args->front();
            process.reasons = std::move(reasons);
            process.args = std::move(*args);
            found.push_back(std::move(process));
        }
    } catch (...) {
        // Only memory can run out here; the processes found so far are still reported.
    }
    return found;
}

std::optional<pid_t> parentPID(pid_t pid) {
    auto parent = platform::parentProcessIdOf(pid);
    // Pids 0 and 1 are never given as a parent.
    if (!parent || *parent < 2) return std::nullopt;
    return parent;
}

}  // namespace brask::ProcessInspector
