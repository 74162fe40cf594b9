// Walks the installer through a home folder: installs the hook for every agent found there,
// shows each agent's state and the protection summary, previews a further install, removes
// the hook and restores a file from its backup. Only for looking at: the desktop app is what
// calls all of this on a user's machine.
//
//   setup-demo [--install-only] HOME SUPPORT
//
// HOME stands for the user's home folder and SUPPORT for the support folder; both are
// changed. With --install-only it stops after the install and the states, so the agents'
// files can be looked at.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Paths.h"
#include "platform/Platform.h"
#include "setup/InstallError.h"
#include "setup/Installer.h"
#include "setup/ProtectionSummary.h"

namespace {

using namespace brask;

struct Demo {
    Installer installer;
    bool ok = true;

    std::string name(Agent agent) const { return std::string(displayName(agent)); }
    std::string shown(const std::string& path) const { return Paths::tildify(path); }

    static std::string modeText(const std::string& path) {
        auto status = platform::statPath(path);
        if (!status) return "missing";
        char text[8];
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status->mode));
        return text;
    }

    static std::optional<std::string> bytes(const std::string& path) { return platform::readFile(path); }

    // The text with every line indented, ending with a line feed.
    static std::string indented(const std::string& text) {
        std::string out = "    ";
        for (char c : text) {
            out += c;
            if (c == '\n') out += "    ";
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (!out.ends_with('\n')) out += '\n';
        return out;
    }

    void showFile(Agent agent) const {
        const std::string path = installer.configPath(agent);
        auto content = bytes(path);
        if (!content) {
            std::cout << "  " << shown(path) << ": no file\n";
            return;
        }
        std::cout << "  " << shown(path) << " (mode " << modeText(path) << "):\n" << indented(*content);
    }

    void fault(const std::string& what) {
        std::cout << "  UNEXPECTED: " << what << "\n";
        ok = false;
    }

    std::vector<Agent> detected() const {
        std::vector<Agent> agents;
        for (Agent agent : allCases<Agent>())
            if (installer.isDetected(agent)) agents.push_back(agent);
        return agents;
    }

    void install(const std::optional<std::string>& hookSource) {
        std::cout << "\n== Install\n";
        bool first = true;
        for (Agent agent : allCases<Agent>()) {
            if (!installer.isDetected(agent)) {
                std::cout << name(agent) << ": not found, skipped\n";
                continue;
            }
            try {
                // The hook program is copied into place once, with the first install.
                auto record = installer.install(agent, first ? hookSource : std::nullopt, platform::now());
                first = false;
                std::cout << name(agent) << ": installed into " << shown(record.configPath)
                          << (record.createdFile ? " (created)" : "") << "\n";
                std::cout << "  backup: " << (record.backupPath ? shown(*record.backupPath) : "none, there was no file")
                          << "\n";
                std::cout << "  command: " << record.command << "\n";
                std::cout << "  then: " << Installer::followUp(agent) << "\n";
                showFile(agent);
                const auto before = bytes(record.configPath);
                installer.install(agent, std::nullopt, platform::now());
                if (bytes(record.configPath) == before)
                    std::cout << "  installed again: the file is the same, byte for byte\n";
                else
                    fault("a second install changed the file");
            } catch (const InstallError& e) {
                std::cout << name(agent) << ": " << e.description() << "\n";
            }
        }
    }

    void states() {
        std::cout << "\n== States\n";
        const InstallManifest manifest = InstallManifest::load();
        std::map<Agent, InstallState> all;
        for (Agent agent : allCases<Agent>()) {
            InstallState state = installer.state(agent, manifest);
            all[agent] = state;
            std::cout << "  " << name(agent) << ": " << state.title();
            if (state.kind == InstallState::Case::disabled) std::cout << " (" << state.reason << ")";
            std::cout << "\n";
        }
        ProtectionSummary summary(all);
        auto list = [&](const std::vector<Agent>& agents) {
            std::string out;
            for (Agent agent : agents) out += (out.empty() ? "" : ", ") + name(agent);
            return out.empty() ? "(none)" : out;
        };
        std::cout << "\n== Protection summary\n"
                  << "  protected:   " << list(summary.protectedAgents) << "\n"
                  << "  installable: " << list(summary.installable) << "\n"
                  << "  turned off:  " << list(summary.disabled) << "\n"
                  << "  has protection: " << (summary.hasProtection() ? "yes" : "no")
                  << ", any detected: " << (summary.anyDetected() ? "yes" : "no") << "\n"
                  << "  warning: " << summary.warningBody() << "\n";
    }

    void preview() {
        std::cout << "\n== Preview of a further install\n";
        for (Agent agent : detected()) {
            auto change = installer.preview(agent);
            if (change.before == change.after) {
                std::cout << name(agent) << ": no change\n";
                continue;
            }
            std::cout << name(agent) << ": now\n" << indented(change.before) << "  would become"
                      << (agent == Agent::cline ? " (the preview leaves out the script's comment line)" : "") << "\n"
                      << indented(change.after);
        }
    }

    void uninstall() {
        std::cout << "\n== Uninstall\n";
        for (Agent agent : detected()) {
            try {
                installer.uninstall(agent);
                std::cout << name(agent) << ": removed, now " << installer.state(agent, InstallManifest::load()).title()
                          << "\n";
                showFile(agent);
            } catch (const std::exception& e) {
                std::cout << name(agent) << ": " << e.what() << "\n";
            }
        }
    }

    // A restore puts back the file as the latest install found it, so each agent is
    // installed once more first.
    void restore() {
        std::cout << "\n== Install once more, then restore from the backup\n";
        for (Agent agent : detected()) {
            const std::string path = installer.configPath(agent);
            const auto before = bytes(path);
            const std::string modeBefore = modeText(path);
            try {
                auto record = installer.install(agent, std::nullopt, platform::now());
                auto replaced = installer.restoreBackup(agent);
                std::cout << name(agent) << ": restored"
                          << (record.backupPath ? " from " + shown(*record.backupPath) : " by removing the created file")
                          << ", now " << installer.state(agent, InstallManifest::load()).title() << "\n";
                if (replaced) std::cout << "  the file as it was before the restore: " << shown(*replaced) << "\n";
                if (replaced && record.backupPath && *replaced == *record.backupPath)
                    fault("the restore's backup took the name of the backup it restored");
                if (bytes(path) != before) fault("the file differs from the one before the install");
                else if (modeText(path) != modeBefore) fault("the mode differs from the one before the install");
                else if (before)
                    std::cout << "  the file is as before the install, byte for byte, mode " << modeText(path) << "\n";
                else
                    std::cout << "  no file, as before the install\n";
            } catch (const std::exception& e) {
                std::cout << name(agent) << ": " << e.what() << "\n";
            }
        }
    }
};

std::string absolute(const std::string& path) {
    return path.starts_with('/') ? path : Paths::join(platform::currentDirectory(), path);
}

int usage() {
    std::cerr << "usage: setup-demo [--install-only] HOME SUPPORT\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool installOnly = !args.empty() && args.front() == "--install-only";
    if (installOnly) args.erase(args.begin());
    if (args.size() != 2 || args[0].empty() || args[1].empty()) return usage();

    // The support folder, the manifest and the "~" in messages follow these, as they follow
    // the user's own folders on a real machine. Absolute, because the entries written name
    // the hook by a path below the support folder, and an agent runs it from anywhere.
    const std::string home = absolute(args[0]);
    const std::string support = absolute(args[1]);
    ::setenv("KESTRO_HOME_OVERRIDE", home.c_str(), 1);
    ::setenv("KESTRO_SUPPORT_OVERRIDE", support.c_str(), 1);

    // The hook program built beside this one is copied into the support folder.
    std::optional<std::string> hookSource;
    const std::string self = argv[0];
    if (self.find('/') != std::string::npos) {
        std::string built = Paths::join(Paths::deletingLastComponent(self), std::string(Brand::hookBinaryName));
        if (platform::exists(built)) hookSource = built;
    }

    try {
        Demo demo{Installer(Paths::home(), Paths::installedHook())};
        std::cout << "home:    " << demo.installer.home << "\n"
                  << "support: " << Paths::support() << "\n"
                  << "hook:    " << demo.installer.hookPath;
        if (hookSource) std::cout << " (copied from " << *hookSource << ")";
        std::cout << "\n";
        demo.install(hookSource);
        demo.states();
        if (installOnly) return demo.ok ? 0 : 1;
        demo.preview();
        demo.uninstall();
        demo.restore();
        demo.states();
        return demo.ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "setup-demo: " << e.what() << "\n";
        return 1;
    }
}
