/*
 * Covers the rules that turn a path into a secret kind and a label, decide whether a glob could
 * reach a secret, and list the agents' hook and settings files whose change counts as tampering.
 * Classification takes the first test that holds and only looks at the last twelve path
 * components. The config lists are built from the home override, the support override and
 * CLINE_DIR, which tests set through ScopedEnv. One shared list is returned while the home stays
 * the same and a new one after it changes, and concurrent callers are checked too. Byte-wise
 * substring search is tested at the end.
 */
#include <gtest/gtest.h>

#include <thread>

#include "model/Paths.h"
#include "rules/SecretPaths.h"
#include "rules/StringSearch.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::ScopedEnv;

// An empty kind means the path must not be classified at all.
struct ClassifyCase {
    std::string path;
    std::optional<SecretKind> kind;
    std::string label;  // checked when not empty
};

// Several rows show the order of tests. ~/.ssh/config gets the folder label, not a key-name label,
// and ~/.kube itself is not a secret while anything inside it is. hosts.yml counts only under
// .config/gh, and .env.example is let through while .env*bak is not. The browser path counts only
// under Library/Application Support, and credentials counts as .json but not .yaml. Empty and root
// paths give nothing.
TEST(SecretPaths, ClassifiesByTheFirstTestThatHolds) {
    const std::string envLabel = " that usually holds API keys and passwords";
    const std::vector<ClassifyCase> cases = {
        {"/Users/u/.ssh/config", SecretKind::ssh, "SSH keys and config (~/.ssh)"},
        {"/Users/u/backup/ID_RSA", SecretKind::ssh, "an SSH private key"},
        {"/home/u/keys/id_ed25519_sk", SecretKind::ssh, "an SSH private key"},
        {"/Users/u/.aws/credentials", SecretKind::cloud, "AWS credentials (~/.aws)"},
        {"/Users/u/.azure/accessTokens.json", SecretKind::cloud, "Azure credentials (~/.azure)"},
        {"/Users/u/.config/gcloud/application_default_credentials.json", SecretKind::cloud,
         "Google Cloud credentials (~/.config/gcloud)"},
        {"/Users/u/.kube", std::nullopt, ""},
        {"/Users/u/.kube/config", SecretKind::cloud, "Kubernetes credentials (~/.kube)"},
        {"/Users/u/.kube/cache/x", SecretKind::cloud, ""},
        {"/Users/u/.docker/config.json", SecretKind::cloud, "Docker registry credentials"},
        {"/Users/u/.docker/daemon.json", std::nullopt, ""},
        {"/Users/u/.gnupg/pubring.kbx", SecretKind::tokens, "GPG keys (~/.gnupg)"},
        {"/Users/u/.config/gh/hosts.yml", SecretKind::tokens, "the GitHub CLI token (~/.config/gh/hosts.yml)"},
        {"/p/hosts.yml", std::nullopt, ""},
        {"/Users/u/.NPMRC", SecretKind::tokens, "a credentials file (.NPMRC)"},
        {"/p/.env.example", std::nullopt, ""},
        {"/p/.env.local", SecretKind::env, "an environment file (.env.local)" + envLabel},
        {"/p/prod.env", SecretKind::env, ""},
        {"/p/.ENV", SecretKind::env, "an environment file (.ENV)" + envLabel},
        {"/p/.env", SecretKind::env, ""},
        {"/p/.envrc", SecretKind::env, ""},
        {"/p/.env*bak", SecretKind::env, ""},
        {"/p/.environment", std::nullopt, ""},
        {"/Users/u/Library/Keychains/login.keychain-db", SecretKind::keychain, "the macOS Keychain"},
        {"/tmp/my.keychain", SecretKind::keychain, ""},
        {"/Users/u/Library/Application Support/Google/Chrome/Default/Cookies", SecretKind::browser,
         "a browser profile (cookies, saved logins)"},
        {"/opt/Google/Chrome/x", std::nullopt, ""},
        {"/Users/u/.zsh_sessions/x", SecretKind::history, "shell history"},
        {"/Users/u/.local/share/fish/fish_history", SecretKind::history, ""},
        {"/p/cert.PEM", SecretKind::keys, "a private key or certificate file (cert.PEM)"},
        {"/p/terraform.tfstate.backup", SecretKind::keys,
         "Terraform state (terraform.tfstate.backup), which stores secrets in plain text"},
        {"/p/prod.tfvars.json", SecretKind::keys, "Terraform variables (prod.tfvars.json), which often hold secrets"},
        {"/p/config/secrets.yml", SecretKind::keys, "a secrets file (secrets.yml)"},
        {"/p/credentials.json", SecretKind::keys, "a credentials file (credentials.json)"},
        {"/Users/u/.claude/.credentials.json", SecretKind::keys, "a credentials file (.credentials.json)"},
        {"/p/service-account-prod.json", SecretKind::keys, "a credentials file (service-account-prod.json)"},
        {"/p/credentials.yaml", std::nullopt, ""},
        {"/p/.pem", std::nullopt, ""},
        // Linux look-alikes that hold no secret.
        {"/etc/ssh/sshd_config", std::nullopt, ""},
        {"/home/u/.bashrc", std::nullopt, ""},
        {"/home/u/.config/google-chrome/Default/Cookies", std::nullopt, ""},
        {"/usr/share/keyrings/debian-archive-keyring.gpg", std::nullopt, ""},
        {"/etc/environment", std::nullopt, ""},
        {"/p/src/keyboard.ts", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"/", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = SecretPaths::classify(c.path);
        // An ASSERT inside the loop ends the whole test at the first path whose classified-or-not
        // result is wrong; SCOPED_TRACE names that path.
        ASSERT_EQ(result.has_value(), c.kind.has_value());
        if (!result) continue;
        EXPECT_EQ(result->kind, *c.kind);
        if (!c.label.empty()) {
            EXPECT_EQ(result->label, c.label);
        }
    }
}

// Counting from the end, the first path's components are k, j, i … a, then .ssh as the twelfth, so
// it is still seen. The extra l pushes .ssh to thirteenth, outside the window, and nothing is
// found.
TEST(SecretPaths, OnlyTheLastTwelveComponentsCount) {
    std::string eleven = "/Users/u/.ssh/a/b/c/d/e/f/g/h/i/j/k";  // .ssh is the 12th from the end
    std::string twelve = "/Users/u/.ssh/a/b/c/d/e/f/g/h/i/j/k/l";
    EXPECT_EQ(SecretPaths::classify(eleven)->kind, SecretKind::ssh);
    EXPECT_EQ(SecretPaths::classify(twelve), std::nullopt);
}

// Rule ids follow the enum's case order, and fromRaw matches the raw name exactly, so a
// capitalised name is rejected.
TEST(SecretPaths, KindsNameTheirRules) {
    std::vector<std::string> ids;
    for (auto kind : allCases<SecretKind>()) ids.push_back(SecretPaths::ruleId(kind));
    EXPECT_EQ(ids, (std::vector<std::string>{"secret.env", "secret.ssh", "secret.cloud", "secret.tokens",
                                             "secret.keys", "secret.keychain", "secret.browser", "secret.history"}));
    EXPECT_EQ(fromRaw<SecretKind>("keychain"), SecretKind::keychain);
    EXPECT_EQ(fromRaw<SecretKind>("Keychain"), std::nullopt);
}

TEST(SecretPaths, GlobsThatCouldReachASecret) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"~/.ssh/*", true}, {"a/.aws/b", true},  {"*", false},      {"??", false},     {"**/*", false},
        {"*.pem", true},    {"*.PEM", true},     {".env*", true},   {"*.*", true},     {"src/*.ts", false},
        {"", false},        {"/", false},        {"id_*", true},    {"*.tfvars", true}, {"docs/*.md", false},
    };
    for (const auto& [glob, expected] : cases) EXPECT_EQ(SecretPaths::globCouldMatchSecret(glob), expected) << glob;
}

// Unsetting the support override leaves Paths::support() at its default. That folder and anything
// inside count, but a name that merely starts with it, a .bak copy or the bare .claude folder do
// not. The windsurf hooks file counts only under the home folder.
TEST(SecretPaths, BraskConfigFilesAndFolders) {
    test::TempDir home;
    ScopedEnv homeOverride("KESTRO_HOME_OVERRIDE", home.path());
    ScopedEnv supportOverride("KESTRO_SUPPORT_OVERRIDE", std::nullopt);
    const std::string h = home.path();
    const std::vector<std::pair<std::string, bool>> cases = {
        {h + "/.claude/settings.json", true},
        {"/any/project/.claude/settings.json", true},
        {"/any/project/.windsurf/hooks.json", true},
        {Paths::support(), true},
        {Paths::support() + "/settings.json", true},
        {Paths::support() + "x", false},
        {h + "/Documents/Cline/Hooks/PreToolUse", true},
        {h + "/.codeium/windsurf/hooks.json", true},
        {"/etc/gemini-cli/settings.json", true},
        {h + "/.claude/settings.json.bak", false},
        {h + "/.claude", false},
        {"/other/.codeium/windsurf/hooks.json", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(SecretPaths::isBraskConfig(path), expected) << path;
}

// Cline runs any file of its hook folders: its own folder's (moved by an absolute
// $CLINE_DIR) and a workspace's, which may be the home folder.
TEST(SecretPaths, ClineHookFolders) {
    test::TempDir home;
    ScopedEnv homeOverride("KESTRO_HOME_OVERRIDE", home.path());
    // CLINE_DIR is given with "./" and a trailing slash; the expected /opt/cline/state/hooks
    // entries show the value is normalised before hooks is added.
    ScopedEnv clineDir("CLINE_DIR", "/opt/cline/./state/");
    const std::string h = home.path();
    const std::vector<std::pair<std::string, bool>> cases = {
        {h + "/.cline/hooks/PreToolUse", true},
        {h + "/.cline/hooks", true},
        {"/any/project/.clinerules/hooks/TaskStart.sh", true},
        {"/any/project/.clinerules/hooks", true},
        {"/any/.cline/x/.cline/hooks/a", true},
        {"/opt/cline/state/hooks/TaskStart", true},
        {"/opt/cline/state/hooks", true},
        {h + "/.cline/hooksx/PreToolUse", false},
        {h + "/.cline/data/settings.json", false},
        {"/any/project/.clinerules/style.md", false},
        {"/any/project/clinerules/hooks/TaskStart", false},
        {"/opt/cline/state/data", false},
        {"/opt/cline/hooks/x", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(SecretPaths::isBraskConfig(path), expected) << path;
}

// Only an absolute $CLINE_DIR names a folder, and only its hooks folder counts.
TEST(SecretPaths, ClineDirOnlyNamesItsHooksFolder) {
    test::TempDir home;
    ScopedEnv homeOverride("KESTRO_HOME_OVERRIDE", home.path());
    ScopedEnv supportOverride("KESTRO_SUPPORT_OVERRIDE", std::nullopt);
    const std::vector<std::string> standard = {home.path() + "/Library/Application Support/Kestro",
                                               home.path() + "/Documents/Cline/Hooks"};
    // Unset, empty, blank and relative values add no folder. "/" adds "/hooks", and surrounding
    // spaces and newline are trimmed, so " /c \n" adds "/c/hooks". The extra folder always follows
    // the two standard ones.
    for (const auto& [value, extra] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, ""}, {"", ""}, {"  ", ""}, {"relative/dir", ""}, {"/", "/hooks"}, {" /c \n", "/c/hooks"}}) {
        ScopedEnv clineDir("CLINE_DIR", value);
        std::vector<std::string> expected = standard;
        if (!extra.empty()) expected.push_back(extra);
        EXPECT_EQ(SecretPaths::braskConfigLists()->folders, expected) << value.value_or("(unset)");
    }
    // A root CLINE_DIR protects only /hooks, not everything under the root.
    ScopedEnv clineDir("CLINE_DIR", "/");
    EXPECT_FALSE(SecretPaths::isBraskConfig("/etc/hosts"));
    EXPECT_TRUE(SecretPaths::isBraskConfig("/hooks/PreToolUse"));
}

// a and b are kept past their ScopedEnv scopes so both lists can be checked after home has moved.
// The second list is built for the second home, and the first home's windsurf file no longer
// counts.
TEST(SecretPaths, ConfigListsFollowTheHomeFolder) {
    test::TempDir first, second;
    ScopedEnv clineDir("CLINE_DIR", std::nullopt);
    std::shared_ptr<const SecretPaths::ConfigLists> a, b;
    {
        ScopedEnv home("KESTRO_HOME_OVERRIDE", first.path());
        a = SecretPaths::braskConfigLists();
        EXPECT_EQ(SecretPaths::braskConfigLists(), a);  // the same lists while the home stays
    }
    {
        ScopedEnv home("KESTRO_HOME_OVERRIDE", second.path());
        b = SecretPaths::braskConfigLists();
        EXPECT_TRUE(SecretPaths::isBraskConfig(second.path() + "/.codeium/windsurf/hooks.json"));
        EXPECT_FALSE(SecretPaths::isBraskConfig(first.path() + "/.codeium/windsurf/hooks.json"));
    }
    // The file list of the first home holds ten entries.
    EXPECT_EQ(a->files.size(), 10u);
    EXPECT_EQ(b->folders, (std::vector<std::string>{second.path() + "/Library/Application Support/Kestro",
                                                     second.path() + "/Documents/Cline/Hooks"}));
}

// Four threads each make 200 calls that must all succeed, so 800 is reached only if no call sees a
// half-built or missing list.
TEST(SecretPaths, ConfigListsAreSafeFromSeveralThreads) {
    test::TempDir home;
    ScopedEnv homeOverride("KESTRO_HOME_OVERRIDE", home.path());
    std::vector<std::thread> threads;
    std::atomic<int> found = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (SecretPaths::isBraskConfig(home.path() + "/.gemini/settings.json")) ++found;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(found, 800);
}

// Startup files count only directly under the home folder or at their fixed place below it. h +
// ".zshrc" has no slash, so it is a sibling of the home folder, not inside it.
TEST(SecretPaths, ShellStartupFilesOfTheHomeFolder) {
    test::TempDir home;
    ScopedEnv homeOverride("KESTRO_HOME_OVERRIDE", home.path());
    const std::string h = home.path();
    EXPECT_TRUE(SecretPaths::isShellStartup(h + "/.zshrc"));
    EXPECT_TRUE(SecretPaths::isShellStartup(h + "/.config/fish/config.fish"));
    EXPECT_FALSE(SecretPaths::isShellStartup(h + "/sub/.zshrc"));
    EXPECT_FALSE(SecretPaths::isShellStartup("/etc/zshrc"));
    EXPECT_FALSE(SecretPaths::isShellStartup(h + ".zshrc"));
}

// An empty needle is found in any text, even empty text. Comparison is exact by byte, so case
// matters and embedded NUL bytes are matched like any other byte.
TEST(StringSearch, FastContainsComparesBytes) {
    EXPECT_TRUE(String::fastContains("abc", ""));
    EXPECT_TRUE(String::fastContains("", ""));
    EXPECT_TRUE(String::fastContains("abc", "b"));
    EXPECT_FALSE(String::fastContains("abc", "B"));
    EXPECT_FALSE(String::fastContains("ab", "abc"));
    EXPECT_TRUE(String::fastContains(std::string("a\0b", 3), std::string("\0b", 2)));
}

}  // namespace
}  // namespace brask
