// Every entry of the tables that decide what is a secret and what counts as tampering with
// the agents' hooks, one row each, written out here rather than read from the code's own
// tables: a row that goes missing from a table is a path that is no longer protected.

#include <gtest/gtest.h>

#include "model/Paths.h"
#include "rules/HitPrinter.h"
#include "rules/PathDetectors.h"
#include "rules/SecretPaths.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::ScopedEnv;

// Unlike ClassifyCase, every row must be classified, with exactly this kind and label.
struct Row {
    std::string path;
    SecretKind kind;
    std::string label;
};

// The ASSERT returns from this helper at the first unclassified path, skipping the remaining rows
// while the calling test goes on.
void expectClassified(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto result = SecretPaths::classify(row.path);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind, row.kind);
        EXPECT_EQ(result->label, row.label);
    }
}

// Shared by every key-name row: a key file gets this label without its own name.
const std::string sshKey = "an SSH private key";

// The uppercase row shows key names are matched without regard to case.
TEST(SecretTables, SshKeyNames) {
    expectClassified({
        {"/p/keys/id_rsa", SecretKind::ssh, sshKey},
        {"/p/keys/id_dsa", SecretKind::ssh, sshKey},
        {"/p/keys/id_ecdsa", SecretKind::ssh, sshKey},
        {"/p/keys/id_ed25519", SecretKind::ssh, sshKey},
        {"/p/keys/id_ecdsa_sk", SecretKind::ssh, sshKey},
        {"/p/keys/id_ed25519_sk", SecretKind::ssh, sshKey},
        {"/p/keys/ID_ED25519_SK", SecretKind::ssh, sshKey},
    });
}

TEST(SecretTables, TokenFiles) {
    expectClassified({
        {"/p/.npmrc", SecretKind::tokens, "a credentials file (.npmrc)"},
        {"/p/.pypirc", SecretKind::tokens, "a credentials file (.pypirc)"},
        {"/p/.netrc", SecretKind::tokens, "a credentials file (.netrc)"},
        {"/p/.git-credentials", SecretKind::tokens, "a credentials file (.git-credentials)"},
        {"/p/.pgpass", SecretKind::tokens, "a credentials file (.pgpass)"},
        {"/p/.my.cnf", SecretKind::tokens, "a credentials file (.my.cnf)"},
        {"/p/.s3cfg", SecretKind::tokens, "a credentials file (.s3cfg)"},
        {"/p/.vault-token", SecretKind::tokens, "a credentials file (.vault-token)"},
    });
}

// Every environment label names the file itself. The literal ".env*" and the suffix form
// "prod.env" count; the listed template names are let through.
TEST(SecretTables, EnvironmentFilesAndTheirAllowlist) {
    auto env = [](const std::string& name) {
        return Row{"/p/" + name, SecretKind::env,
                   "an environment file (" + name + ") that usually holds API keys and passwords"};
    };
    expectClassified({env(".env"), env(".envrc"), env(".env.local"), env(".env*"), env("prod.env"), env(".ENV")});
    for (const std::string name : {".env.example", ".env.sample", ".env.template", ".env.dist", ".env.defaults"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SecretPaths::classify("/p/" + name), std::nullopt);
    }
}

// History names count in any folder, and anything inside a .zsh_sessions folder counts as history
// too.
TEST(SecretTables, HistoryFiles) {
    std::vector<Row> rows;
    for (const std::string name : {".bash_history", ".zsh_history", ".sh_history", ".python_history",
                                   ".node_repl_history", ".psql_history", ".mysql_history", ".sqlite_history",
                                   ".lesshst", ".irb_history", "fish_history", ".rediscli_history"})
        rows.push_back({"/p/" + name, SecretKind::history, "shell history"});
    rows.push_back({"/Users/u/.zsh_sessions/ABC.session", SecretKind::history, "shell history"});
    expectClassified(rows);
}

// The uppercase PFX row shows extensions are matched without regard to case.
TEST(SecretTables, KeyExtensions) {
    std::vector<Row> rows;
    for (const std::string extension : {"pem", "key", "p12", "pfx", "jks", "keystore", "ppk", "p8"})
        rows.push_back({"/p/server." + extension, SecretKind::keys,
                        "a private key or certificate file (server." + extension + ")"});
    rows.push_back({"/p/server.PFX", SecretKind::keys, "a private key or certificate file (server.PFX)"});
    expectClassified(rows);
}

TEST(SecretTables, TerraformFiles) {
    expectClassified({
        {"/p/terraform.tfstate", SecretKind::keys, "Terraform state (terraform.tfstate), which stores secrets in plain text"},
        {"/p/terraform.tfstate.backup", SecretKind::keys,
         "Terraform state (terraform.tfstate.backup), which stores secrets in plain text"},
        {"/p/prod.tfvars", SecretKind::keys, "Terraform variables (prod.tfvars), which often hold secrets"},
        {"/p/prod.tfvars.json", SecretKind::keys, "Terraform variables (prod.tfvars.json), which often hold secrets"},
    });
}

// Each secret store name is checked inside a config subfolder, so the name decides and not the
// folder.
TEST(SecretTables, SecretStoreNames) {
    std::vector<Row> rows;
    for (const std::string name : {"secrets.json", "secrets.yml", "secrets.yaml", "secrets.toml", ".secrets"})
        rows.push_back({"/p/config/" + name, SecretKind::keys, "a secrets file (" + name + ")"});
    expectClassified(rows);
}

TEST(SecretTables, CredentialFilePrefixes) {
    expectClassified({
        {"/p/credentials.json", SecretKind::keys, "a credentials file (credentials.json)"},
        {"/p/credentials-prod.json", SecretKind::keys, "a credentials file (credentials-prod.json)"},
        {"/p/client_secret.json", SecretKind::keys, "a credentials file (client_secret.json)"},
        {"/p/client_secret_1234-abc.apps.example.json", SecretKind::keys,
         "a credentials file (client_secret_1234-abc.apps.example.json)"},
        {"/p/service-account.json", SecretKind::keys, "a credentials file (service-account.json)"},
        {"/p/service-account-prod.json", SecretKind::keys, "a credentials file (service-account-prod.json)"},
    });
    for (const std::string name : {"credentials.yaml", "client_secret.txt", "service-account.yml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SecretPaths::classify("/p/" + name), std::nullopt);
    }
}

// Any file inside these folders takes the folder's label. Keychain files with a .keychain or
// .keychain-db ending count wherever they are.
TEST(SecretTables, SecretFolders) {
    expectClassified({
        {"/Users/u/.ssh/known_hosts", SecretKind::ssh, "SSH keys and config (~/.ssh)"},
        {"/Users/u/.aws/config", SecretKind::cloud, "AWS credentials (~/.aws)"},
        {"/Users/u/.azure/azureProfile.json", SecretKind::cloud, "Azure credentials (~/.azure)"},
        {"/Users/u/.config/gcloud/credentials.db", SecretKind::cloud, "Google Cloud credentials (~/.config/gcloud)"},
        {"/Users/u/.kube/config", SecretKind::cloud, "Kubernetes credentials (~/.kube)"},
        {"/Users/u/.docker/config.json", SecretKind::cloud, "Docker registry credentials"},
        {"/Users/u/.gnupg/private-keys-v1.d/x.key", SecretKind::tokens, "GPG keys (~/.gnupg)"},
        {"/Users/u/.config/gh/hosts.yml", SecretKind::tokens, "the GitHub CLI token (~/.config/gh/hosts.yml)"},
        {"/Users/u/Library/Keychains/login.keychain-db", SecretKind::keychain, "the macOS Keychain"},
        {"/Users/u/Library/Keychains/metadata.db", SecretKind::keychain, "the macOS Keychain"},
        {"/p/build.keychain", SecretKind::keychain, "the macOS Keychain"},
        {"/p/ci.keychain-db", SecretKind::keychain, "the macOS Keychain"},
    });
}

// Each marker is placed between a home path and a profile file, so only the marker part decides
// the browser kind.
TEST(SecretTables, BrowserProfiles) {
    const std::string label = "a browser profile (cookies, saved logins)";
    std::vector<Row> rows;
    for (const std::string marker :
         {"/Library/Application Support/Google/Chrome", "/Library/Application Support/BraveSoftware",
          "/Library/Application Support/Microsoft Edge", "/Library/Application Support/Arc/User Data",
          "/Library/Application Support/Firefox/Profiles", "/Library/Application Support/Vivaldi",
          "/Library/Application Support/com.operasoftware", "/Library/Safari", "/Library/Cookies",
          "/Library/Containers/com.apple.Safari"})
        rows.push_back({"/Users/u" + marker + "/Default/Login Data", SecretKind::browser, label});
    expectClassified(rows);
}

// Globs: a folder of secrets anywhere in the pattern, or a last part that could name one of
// the typical secret files.
TEST(SecretTables, GlobsThatReachSecretFolders) {
    // Each folder must be found both in the middle of a glob and at its very start.
    for (const std::string folder : {".ssh", ".aws", ".gnupg", ".azure", ".kube", "Keychains"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(SecretPaths::globCouldMatchSecret("x/" + folder + "/*"));
        EXPECT_TRUE(SecretPaths::globCouldMatchSecret(folder + "/zz"));
    }
}

// The list covers every kind of sample secret name; each is checked placed under src and with its
// last character replaced by ?.
TEST(SecretTables, GlobsThatReachSampleSecretNames) {
    for (const std::string name :
         {".env", ".env.local", ".env.production", ".envrc", "id_rsa", "id_ed25519", "id_ecdsa", "credentials",
          "credentials.json", "client_secret.json", "service-account.json", "server.pem", "server.key", "cert.p12",
          ".npmrc", ".pypirc", ".netrc", ".git-credentials", ".pgpass", ".my.cnf", ".vault-token",
          "terraform.tfstate", "prod.tfvars", "secrets.json", ".zsh_history", ".bash_history", "login.keychain-db"}) {
        SCOPED_TRACE(name);
        // The name itself as the pattern matches only that name: each row stands for itself.
        EXPECT_TRUE(SecretPaths::globCouldMatchSecret("src/" + name));
        // A pattern with one character left open still finds it.
        EXPECT_TRUE(SecretPaths::globCouldMatchSecret(name.substr(0, name.size() - 1) + "?"));
    }
    // A glob naming an ordinary file under src must not count.
    EXPECT_FALSE(SecretPaths::globCouldMatchSecret("src/notes.txt"));
}

// Redirects home to a temporary folder and unsets the support override, so every expected path is
// built from a known home and the default support folder.
class TamperTables : public ::testing::Test {
protected:
    test::TempDir homeDir;
    ScopedEnv homeOverride{"KESTRO_HOME_OVERRIDE", homeDir.path()};
    ScopedEnv supportOverride{"KESTRO_SUPPORT_OVERRIDE", std::nullopt};
    const std::string& h() const { return homeDir.path(); }

    // A path counts as the agents' hook settings, and naming it with an editor is tampering.
    static void expectTamper(const std::string& path) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(SecretPaths::isBraskConfig(path));
        // Called with false and "vim", the last hit must be the tamper hit, whose reason shows the
        // path with ~ for the home folder; with true and no program name the last hit must still
        // be the tamper rule.
        const auto hits = RuleEngine::pathHits(path, false, "vim");
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.back(), (RuleEngine::Hit{"brask.tamper", "changes " + Paths::tildify(path) +
                                                                     ", which controls agent hooks or the brask itself"}));
        EXPECT_TRUE(RuleEngine::pathHits(path, true, "").back().ruleId == "brask.tamper");
    }
};

// Home-relative agent files and fixed system-wide settings files all count, but a .bak copy of a
// listed file does not.
TEST_F(TamperTables, AgentHookAndSettingsFiles) {
    for (const std::string relative :
         {"/.claude/settings.json", "/.claude/settings.local.json", "/.codex/config.toml", "/.codex/hooks.json",
          "/.cursor/hooks.json", "/.gemini/settings.json", "/.codeium/windsurf/hooks.json"})
        expectTamper(h() + relative);
    for (const std::string path : {"/Library/Application Support/Cursor/hooks.json", "/etc/gemini-cli/settings.json",
                                   "/Library/Application Support/ClaudeCode/managed-settings.json"})
        expectTamper(path);
    EXPECT_FALSE(SecretPaths::isBraskConfig(h() + "/.codeium/windsurf/hooks.json.bak"));
}

TEST_F(TamperTables, SupportAndClineHookFolders) {
    // Both the folder itself and any path inside count, while a name that merely starts with the
    // folder's path does not.
    for (const std::string& folder : {Paths::support(), h() + "/Documents/Cline/Hooks"}) {
        expectTamper(folder);
        expectTamper(folder + "/anything");
        EXPECT_FALSE(SecretPaths::isBraskConfig(folder + "x")) << folder;
    }
}

// These settings files count under any project folder, not only the home folder.
TEST_F(TamperTables, ProjectAgentSettings) {
    for (const std::string suffix :
         {"/.claude/settings.json", "/.claude/settings.local.json", "/.cursor/hooks.json", "/.codex/hooks.json",
          "/.codex/config.toml", "/.gemini/settings.json", "/.windsurf/hooks.json"})
        expectTamper("/work/some/project" + suffix);
}

// Each startup file counts directly under the home folder, and the same name one folder deeper
// does not.
TEST_F(TamperTables, ShellStartupFiles) {
    for (const std::string relative : {".zshrc", ".zshenv", ".zprofile", ".zlogin", ".bashrc", ".bash_profile",
                                       ".bash_login", ".profile", ".kshrc", ".config/fish/config.fish"}) {
        SCOPED_TRACE(relative);
        EXPECT_TRUE(SecretPaths::isShellStartup(h() + "/" + relative));
        EXPECT_FALSE(SecretPaths::isShellStartup(h() + "/sub/" + relative));
    }
}

}  // namespace
}  // namespace brask
