#pragma once
// The product's fixed names. Texts addressed to people and agents, the support folder and
// the environment prefix all come from here.

#include <cstdint>
#include <string>
#include <string_view>

namespace brask::Brand {

inline constexpr std::string_view appName = "Kestro";
inline constexpr std::string_view tagline = "A checkpoint between your coding agents and your Mac.";
inline constexpr std::string_view bundleID = "com.ovelmark.kestro";
// Placeholders under a reserved domain until the project has a public address of its own.
inline constexpr std::string_view website = "https://kestro.example.com/";
inline constexpr std::string_view supportEmail = "support@kestro.example.com";
inline constexpr std::string_view hookBinaryName = "kestro-hook";
inline constexpr std::string_view supportFolderName = "Kestro";
inline constexpr std::string_view envPrefix = "KESTRO_";
inline constexpr std::string_view identifierPrefix = "com.ovelmark.kestro";
// The time-out the installer gives the agents for one hook call. The hook must have answered
// well before it, or the agent kills the hook and goes on without its answer.
inline constexpr int64_t hookTimeoutSeconds = 120;

// The version and build the program was built with; "dev" and "0" when the build set none.
std::string version();
std::string build();

}  // namespace brask::Brand
