#pragma once
// The rule engine's single entry point: one call in, its rule matches out, strongest first.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/ActionEvent.h"
#include "model/BraskSettings.h"
#include "model/RuleMatch.h"

namespace brask::RuleEngine {

// Input beyond these goes to the user instead of being analysed; a value equal to its
// limit is still analysed.
inline constexpr int64_t maxInputBytes = 1'000'000;   // bytes of the agent's hook message
inline constexpr size_t maxCommandBytes = 100'000;    // UTF-8 bytes of the command
inline constexpr size_t maxCommandWords = 20'000;     // words of the parsed line, nested texts included

// The cloud metadata endpoints, in the order they are looked for; lower case.
const std::vector<std::string_view>& metadataHosts();

// The matches of one call, strongest action first, then highest severity; equal ones in
// the order found (built-in rules by their first hit, then the user's rules). A check that
// runs out of memory gives the "brask.oversize" match; only when memory does not suffice
// even for that does std::bad_alloc reach the caller, never an empty list.
std::vector<RuleMatch> evaluate(const ActionEvent& event, const BraskSettings& settings);

// The single "brask.oversize" match for input too large to check, with the reason "can't
// be checked: " + detail. It asks at least, whatever the user's override says.
std::vector<RuleMatch> oversize(std::string_view detail, const BraskSettings& settings);
// The detail of that match for a call whose check stopped part-way (memory exhausted).
inline constexpr std::string_view stoppedCheckDetail = "its check stopped on an internal error";

}  // namespace brask::RuleEngine
