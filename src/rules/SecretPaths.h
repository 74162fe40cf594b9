#pragma once
// Where secrets live, judged from the text of a path alone: no file is read and no link is
// followed (callers pass absolute, normalised paths and resolve links themselves).

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Enums.h"
#include "model/NameTable.h"

namespace brask {

enum class SecretKind { env, ssh, cloud, tokens, keys, keychain, browser, history };

template <> struct EnumNames<SecretKind> {
    static constexpr auto names = std::to_array<std::string_view>(
        {"env", "ssh", "cloud", "tokens", "keys", "keychain", "browser", "history"});
};

namespace SecretPaths {

// A fixed set of names, made when the program is compiled.
using NameSet = NameView;
using NameList = std::vector<std::string_view>;

// "secret." followed by the kind's raw value: the built-in rule of that kind.
std::string ruleId(SecretKind kind);

NameSet sshKeyNames();
NameSet tokenFiles();
NameSet envAllowlist();
NameSet historyFiles();
NameSet keyExtensions();
NameSet secretStoreNames();
// Relative to the home folder.
NameSet shellStartupFiles();
const NameList& secretFolderNames();
const NameList& browserMarkers();
const NameList& projectSuffixes();
// Folders any file of which an agent runs as a hook, wherever a project has them (the
// home folder's own included).
const NameList& projectHookFolders();
// Typical secret file names, tried against globs and inline code.
const NameList& sampleSecretNames();

struct Classification {
    SecretKind kind;
    std::string label;  // names the secret for the user

    bool operator==(const Classification&) const = default;
};

std::optional<Classification> classify(std::string_view path);

// A folder whose files are classified one after another: a command can name twenty thousand
// in one folder, whose path can be hundreds of bytes long. What classify looks at in the
// folder's part of their paths is worked out once.
class NamesFolder {
public:
    explicit NamesFolder(std::string_view folder);  // absolute and normalised
    ~NamesFolder();
    NamesFolder(const NamesFolder&) = delete;
    NamesFolder& operator=(const NamesFolder&) = delete;

    // The path names a file directly in the folder.
    bool holds(std::string_view path) const;

private:
    friend std::optional<Classification> classify(std::string_view path, const NamesFolder& folder);
    struct Parts;
    std::string prefix_;  // the folder with a "/" at its end
    std::unique_ptr<Parts> parts_;  // views into prefix_
    size_t clean_ = 0;              // bytes of prefix_ known to hold no text classify looks for
};

// classify(path) of any path; quicker for one directly in the folder.
std::optional<Classification> classify(std::string_view path, const NamesFolder& folder);

// Whether the glob could reach a secret file. A bare wildcard does not count.
bool globCouldMatchSecret(std::string_view glob);
// The same, a bare wildcard counted too: what such a pattern matches when not every match
// was seen (or a folder at any depth was not searched) could be a secret file.
bool globCouldMatchAnySecret(std::string_view glob);

// The agents' hook and settings files and the folders whose changes count as tampering,
// for one home folder.
struct ConfigLists {
    std::set<std::string, std::less<>> files;
    std::vector<std::string> folders;
    // The last bytes of the files and of projectSuffixes(): most paths end in none of them,
    // and are then neither looked up among the files nor compared with the suffixes.
    std::array<bool, 256> lastBytes{};
};

// The lists for the current home folder, rebuilt only when it changes. Safe from any
// thread.
std::shared_ptr<const ConfigLists> braskConfigLists();

bool isBraskConfig(std::string_view path);
// The same against lists fetched once for many paths.
bool isBraskConfig(std::string_view path, const ConfigLists& lists);
bool isShellStartup(std::string_view path);
// The same with the home folder at hand.
bool isShellStartup(std::string_view path, std::string_view home);

}  // namespace SecretPaths
}  // namespace brask
