#pragma once
// A private home and support folder for installer tests, and small file helpers.

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "model/JSONFile.h"
#include "platform/Platform.h"
#include "setup/Installer.h"
#include "support/TestSupport.h"

namespace brask::test {

inline constexpr const char* kHookPath = "/opt/kestro/bin/kestro-hook";

// The home folder is a fresh temporary folder; the support folder lies apart from it, so a
// test sees that the manifest and the backups never land below the installer's home.
struct SetupHome {
    TempDir dir;
    ScopedEnv homeEnv{"KESTRO_HOME_OVERRIDE", dir.path() + "/home"};
    ScopedEnv supportEnv{"KESTRO_SUPPORT_OVERRIDE", dir.path() + "/support"};
    Installer installer{dir.path() + "/home", kHookPath};

    SetupHome() { makeDirs(home()); }
    std::string home() const { return dir.path() + "/home"; }
    std::string support() const { return dir.path() + "/support"; }
    std::string path(Agent agent) const { return installer.configPath(agent); }
    // Writes a file below the home folder, making its folders.
    void put(const std::string& relative, const std::string& bytes, std::optional<mode_t> mode = std::nullopt) const {
        std::string full = home() + relative;
        makeDirs(full.substr(0, full.find_last_of('/')));
        writeFile(full, bytes);
        if (mode) ::chmod(full.c_str(), *mode);
    }
};

inline bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t modeOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

// 2026-03-14 09:05:07.250 UTC.
inline Date sampleMoment() {
    platform::CalendarTime c{2026, 3, 14, 9, 5, 7, 0};
    return *platform::fromUTCCalendar(c) + std::chrono::milliseconds(250);
}

}  // namespace brask::test
