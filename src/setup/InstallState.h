#pragma once
// Where one agent stands with the hook, as the app shows it.

#include <string>
#include <string_view>
#include <utility>

namespace brask {

struct InstallState {
    enum class Case { disabled, notDetected, notInstalled, installed, removed };

    Case kind = Case::notDetected;
    // Why the agent's own settings switch hooks off; only for disabled.
    std::string reason;

    static InstallState disabled(std::string reason) { return {Case::disabled, std::move(reason)}; }
    static InstallState notDetected() { return {Case::notDetected, {}}; }
    static InstallState notInstalled() { return {Case::notInstalled, {}}; }
    static InstallState installed() { return {Case::installed, {}}; }
    static InstallState removed() { return {Case::removed, {}}; }

    std::string_view title() const;

    bool operator==(const InstallState& other) const {
        return kind == other.kind && (kind != Case::disabled || reason == other.reason);
    }
};

}  // namespace brask
