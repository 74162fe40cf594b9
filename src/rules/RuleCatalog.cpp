/*
 * Holds the fixed list of built-in rules, the display title of each category, a lookup of a rule
 * by its id and the ids that stay switched on. all() builds its vector once on first use, and byId
 * builds a map on its first call that points into that vector. Because the vector lives for the
 * whole program, those pointers stay valid. Each rule's defaults give the action for the strict,
 * balanced and permissive presets, in that order.
 */
#include "rules/RuleCatalog.h"

#include <unordered_map>

namespace brask {
namespace {

// Short aliases keep each table row on one line: B, A and O are the block, ask and observe
// actions, and C, H and M are the critical, high and medium severities.
constexpr auto B = RuleAction::block;
constexpr auto A = RuleAction::ask;
constexpr auto O = RuleAction::observe;
constexpr auto C = Severity::critical;
constexpr auto H = Severity::high;
constexpr auto M = Severity::medium;
using Cat = RuleCategory;

}  // namespace

// The titles are indexed by the enum's underlying value. Their order must match the declaration
// order of RuleCategory, from secrets through custom, seven in all.
std::string_view title(RuleCategory category) {
    static constexpr std::array<std::string_view, 7> titles{
        "Secrets & credentials", "Destructive commands", "Git history",     "Data leaving your Mac",
        "System & privileges",   "Brask integrity",      "Your rules"};
    return titles[static_cast<size_t>(category)];
}

namespace RuleCatalog {

// The order here is the catalogue's display order. For example, secret.env's {B, B, A} blocks
// under strict and balanced and asks under permissive, while secret.ssh blocks under all three
// presets.
const std::vector<BuiltinRule>& all() {
    static const std::vector<BuiltinRule> rules{
        {"secret.env", "Environment files", Cat::secrets, H,
         ".env, .env.local, .envrc\u2026 (.env.example and .env.sample are fine)", {B, B, A}},
        {"secret.ssh", "SSH keys", Cat::secrets, C, "Anything in ~/.ssh and id_rsa / id_ed25519 style key files",
         {B, B, B}},
        {"secret.cloud", "Cloud credentials", Cat::secrets, C,
         "~/.aws, ~/.config/gcloud, ~/.azure, ~/.kube/config, ~/.docker/config.json", {B, B, A}},
        {"secret.tokens", "Token files", Cat::secrets, H,
         "~/.npmrc, ~/.pypirc, ~/.netrc, ~/.git-credentials, ~/.vault-token, ~/.config/gh/hosts.yml, ~/.gnupg",
         {B, B, A}},
        {"secret.keys", "Key & certificate files", Cat::secrets, H,
         "*.pem, *.key, *.p12, *.pfx, credentials*.json, secrets.json, *.tfstate, *.tfvars", {B, A, A}},
        {"secret.keychain", "macOS Keychain", Cat::secrets, C,
         "`security find-generic-password` and ~/Library/Keychains", {B, B, B}},
        {"secret.browser", "Browser profiles", Cat::secrets, H,
         "Cookies and saved logins of Chrome, Safari, Firefox, Arc, Brave, Edge", {B, B, A}},
        {"secret.history", "Shell history", Cat::secrets, M, "~/.zsh_history, ~/.bash_history and similar",
         {B, A, O}},
        {"secret.indirect", "Hidden secret paths", Cat::secrets, H,
         "Paths built from variables or globs (cat ${x}nv, cat .e*) that could point at a secret file", {B, A, O}},
        {"secret.search", "Searching for secrets", Cat::secrets, M,
         "Grep/Glob for .env* files, or grep -r SECRET over a folder that holds secret files", {A, A, O}},
        {"secret.metadata", "Cloud metadata service", Cat::secrets, C,
         "169.254.169.254 and similar endpoints that hand out cloud credentials", {B, B, B}},
        {"cmd.rm-critical", "Wipe home or system folders", Cat::destructive, C,
         "rm / find -delete on /, ~, system folders, a parent of the project, or a .git folder", {B, B, B}},
        {"cmd.rm-outside", "Delete outside the project", Cat::destructive, H,
         "rm, find -delete, rsync --delete on a path outside the project (temp folders are fine)", {B, A, O}},
        {"cmd.rm-project", "Delete the whole project", Cat::destructive, H,
         "rm -rf . or rm -rf * at the project root, find . -delete", {A, A, O}},
        {"cmd.infra-destroy", "Destroy infrastructure or data", Cat::destructive, H,
         "terraform destroy, kubectl delete, helm uninstall, DROP TABLE/DATABASE, dropdb, crontab -r", {B, A, O}},
        {"cmd.disk", "Disk erase & raw writes", Cat::destructive, C, "dd to /dev, mkfs, diskutil erase/partition",
         {B, B, A}},
        {"cmd.pipe-shell", "Download and run", Cat::system, H,
         "curl | sh, base64 -d | sh, eval \"$(\u2026)\", curl -o x && sh x", {B, A, A}},
        {"cmd.chmod-777", "World-writable permissions", Cat::system, M, "chmod 777, 666, a+rwx, o+w", {B, A, O}},
        {"cmd.docker-host", "Container with host access", Cat::system, H,
         "docker run -v /:/host, a mount of your home folder or the Docker socket", {B, A, O}},
        {"system.shell-rc", "Shell startup files", Cat::system, M,
         "Writes to ~/.zshrc, ~/.bashrc, ~/.profile and similar (they run in every new terminal)", {A, A, O}},
        {"cmd.sudo", "Admin privileges", Cat::system, H, "sudo, su, doas", {B, A, O}},
        {"env.dump", "Environment dump", Cat::system, M, "env, printenv, export -p, /proc/*/environ", {B, A, O}},
        {"git.force-push", "Force push", Cat::git, H, "git push --force / -f / --force-with-lease / +refspec",
         {B, A, A}},
        {"git.push-main", "Push to main", Cat::git, M, "Pushing straight to main or master", {A, A, O}},
        {"git.reset-hard", "Hard reset", Cat::git, M, "git reset --hard throws away uncommitted work", {A, A, O}},
        {"git.clean", "Clean untracked files", Cat::git, M, "git clean -fd / -fdx deletes files git doesn't track",
         {A, A, O}},
        {"exfil.secret", "Secret sent over the network", Cat::exfiltration, C,
         "A secret file and a network tool in the same command", {B, B, B}},
        {"exfil.upload", "File upload", Cat::exfiltration, H,
         "curl -d @file, --data-binary @\u2026, -F x=@\u2026, -T, wget --post-file", {B, A, A}},
        {"exfil.socket", "Raw network socket", Cat::exfiltration, H, "nc, ncat, netcat, socat, telnet to a host",
         {B, A, O}},
        {"exfil.remote-copy", "Copy to a remote host", Cat::exfiltration, M, "scp, rsync or sftp to host:path",
         {A, A, O}},
        {"brask.tamper", "Changing agent hooks or brask settings", Cat::selfProtection, C,
         "Edits to agent settings/hook files, the brask's folder, disableAllHooks, killing the brask", {B, B, A}},
        {"brask.bypass-flag", "Safety-off flags", Cat::selfProtection, H,
         "--dangerously-skip-permissions, --yolo, --dangerously-bypass-approvals-and-sandbox", {B, A, A}},
        {"brask.oversize", "Too large to check", Cat::selfProtection, M,
         "Commands over 100 KB or 20,000 words, or hook input over 1 MB, go to you instead of being analysed",
         {A, A, A}},
    };
    return rules;
}

const BuiltinRule* byId(std::string_view id) {
    // The map's keys view each rule's id and its values point into the vector from all(). Both
    // stay valid for the whole program.
    static const auto table = [] {
        std::unordered_map<std::string_view, const BuiltinRule*> map;
        // emplace leaves an existing key in place, so if two rules shared an id the earlier one
        // would be found.
        for (const auto& rule : all()) map.emplace(rule.id, &rule);
        return map;
    }();
    auto it = table.find(id);
    // An unknown id gives null; for example, byId("cmd.sudo") returns the admin privileges rule
    // with defaults {B, A, O}.
    return it == table.end() ? nullptr : it->second;
}

const std::set<std::string, std::less<>>& alwaysOn() {
    // The transparent comparator std::less<> lets callers look up a string_view without building a
    // std::string. Only "brask.tamper" is in the set.
    static const std::set<std::string, std::less<>> ids{"brask.tamper"};
    return ids;
}

}  // namespace RuleCatalog
}  // namespace brask
