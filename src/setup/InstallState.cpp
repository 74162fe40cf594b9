#include "setup/InstallState.h"

namespace brask {

// Gives the same label for every disabled state, whatever its reason.
std::string_view InstallState::title() const {
    switch (kind) {
    case Case::disabled: return "Hooks turned off";
    case Case::notDetected: return "Not found";
    case Case::notInstalled: return "Not protected";
    case Case::installed: return "Protected";
    case Case::removed: return "Hooks removed";
    }
    // Reached only for a Case outside the enumerators.
    return {};
}

}  // namespace brask
