#pragma once
// The app's answer to one ask. Read leniently: an app that sends only a decision, or the
// fixed answer to a ping, still gives a usable reply.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/Enums.h"
#include "model/JSONFile.h"

namespace brask {

struct AskReply {
    // How far the app applies the answer; the hook itself never reads it.
    enum class Scope { once, project, always };

    std::string decision;
    Scope scope = Scope::once;
    std::optional<bool> timedOut;

    bool operator==(const AskReply&) const = default;

    // Exactly "allow" lets the call through; letter case counts.
    bool allows() const { return decision == "allow"; }

    json toJSON() const;
    // Absent only when "decision" is missing or not a text; a bad scope or time-out flag
    // falls back to its default instead.
    static std::optional<AskReply> fromJSON(const json& value);
};

template <> struct EnumNames<AskReply::Scope> {
    static constexpr auto names = std::to_array<std::string_view>({"once", "project", "always"});
};

}  // namespace brask
