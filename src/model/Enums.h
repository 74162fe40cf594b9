#pragma once
// The small closed vocabularies exchanged across the system. Each enumeration's raw value
// is its case name and its JSON form; ordered ones compare by declaration order.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brask {

enum class Agent { claude, codex, cursor, gemini, windsurf, cline };
enum class ActionKind { shell, read, write, search, web, mcp, prompt, session, other };
enum class Phase { preAction, permissionRequest, post, prompt, session, other };
enum class Severity { low, medium, high, critical };
enum class RuleAction { off, allow, observe, ask, block };
enum class Preset { strict, balanced, permissive };
enum class ProtectionMode { enforce, observe };
enum class Fallback { block, allow };
enum class CustomRuleKind { pathGlob, commandPattern, regex };
enum class RememberedScope { project, everywhere };
enum class Outcome { allowed, blocked, asked, observed };
enum class Via { noMatch, rule, user, timeout, fallback, remembered, exception, paused, observeMode, nativePrompt };

// Raw values of each enumeration, in declaration order.
template <class E> struct EnumNames;
#define BRASK_ENUM_NAMES(E, ...)                                                           \
    template <> struct EnumNames<E> {                                                      \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});     \
    };
BRASK_ENUM_NAMES(Agent, "claude", "codex", "cursor", "gemini", "windsurf", "cline")
BRASK_ENUM_NAMES(ActionKind, "shell", "read", "write", "search", "web", "mcp", "prompt", "session", "other")
BRASK_ENUM_NAMES(Phase, "preAction", "permissionRequest", "post", "prompt", "session", "other")
BRASK_ENUM_NAMES(Severity, "low", "medium", "high", "critical")
BRASK_ENUM_NAMES(RuleAction, "off", "allow", "observe", "ask", "block")
BRASK_ENUM_NAMES(Preset, "strict", "balanced", "permissive")
BRASK_ENUM_NAMES(ProtectionMode, "enforce", "observe")
BRASK_ENUM_NAMES(Fallback, "block", "allow")
BRASK_ENUM_NAMES(CustomRuleKind, "pathGlob", "commandPattern", "regex")
BRASK_ENUM_NAMES(RememberedScope, "project", "everywhere")
BRASK_ENUM_NAMES(Outcome, "allowed", "blocked", "asked", "observed")
BRASK_ENUM_NAMES(Via, "noMatch", "rule", "user", "timeout", "fallback", "remembered", "exception", "paused",
                 "observeMode", "nativePrompt")
#undef BRASK_ENUM_NAMES

template <class E> constexpr std::string_view rawValue(E value) {
    return EnumNames<E>::names[static_cast<size_t>(value)];
}

// The case whose raw value is exactly the text (letter case counts), or none.
template <class E> std::optional<E> fromRaw(std::string_view text) {
    const auto& names = EnumNames<E>::names;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// Every case in declaration order.
template <class E> std::vector<E> allCases() {
    std::vector<E> cases;
    for (size_t i = 0; i < EnumNames<E>::names.size(); ++i) cases.push_back(static_cast<E>(i));
    return cases;
}

template <class E> nlohmann::json enumToJSON(E value) { return std::string(rawValue(value)); }

// Decodes a JSON string naming a case; anything else gives none.
template <class E> std::optional<E> enumFromJSON(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return fromRaw<E>(value.get_ref<const std::string&>());
}

std::string_view displayName(Agent agent);
std::string_view title(ActionKind kind);
std::string_view title(Severity severity);
std::string_view title(RuleAction action);
std::string_view title(Preset preset);
std::string_view blurb(Preset preset);
std::string_view title(CustomRuleKind kind);
std::string_view title(RememberedScope scope);
std::string_view title(Outcome outcome);
std::string_view title(Via via);

// Whether the agent can put a question about this kind of action to its user itself.
bool supportsNativeAsk(Agent agent, ActionKind kind);

}  // namespace brask
