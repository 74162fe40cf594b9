#pragma once
// The three channels of one answer to an agent. An empty text writes nothing to its stream.

#include <cstdint>
#include <string>

namespace brask {

struct HookOutput {
    std::string stdout;
    std::string stderr;
    int32_t exitCode = 0;

    bool operator==(const HookOutput&) const = default;
};

}  // namespace brask
