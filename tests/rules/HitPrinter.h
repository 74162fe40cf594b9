#pragma once
// Readable hits in test failures.

#include <ostream>

#include "rules/RuleHit.h"

namespace brask::RuleEngine {

inline void PrintTo(const Hit& hit, std::ostream* os) { *os << "{" << hit.ruleId << ": " << hit.reason << "}"; }

}  // namespace brask::RuleEngine
