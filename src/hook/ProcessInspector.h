#pragma once
// Unsafe launches of the agent that started the hook: safety prompts turned off by flags,
// or the hook running with root rights.

#include <string>
#include <vector>

namespace brask::ProcessInspector {

// The unsafe-launch reasons of up to `depth` ancestor processes, plus "agent runs as root"
// when the effective user id is 0; without repeats, sorted. Never fails.
std::vector<std::string> ancestorUnsafeReasons(int depth);

}  // namespace brask::ProcessInspector
