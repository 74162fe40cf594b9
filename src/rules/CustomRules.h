#pragma once
// The user's own rules: path globs, command texts and regular expressions.

#include <string_view>
#include <vector>

#include "model/ActionEvent.h"
#include "model/BraskSettings.h"
#include "model/RuleMatch.h"
#include "shell/ParsedShell.h"

namespace brask::RuleEngine {

// Whether the glob matches the whole path. With "**" the glob becomes a regular
// expression in which "**" crosses folders and "*" and "?" do not; without it, fnmatch
// decides, and its "*" crosses folders too.
bool globMatch(std::string_view glob, std::string_view path);

// One match per user rule that fits the call, in the order of the rules. A shell call's
// line already parsed may be passed so that path globs do not parse it again.
std::vector<RuleMatch> customMatches(const ActionEvent& event, const std::vector<CustomRule>& rules,
                                     const ParsedShell* parsed = nullptr);

}  // namespace brask::RuleEngine
