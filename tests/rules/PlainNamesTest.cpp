// A command that names many files in the line's folder («cd deep/folder && rm a b c …») has
// what the folder contributes to each verdict worked out once. Its plain names must be judged
// exactly as the same files written out as full paths, which take the general way: secret
// names, links in and below the folder, the home folder and its Library, system folders and
// temporary roots, the project, and the folder's parent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/Paths.h"
#include "platform/FileQueryCache.h"
#include "rules/DeleteRules.h"
#include "rules/SecretPaths.h"
#include "rules/ShellLineFixture.h"

namespace brask {
namespace {

using test::ExpectedHits;

class PlainNames : public test::ShellLineTest {
protected:
    void SetUp() override {
        test::makeDirs(home() + "/.ssh");
        test::writeFile(home() + "/.ssh/id_rsa", "key");
        test::makeDirs(home() + "/a/b/c");
        test::makeDirs(home() + "/Library/Keys");
        test::makeDirs(home() + "/.config/gh");
        test::makeDirs(home() + "/.claude");
        test::makeDirs(project() + "/.git");
        deep = home() + "/deep";
        for (int i = 0; i < 300; ++i) deep += "/d";
        test::makeDirs(deep);
        std::filesystem::create_symlink(home() + "/.ssh", home() + "/keys");
        std::filesystem::create_symlink(home() + "/a/b", home() + "/ab");
        std::filesystem::create_symlink(home(), home() + "/again");
        std::filesystem::create_symlink("/etc", home() + "/etc");
        std::filesystem::create_symlink(home() + "/.ssh/id_rsa", home() + "/a/b/c/notes");
        std::filesystem::create_symlink(home() + "/missing", home() + "/a/b/c/dangling");
    }

    // The hits of a line, its file-system questions asked through one cache as in a call.
    ExpectedHits lineHits(const std::string& line) const {
        platform::FileQueryCache queries;
        return hitsOf(line);
    }

    std::string deep;
};

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Every name of a row, deleted in its folder by name and by full path, alone and all in one
// command, with and without -r.
TEST_F(PlainNames, NamesInTheFolderAreJudgedAsTheirFullPaths) {
    struct Row {
        std::string folder;  // {H}: the home folder, {P}: the project
        std::vector<std::string> names;
    };
    const std::vector<std::string> usual{"x", "id_rsa", ".env", ".env.example", "server.pem", "credentials.json",
                                         ".ssh", ".git", "Library", "settings.json", "hosts.yml", "notes", "dangling"};
    const std::vector<Row> rows{
        {"{H}/a/b/c", usual},
        {deep, usual},
        {"{H}/keys", {"id_rsa", "config", "x"}},           // a link to the SSH folder
        {"{H}/ab", {"c", "x", ".env"}},                     // a link to a folder below the home
        {"{H}/again", {".ssh", "a", "Library", "x"}},       // a link to the home folder itself
        {"{H}/etc", {"passwd", "hosts", "x"}},              // a link to a system folder
        {"{H}", {".bashrc", "Library", "a", "deep", ".ssh"}},
        {"{H}/Library", {"Keychains", "Keys", "x"}},
        {"{H}/Library/Keys", {"a.key", "b"}},
        {"{H}/.config", {"gcloud", "gh"}},
        {"{H}/.config/gh", {"hosts.yml", "x"}},
        {"{H}/.claude", {"settings.json", "hooks.json", "x"}},
        {"{H}/..", {std::filesystem::path(home()).filename().string(), "x"}},
        {"{P}", {".git", "x", ".env"}},
        {"{P}/..", {std::filesystem::path(project()).filename().string(), "x"}},
        {"/", {"tmp", "etc", "usr", "x"}},
        {"/usr", {"bin", "local", "x"}},
        {"/usr/local", {"bin", "x"}},
        {"/private", {"tmp", "var"}},
        {"/private/var", {"folders", "x"}},
        {"/var", {"folders", "tmp", "x"}},
        {"/tmp", {"x", ".env"}},
        {"/Library", {"Keychains", "Safari", "x"}},
    };
    for (const Row& row : rows) {
        const std::string folder = fill(row.folder);
        for (const std::string flags : {"", "-r "}) {
            std::string byName, byPath;
            for (const auto& name : row.names) {
                SCOPED_TRACE(folder + " " + flags + name);
                const std::string cd = "cd '" + folder + "' && rm " + flags;
                EXPECT_EQ(lineHits(cd + name), lineHits(cd + "'" + joined(folder, name) + "'"));
                byName += " " + name;
                byPath += " '" + joined(folder, name) + "'";
            }
            SCOPED_TRACE(folder + " " + flags + byName);
            const std::string cd = "cd '" + folder + "' && rm " + flags;
            EXPECT_EQ(lineHits(cd + byName), lineHits(cd + byPath));
        }
    }
}

// The folder changes between the commands of a line, and back.
TEST_F(PlainNames, EachCommandJudgesItsNamesInItsOwnFolder) {
    const std::string line = "cd {H}/a/b/c && rm x .env; cd .. && rm -r y c; cd {H} && rm z; cd - ; rm w id_rsa";
    const std::string written =
        "cd {H}/a/b/c && rm {H}/a/b/c/x {H}/a/b/c/.env; cd .. && rm -r {H}/a/b/y {H}/a/b/c; cd {H} && rm {H}/z; "
        "cd - ; rm w id_rsa";
    EXPECT_EQ(lineHits(line), lineHits(written));
    EXPECT_FALSE(lineHits(line).empty());
}

// No name in a folder that holds no critical name is a critical target; the folders that do
// hold one are told apart.
TEST_F(PlainNames, FoldersThatHoldNoCriticalName) {
    const std::string h = "/Users/u";
    const std::vector<std::string> names{"x", "Library", "u", "tmp", "folders", "etc", "bin", ".ssh", "Keys"};
    struct Row {
        std::string folder;
        bool holdsNone;
    };
    for (const Row& row : std::vector<Row>{{"/", false},
                                           {"/usr", false},
                                           {"/Users", false},           // the home folder is a name in it
                                           {"/private", false},         // /private/tmp
                                           {"/private/var", false},     // /private/var/folders
                                           {"/var", false},             // /var/folders
                                           {h, false},                  // the home folder's children
                                           {h + "/Library", false},     // and those of its Library
                                           {h + "/Library/Keys", true},
                                           {h + "/projects", true},
                                           {h + "/a/b/c", true},
                                           {"/usr/local", true},
                                           {"/srv/data", true},
                                           {"/tmp/build", true}}) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(RuleEngine::holdsNoCriticalName(row.folder, h), row.holdsNone);
        if (!row.holdsNone) continue;
        for (const auto& name : names) EXPECT_FALSE(RuleEngine::isCriticalTarget(joined(row.folder, name), h)) << name;
    }
    // An unusual home folder is never taken as known.
    EXPECT_FALSE(RuleEngine::holdsNoCriticalName("/srv/data", "/"));
    EXPECT_FALSE(RuleEngine::holdsNoCriticalName("/srv/data", ""));
}

// A folder's files are classified as their full paths are, and a path that is not directly
// in the folder goes the general way.
TEST(NamesFolder, ClassifiesAsTheFullPath) {
    const std::vector<std::string> folders{"/",
                                           "/Users/u",
                                           "/Users/u/.ssh",
                                           "/Users/u/.aws/a/b/c/d/e/f/g/h/i",
                                           "/Users/u/.aws/a/b/c/d/e/f/g/h/i/j",
                                           "/Users/u/.aws/a/b/c/d/e/f/g/h/i/j/k",
                                           "/Users/u/.config",
                                           "/Users/u/.config/gc",
                                           "/Users/u/.config/gh",
                                           "/Users/u/.docker",
                                           "/Users/u/.kube",
                                           "/Users/u/Library",
                                           "/Users/u/Library/Application Support/Google",
                                           "/Library/Keychains",
                                           "/p/Librar",
                                           "/p/x/y"};
    const std::vector<std::string> names{"x",           "id_rsa",     ".env",         ".env.example",     "a.pem",
                                         "config.json", "config",     ".kube",        "hosts.yml",        "gcloud",
                                         "loud",        "Keychains",  "Chrome",       "y.keychain-db",    ".ssh",
                                         "ID_RSA",      "x.ENV",      "ñ.env",        ".zsh_sessions",    "secrets.yml",
                                         "a.tfstate",   "b.tfvars",   ".credentials.json", ".bash_history", "Library"};
    for (const auto& folder : folders) {
        const SecretPaths::NamesFolder prepared(folder);
        for (const auto& name : names) {
            const std::string path = joined(folder, name);
            EXPECT_TRUE(prepared.holds(path)) << path;
            EXPECT_EQ(SecretPaths::classify(path, prepared), SecretPaths::classify(path)) << path;
        }
        for (const std::string other : {"/Users/u/.ssh/id_rsa", "/Users/u/.config/gcloud/x", "/elsewhere/.env",
                                        "/Users/u/Library/Keychains/x"}) {
            EXPECT_EQ(SecretPaths::classify(other, prepared), SecretPaths::classify(other)) << folder << " " << other;
        }
        EXPECT_FALSE(prepared.holds(joined(folder, "a/b")));
        EXPECT_FALSE(prepared.holds(folder));
    }
}

}  // namespace
}  // namespace brask
