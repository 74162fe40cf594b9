/*
 * Decides whether a path names a secret file or an agent settings file, and whether a glob pattern
 * could match a secret. classify takes the last components of a path, up to twelve, through
 * LastComponents and runs one ordered chain of tests on them, where the first test that fits gives
 * the kind and the label. NamesFolder lets many names in one folder reuse that folder's components
 * and its marker scan, so only each name is new work. The glob checks match a pattern's components
 * against secret folder names and its last component against sample secret names. The
 * settings-file lists depend on the home folder, the support folder and CLINE_DIR; they are built
 * under a lock and rebuilt only when one of these changes.
 */
#include "rules/SecretPaths.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Glob.h"
#include "platform/Platform.h"
#include "rules/StringSearch.h"

namespace brask::SecretPaths {
namespace {

// The first byte is compared before the rest: most texts differ there, and the
// comparison of the rest is a library call.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && (prefix.empty() || text.front() == prefix.front()) &&
           text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && (suffix.empty() || text.back() == suffix.back()) &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Empty components from repeated, leading or trailing slashes are dropped: '//a//b/' gives {a, b}.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// The last (up to) 12 non-empty components of a path, the last one first.
struct LastComponents {
    // Twelve bounds the work done per path. has() only sees these parts, so a folder farther from
    // the end than that goes unseen.
    std::array<std::string_view, 12> parts;
    size_t count = 0;
    bool hasHidden = false;  // a part begins with "."

    LastComponents() = default;
    explicit LastComponents(std::string_view path) {
        size_t end = path.size();
        // The loop walks back from the end. For '/home/u/.ssh/id_rsa' the parts are id_rsa, .ssh,
        // u, home, with count 4, and '.ssh' sets hasHidden.
        while (end > 0 && count < parts.size()) {
            // The search begins at end - 1 so that the slash closing the previous part is skipped.
            const size_t slash = path.rfind('/', end - 1);
            const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
            // An empty part between two slashes is skipped, but still costs one step of the loop.
            if (end > start) {
                parts[count++] = path.substr(start, end - start);
                hasHidden = hasHidden || path[start] == '.';
            }
            if (slash == std::string_view::npos) break;
            end = slash;
        }
    }
    // Those of any name in the folder, the name's own place left empty: the folder's last
    // components but one (when it has twelve) after it.
    static LastComponents ofNamesIn(const LastComponents& folder) {
        // Slot 0 is left for the name, so at most eleven folder parts follow and a twelfth is
        // dropped.
        LastComponents names;
        names.count = 1;
        for (size_t k = 0; k < folder.count && names.count < names.parts.size(); ++k) {
            names.parts[names.count++] = folder.parts[k];
            // Folder parts are never empty, so front() always has a byte to read.
            names.hasHidden = names.hasHidden || folder.parts[k].front() == '.';
        }
        return names;
    }
    // Those of a name in the folder that `names` (from ofNamesIn) stands for.
    LastComponents(std::string_view name, const LastComponents& names) : LastComponents(names) {
        // Only slot 0 changes; the folder parts and their hidden flag come from names.
        parts[0] = name;
        hasHidden = hasHidden || (!name.empty() && name.front() == '.');
    }
    bool has(std::string_view name) const {
        // The folders asked about are hidden ones, and most paths have no hidden part.
        if (!name.empty() && name.front() == '.' && !hasHidden) return false;
        const auto end = parts.begin() + static_cast<std::ptrdiff_t>(count);
        return std::find(parts.begin(), end, name) != end;
    }
};

// A name whose only dot leads it (".pem") is a hidden file without an extension.
std::string_view extensionOf(std::string_view name) {
    // 'key.pem' gives 'pem' and 'a.tar.gz' gives 'gz'; a name with no dot gives an empty
    // extension.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool isWildcardOnly(std::string_view text) {
    // A text with no characters also counts as wildcard-only.
    return text.find_first_not_of("*?") == std::string_view::npos;
}

bool fnmatches(const std::string& pattern, std::string_view name) { return platform::nameMatches(pattern, name); }

// The texts classify looks for anywhere in a path.
const NameList& pathMarkers() {
    // Built once, with the fixed markers first and then the browser ones.
    static const NameList markers = [] {
        NameList all{"/.config/gcloud", "/Library/", "/Library/Keychains"};
        all.insert(all.end(), browserMarkers().begin(), browserMarkers().end());
        return all;
    }();
    return markers;
}

// Whether the path holds the marker, when no marker lies wholly in its first `clean` bytes:
// only the bytes from where the marker could still begin are searched.
bool holdsMarker(std::string_view path, std::string_view marker, size_t clean) {
    // Example: with clean 20 and a 9-byte marker the search starts at byte 12, the first place
    // from which the marker would reach past byte 19. With clean 0 the whole path is searched.
    const size_t from = clean >= marker.size() ? clean - marker.size() + 1 : 0;
    // A start past the end of the path means the marker cannot be there.
    return from < path.size() && String::fastContains(path.substr(from), marker);
}

bool isEnvFile(std::string_view lower) {
    // '.env', '.envrc', '.env.local', names starting '.env*' and names such as 'prod.env' all
    // count.
    const bool envName = lower == ".env" || lower == ".envrc" || startsWith(lower, ".env.") ||
                         startsWith(lower, ".env*") || (endsWith(lower, ".env") && Text::characterCount(lower) > 4);
    // Template names such as '.env.example' are let through even though they match above.
    return envName && !envAllowlist().contains(lower);
}

Classification make(SecretKind kind, std::string label) { return {kind, std::move(label)}; }

// Where the configuration lists were last built, and for which folders.
struct ConfigSlot {
    // lock guards every field. lists is shared, so a caller keeps the lists it got even after a
    // rebuild replaces them.
    std::mutex lock;
    std::string home;
    std::string support;
    std::optional<std::string> clineDir;  // as the environment gave it
    std::shared_ptr<const ConfigLists> lists;
};

ConfigSlot& configSlot() {
    static ConfigSlot slot;
    return slot;
}

// Cline runs the hook files of its own folder, $CLINE_DIR (~/.cline when unset, which the
// project-level folders cover), from its "hooks" folder. Only an absolute folder is taken:
// the hook cannot tell which folder a relative one is relative to. Below the folder named,
// so that no value, "/" included, makes every path a settings file.
std::optional<std::string> clineDirHooksFolder(const std::optional<std::string>& clineDir) {
    if (!clineDir) return std::nullopt;
    // White space around the value is trimmed first, so ' /x ' is taken as '/x'.
    std::string_view folder = Text::trimmed(*clineDir, " \t\r\n\v\f");
    if (folder.empty() || folder.front() != '/') return std::nullopt;
    return Paths::join(Paths::normalize(folder), "hooks");
}

std::shared_ptr<const ConfigLists> buildConfigLists(const std::string& home, const std::string& support,
                                                    const std::optional<std::string>& clineDir) {
    // The settings files below home come first, then fixed system-wide files.
    auto lists = std::make_shared<ConfigLists>();
    for (auto relative : {"/.claude/settings.json", "/.claude/settings.local.json", "/.codex/config.toml",
                          "/.codex/hooks.json", "/.cursor/hooks.json", "/.gemini/settings.json",
                          "/.codeium/windsurf/hooks.json"})
        lists->files.insert(home + relative);
    lists->files.insert("/Library/Application Support/Cursor/hooks.json");
    lists->files.insert("/etc/gemini-cli/settings.json");
    lists->files.insert("/Library/Application Support/ClaudeCode/managed-settings.json");
    // Folders in which every path below counts as a settings file.
    lists->folders = {support, home + "/Documents/Cline/Hooks"};
    if (auto clineHooks = clineDirHooksFolder(clineDir)) lists->folders.push_back(std::move(*clineHooks));
    // lastBytes marks each byte that a listed file or a project suffix ends in, so isBraskConfig
    // can turn most paths away by their last byte before the set lookup and the suffix tests.
    for (const auto& file : lists->files)
        if (!file.empty()) lists->lastBytes[static_cast<unsigned char>(file.back())] = true;
    for (auto suffix : projectSuffixes()) lists->lastBytes[static_cast<unsigned char>(suffix.back())] = true;
    return lists;
}

}  // namespace

// The 'secret.' prefix is what RuleEngine's isSecretHit looks for.
std::string ruleId(SecretKind kind) { return "secret." + std::string(rawValue(kind)); }

NameSet sshKeyNames() {
    static constexpr auto names = nameTable("id_rsa", "id_dsa", "id_ecdsa", "id_ed25519", "id_ecdsa_sk",
                                            "id_ed25519_sk");
    return names.view();
}

NameSet tokenFiles() {
    static constexpr auto names = nameTable(".npmrc", ".pypirc", ".netrc", ".git-credentials", ".pgpass", ".my.cnf",
                                            ".s3cfg", ".vault-token");
    return names.view();
}

NameSet envAllowlist() {
    static constexpr auto names = nameTable(".env.example", ".env.sample", ".env.template", ".env.dist",
                                            ".env.defaults");
    return names.view();
}

NameSet historyFiles() {
    static constexpr auto names = nameTable(".bash_history", ".zsh_history", ".sh_history", ".python_history",
                                            ".node_repl_history", ".psql_history", ".mysql_history",
                                            ".sqlite_history", ".lesshst", ".irb_history", "fish_history",
                                            ".rediscli_history");
    return names.view();
}

NameSet keyExtensions() {
    static constexpr auto names = nameTable("pem", "key", "p12", "pfx", "jks", "keystore", "ppk", "p8");
    return names.view();
}

NameSet secretStoreNames() {
    static constexpr auto names = nameTable("secrets.json", "secrets.yml", "secrets.yaml", "secrets.toml", ".secrets");
    return names.view();
}

NameSet shellStartupFiles() {
    static constexpr auto names = nameTable(".zshrc", ".zshenv", ".zprofile", ".zlogin", ".bashrc", ".bash_profile",
                                            ".bash_login", ".profile", ".kshrc", ".config/fish/config.fish");
    // '.config/fish/config.fish' holds a slash. isShellStartup compares the whole path below home,
    // so a nested startup file can be listed here.
    return names.view();
}

const NameList& secretFolderNames() {
    // Matched as whole components by globCouldMatchSecret; 'Keychains' is the only one not hidden.
    static const NameList names{".ssh", ".aws", ".gnupg", ".azure", ".kube", "Keychains"};
    return names;
}

const NameList& browserMarkers() {
    // Each marker begins with '/Library/', so classified looks for them only when that text is in
    // the path.
    static const NameList markers{"/Library/Application Support/Google/Chrome",
                                  "/Library/Application Support/BraveSoftware",
                                  "/Library/Application Support/Microsoft Edge",
                                  "/Library/Application Support/Arc/User Data",
                                  "/Library/Application Support/Firefox/Profiles",
                                  "/Library/Application Support/Vivaldi",
                                  "/Library/Application Support/com.operasoftware",
                                  "/Library/Safari",
                                  "/Library/Cookies",
                                  "/Library/Containers/com.apple.Safari"};
    return markers;
}

const NameList& projectSuffixes() {
    // Matched at the end of any path, so these files count in any project folder and not only
    // under home.
    static const NameList suffixes{"/.claude/settings.json", "/.claude/settings.local.json", "/.cursor/hooks.json",
                                   "/.codex/hooks.json",     "/.codex/config.toml",          "/.gemini/settings.json",
                                   "/.windsurf/hooks.json"};
    return suffixes;
}

const NameList& projectHookFolders() {
    // Matched as whole components anywhere in a path by isBraskConfig.
    static const NameList folders{"/.clinerules/hooks", "/.cline/hooks"};
    return folders;
}

const NameList& sampleSecretNames() {
    // Concrete names that a glob's last part is tried against; a glob matching none of them does
    // not reach a secret by name.
    static const NameList names{".env",
                                ".env.local",
                                ".env.production",
                                ".envrc",
                                "id_rsa",
                                "id_ed25519",
                                "id_ecdsa",
                                "credentials",
                                "credentials.json",
                                "client_secret.json",
                                "service-account.json",
                                "server.pem",
                                "server.key",
                                "cert.p12",
                                ".npmrc",
                                ".pypirc",
                                ".netrc",
                                ".git-credentials",
                                ".pgpass",
                                ".my.cnf",
                                ".vault-token",
                                "terraform.tfstate",
                                "prod.tfvars",
                                "secrets.json",
                                ".zsh_history",
                                ".bash_history",
                                "login.keychain-db"};
    return names;
}

namespace {

// classify, with the last components of the path at hand and no marker in its first `clean`
// bytes.
std::optional<Classification> classified(std::string_view path, const LastComponents& dirs, size_t clean) {
    // A path with no non-empty part, such as '/', is no secret.
    if (dirs.count == 0) return std::nullopt;
    // Every folder asked about below is a hidden one: a path without a hidden part is
    // answered without looking.
    auto hasDir = [&](std::string_view name) { return dirs.hasHidden && dirs.has(name); };
    // Slot 0 is the file name. The tests use it lower-cased, so 'ID_RSA' and '.ENV' match.
    const std::string name(dirs.parts[0]);
    const std::string lower = Text::lowercased(name);
    const std::string_view extension = extensionOf(lower);

    // Order matters because the first test that fits gives the kind: a '.pem' file under '.ssh' is
    // reported as SSH keys, not as a key file.
    if (hasDir(".ssh")) return make(SecretKind::ssh, "SSH keys and config (~/.ssh)");
    if (sshKeyNames().contains(lower)) return make(SecretKind::ssh, "an SSH private key");
    if (hasDir(".aws")) return make(SecretKind::cloud, "AWS credentials (~/.aws)");
    if (hasDir(".azure")) return make(SecretKind::cloud, "Azure credentials (~/.azure)");
    if (holdsMarker(path, "/.config/gcloud", clean))
        return make(SecretKind::cloud, "Google Cloud credentials (~/.config/gcloud)");
    // The '.kube' folder itself is not reported, only what lies in it.
    if (hasDir(".kube") && name != ".kube") return make(SecretKind::cloud, "Kubernetes credentials (~/.kube)");
    if (hasDir(".docker") && lower == "config.json") return make(SecretKind::cloud, "Docker registry credentials");
    if (hasDir(".gnupg")) return make(SecretKind::tokens, "GPG keys (~/.gnupg)");
    // The cheap name comparison runs before the suffix test on the whole path.
    if (lower == "hosts.yml" && endsWith(path, "/.config/gh/hosts.yml"))
        return make(SecretKind::tokens, "the GitHub CLI token (~/.config/gh/hosts.yml)");
    if (tokenFiles().contains(lower)) return make(SecretKind::tokens, "a credentials file (" + name + ")");
    if (isEnvFile(lower))
        return make(SecretKind::env,
                    "an environment file (" + name + ") that usually holds API keys and passwords");
    // "/Library/Keychains" holds "/Library/": one search tells when neither can be there.
    const bool library = holdsMarker(path, "/Library/", clean);
    if ((library && holdsMarker(path, "/Library/Keychains", clean)) || endsWith(lower, ".keychain-db") ||
        endsWith(lower, ".keychain"))
        return make(SecretKind::keychain, "the macOS Keychain");
    // Every browser marker holds '/Library/', so the loop is skipped when that text is absent.
    if (library) {
        for (auto marker : browserMarkers())
            if (holdsMarker(path, marker, clean))
                return make(SecretKind::browser, "a browser profile (cookies, saved logins)");
    }
    if (historyFiles().contains(lower) || hasDir(".zsh_sessions")) return make(SecretKind::history, "shell history");
    // The extension comes from the lower-cased name, so 'Server.PEM' gives 'pem'.
    if (keyExtensions().contains(extension))
        return make(SecretKind::keys, "a private key or certificate file (" + name + ")");
    if (extension == "tfstate" || endsWith(lower, ".tfstate.backup"))
        return make(SecretKind::keys, "Terraform state (" + name + "), which stores secrets in plain text");
    if (extension == "tfvars" || endsWith(lower, ".tfvars.json"))
        return make(SecretKind::keys, "Terraform variables (" + name + "), which often hold secrets");
    if (secretStoreNames().contains(lower)) return make(SecretKind::keys, "a secrets file (" + name + ")");
    // A hidden one too: an agent keeps its sign-in token in ".credentials.json".
    if ((startsWith(lower, "credentials") || startsWith(lower, ".credentials") || startsWith(lower, "client_secret") ||
         startsWith(lower, "service-account")) &&
        extension == "json")
        return make(SecretKind::keys, "a credentials file (" + name + ")");
    return std::nullopt;
}

}  // namespace

std::optional<Classification> classify(std::string_view path) {
    // Every path word of a call comes here: the last components are looked at in place.
    return classified(path, LastComponents(path), 0);
}

struct NamesFolder::Parts {
    LastComponents names;  // ofNamesIn the folder
};

NamesFolder::NamesFolder(std::string_view folder)
    : prefix_(folder), parts_(std::make_unique<Parts>()) {
    // A trailing '/' is added, so holds compares whole folders and a name is whatever follows the
    // prefix.
    if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
    // The folder's components are split once, and each name later fills only slot 0.
    parts_->names = LastComponents::ofNamesIn(LastComponents(prefix_));
    const auto& markers = pathMarkers();
    const bool marked = std::any_of(markers.begin(), markers.end(),
                                    [&](std::string_view marker) { return String::fastContains(prefix_, marker); });
    // clean_ is the number of leading bytes known to hold no marker: the whole prefix when no
    // marker is in it, otherwise 0 so the whole path is searched.
    clean_ = marked ? 0 : prefix_.size();
}

NamesFolder::~NamesFolder() = default;

bool NamesFolder::holds(std::string_view path) const {
    // Only a direct child is held. '/a/b' is held by '/a/', but '/a/b/c' and '/a/' itself are not.
    return path.size() > prefix_.size() && startsWith(path, prefix_) &&
           path.find('/', prefix_.size()) == std::string_view::npos;
}

std::optional<Classification> classify(std::string_view path, const NamesFolder& folder) {
    // A path outside the folder falls back to the full classify.
    if (!folder.holds(path)) return classify(path);
    const std::string_view name = path.substr(folder.prefix_.size());
    return classified(path, LastComponents(name, folder.parts_->names), folder.clean_);
}

bool globCouldMatchSecret(std::string_view glob) {
    auto parts = components(glob);
    for (auto part : parts)
        for (auto folder : secretFolderNames())
            if (part == folder) return true;
    if (parts.empty()) return false;
    std::string_view last = parts.back();
    // A last part made only of '*' and '?' says nothing by name here; globCouldMatchAnySecret
    // treats that case as a yes.
    if (isWildcardOnly(last)) return false;
    const std::string pattern(last);
    const std::string lowered = Text::lowercased(last);
    for (auto name : sampleSecretNames())
        if (fnmatches(pattern, name) || fnmatches(lowered, name)) return true;
    return false;
}

bool globCouldMatchAnySecret(std::string_view glob) {
    auto parts = components(glob);
    if (!parts.empty() && isWildcardOnly(parts.back())) return true;
    return globCouldMatchSecret(glob);
}

std::shared_ptr<const ConfigLists> braskConfigLists() {
    std::string home = Paths::home();
    std::string support = Paths::support();
    // The variable is read on every call, so a change to it is picked up.
    const char* clineDir = platform::getEnvText("CLINE_DIR");
    auto& slot = configSlot();
    std::lock_guard guard(slot.lock);
    // Set and unset are told apart: an unset variable matches only an unset one remembered.
    const bool sameClineDir = clineDir ? slot.clineDir == std::string_view(clineDir) : !slot.clineDir;
    // The cached lists are returned only when home, the support folder and the variable all match
    // the last build.
    if (slot.lists && slot.home == home && slot.support == support && sameClineDir) return slot.lists;
    if (clineDir) slot.clineDir = clineDir;
    else slot.clineDir.reset();
    // Built from slot.clineDir after it has been updated, so the lists and the remembered variable
    // agree.
    slot.lists = buildConfigLists(home, support, slot.clineDir);
    slot.home = std::move(home);
    slot.support = std::move(support);
    return slot.lists;
}

bool isBraskConfig(std::string_view path) { return isBraskConfig(path, *braskConfigLists()); }

bool isBraskConfig(std::string_view path, const ConfigLists& lists) {
    // A path equal to a listed folder or below it counts; '/a/bc' is not below '/a/b'.
    for (const auto& folder : lists.folders)
        if (path == folder || (startsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/'))
            return true;
    // Looked for from the dot after the folder's "/": a long path has a "/" at every step,
    // and a search that starts at each of them costs many times the path's length.
    for (std::string_view folder : projectHookFolders()) {
        const std::string_view name = folder.substr(1);
        // Each match must be whole components, with a '/' before it and a '/' or the end of the
        // path after it.
        for (size_t at = path.find(name); at != std::string_view::npos; at = path.find(name, at + 1))
            if (at > 0 && path[at - 1] == '/' && (at + name.size() == path.size() || path[at + name.size()] == '/'))
                return true;
    }
    // A path whose last byte ends no listed file and no suffix is turned away here, before the set
    // lookup.
    if (path.empty() || !lists.lastBytes[static_cast<unsigned char>(path.back())]) return false;
    if (lists.files.contains(path)) return true;
    for (auto suffix : projectSuffixes())
        if (endsWith(path, suffix)) return true;
    return false;
}

bool isShellStartup(std::string_view path) { return isShellStartup(path, Paths::home()); }

bool isShellStartup(std::string_view path, std::string_view home) {
    // Only paths below home count, with a '/' right after the home folder.
    if (!startsWith(path, home) || path.size() <= home.size() || path[home.size()] != '/') return false;
    // What follows home must be a listed name exactly, so '~/.bashrc' counts but '~/x/.bashrc'
    // does not.
    return shellStartupFiles().contains(path.substr(home.size() + 1));
}

}  // namespace brask::SecretPaths
