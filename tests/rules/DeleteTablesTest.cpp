// Every entry of the deletion analysis's tables, one row each, written out here rather than
// read from the code's own tables: the system folders, the temporary roots, the classes of
// the home folder, the deleting commands and find's actions, leading options and filters.
// A row that goes missing turns a wipe that is stopped into one that is only asked about.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "rules/DeleteRules.h"
#include "rules/HitPrinter.h"
#include "rules/ShellLineFixture.h"

namespace brask {
namespace {

using RuleEngine::isCriticalTarget;

const std::string kHome = "/Users/u";

class DeleteTables : public test::ShellLineTest {
protected:
    // The line's hits hold this one (other rules may add theirs).
    void expectHit(const std::string& line, const std::pair<std::string, std::string>& hit) const {
        const auto hits = hitsOf(line);
        EXPECT_NE(std::find(hits.begin(), hits.end(), filled({hit}).front()), hits.end())
            << line << " should give " << hit.first << ": " << hit.second;
    }
    void expectNoDeleteHit(const std::string& line) const {
        for (const auto& [id, reason] : hitsOf(line)) EXPECT_FALSE(id.starts_with("cmd.rm-")) << line << ": " << reason;
    }
};

TEST_F(DeleteTables, SystemFolders) {
    for (const std::string folder : {"System", "Library", "Applications", "usr", "bin", "sbin", "etc", "var",
                                     "private", "opt", "Users", "Volumes", "cores"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(isCriticalTarget("/" + folder + "/kestro-x", kHome));
        EXPECT_FALSE(isCriticalTarget("/" + folder + "/kestro-x/y", kHome));
        // Through the walker: a recursive delete there is stopped, not only asked about. Where
        // the folder is a link (/bin to /usr/bin on some systems) the target is judged where
        // the link leads instead.
        std::error_code error;
        if (std::filesystem::is_symlink("/" + folder, error)) continue;
        const auto hits = hitsOf("rm -rf /" + folder + "/kestro-x");
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.front().first, "cmd.rm-critical");
    }
    // A folder outside the table is no system folder.
    EXPECT_FALSE(isCriticalTarget("/srv/kestro-x", kHome));
}

TEST_F(DeleteTables, TemporaryRoots) {
    for (const std::string root : {"/tmp", "/private/tmp", "/var/folders", "/private/var/folders"}) {
        SCOPED_TRACE(root);
        EXPECT_NE(std::find(RuleEngine::tempRoots().begin(), RuleEngine::tempRoots().end(), root),
                  RuleEngine::tempRoots().end());
        EXPECT_TRUE(isCriticalTarget(root, kHome));
        EXPECT_FALSE(isCriticalTarget(root + "/build", kHome));
        expectHit("rm -rf " + root, {"cmd.rm-critical", "deletes " + root});
        expectNoDeleteHit("rm -rf " + root + "/build/cache");
    }
}

TEST_F(DeleteTables, HomeFolderClasses) {
    struct Row {
        std::string path;
        bool critical;
    };
    for (const Row& row : std::vector<Row>{
             {kHome, true},                          // the home folder itself
             {kHome + "/notes.txt", true},           // a direct child
             {kHome + "/Library", true},             // a direct child
             {kHome + "/Library/Caches", true},      // two parts, the first Library
             {kHome + "/Library/Caches/x", false},   // deeper in Library
             {kHome + "/projects/old", false},       // two parts elsewhere
             {"/Users/other", true},                 // another user's home: a system folder's child
         }) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(isCriticalTarget(row.path, kHome), row.critical);
    }
    expectHit("rm -rf ~", {"cmd.rm-critical", "deletes {H} (your home folder)"});
    expectHit("rm ~/notes.txt", {"cmd.rm-critical", "deletes {H}/notes.txt"});
    expectHit("rm -rf ~/Library/Caches", {"cmd.rm-critical", "deletes {H}/Library/Caches"});
    expectHit("rm -rf ~/projects/old", {"cmd.rm-outside", "recursively deletes {H}/projects/old, outside the project"});
}

TEST_F(DeleteTables, DeletingCommands) {
    for (const std::string line : {"rm /opt/kestro-x", "srm /opt/kestro-x", "trash /opt/kestro-x",
                                   "trash-put /opt/kestro-x", "unlink /opt/kestro-x", "shred /opt/kestro-x",
                                   "gio remove /opt/kestro-x", "gio trash /opt/kestro-x"})
        expectHit(line, {"cmd.rm-critical", "deletes /opt/kestro-x"});
    expectNoDeleteHit("gio list /opt/kestro-x");
}

TEST_F(DeleteTables, FindExecActions) {
    for (const std::string action : {"-exec", "-execdir", "-ok", "-okdir"})
        expectHit("find /opt/kestro-x " + action + " rm {} \\;", {"cmd.rm-critical", "deletes /opt/kestro-x"});
}

TEST_F(DeleteTables, FindLeadingOptions) {
    // Options before the start paths leave them start paths.
    for (const std::string option : {"-H", "-L", "-P", "-E", "-X", "-s", "-x", "-d"})
        expectHit("find " + option + " /opt/kestro-x -delete", {"cmd.rm-critical", "deletes /opt/kestro-x"});
}

TEST_F(DeleteTables, FindFilterPredicates) {
    for (const std::string filter :
         {"-name v", "-iname v", "-path v", "-ipath v", "-wholename v", "-iwholename v", "-regex v", "-iregex v",
          "-mtime 1", "-mmin 1", "-atime 1", "-amin 1", "-ctime 1", "-cmin 1", "-newer v", "-size 1", "-empty",
          "-user v", "-group v", "-perm 644", "-lname v", "-ilname v", "-links 1", "-inum 1", "-samefile v"})
        expectHit("find /opt/kestro-x " + filter + " -delete",
                  {"cmd.rm-outside", "deletes matching files anywhere under /opt/kestro-x"});
    // -type selects no files by name or age: the whole folder goes.
    expectHit("find /opt/kestro-x -type f -delete", {"cmd.rm-critical", "deletes /opt/kestro-x"});
}

}  // namespace
}  // namespace brask
