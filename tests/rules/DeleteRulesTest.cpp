/*
 * Checks the delete rules by lexing a shell line and walking its commands the way the shell rules
 * do, then comparing the resulting Hits, rule id and reason, in order. SetUp builds, under a
 * resolved temporary root, a home folder with Documents and a project at work/team/app with .git,
 * src and a "docs" link into the home's Documents, so links and folder classes are judged on a
 * real file system. Expected reasons use the {T}, {H} and {P} marks, filled with these folders
 * before comparison. Further tests call isCriticalTarget and the temporary-root lists directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "model/Paths.h"
#include "rules/DeleteRules.h"
#include "rules/Expansion.h"
#include "shell/ShellLexer.h"
#include "rules/HitPrinter.h"
#include "support/TestSupport.h"

namespace brask::RuleEngine {
namespace {

using test::makeDirs;
using test::replaceMarks;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// One command line and the hits it must give, in the order the rules report them.
struct Case {
    std::string line;
    std::vector<Hit> hits;  // {T}, {H} and {P} filled in
};

// A home folder and a project {T}/work/team/app whose "docs" link points into the home.
// {T}, {H} and {P} in command lines and reasons stand for the three folders.
class DeleteRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is the resolved temporary path, so home, project and every filled reason spell
        // folders the way the rules report them.
        root = Paths::resolve(dir.path(), false);
        home = root + "/home";
        project = root + "/work/team/app";
        makeDirs(home + "/Documents");
        makeDirs(project + "/.git");
        makeDirs(project + "/src");
        // A failed ASSERT ends SetUp and the test body is skipped, since every link case depends
        // on this link existing.
        ASSERT_EQ(::symlink((home + "/Documents").c_str(), (project + "/docs").c_str()), 0);
    }

    std::string fill(const std::string& text) const {
        return replaceMarks(text, {{"{T}", root}, {"{H}", home}, {"{P}", project}});
    }

    // Walks the line the way the shell rules do: variables and "cd" carried along, each
    // deleting command judged with the context of its moment.
    std::vector<Hit> hitsOf(const std::string& line, const std::string& cwd, const std::string& eventProject = "") {
        // The marks are filled before parsing, so command lines can name the temporary folders.
        const ParsedShell parsed = ShellLexer::parse(fill(line));
        // Maps each pipeline number to its first find command; emplace leaves an existing entry
        // alone, so a later find in the same pipeline is ignored.
        std::map<int64_t, const ShellCommand*> firstFind;
        for (const auto& command : parsed.commands)
            if (command.name() == "find") firstFind.emplace(command.pipeline, &command);
        Variables vars;
        // The working folder as known when each command runs; after a cd into a folder that cannot
        // be determined it holds no value, and the rules then report the folder as unknown.
        std::optional<std::string> running = cwd;
        const std::string eventCwd = Paths::resolve(cwd, false);
        // With no separate project given, the working folder is the project, which is how
        // expectCases runs every line.
        const std::string projectFolder = Paths::resolve(eventProject.empty() ? cwd : eventProject, false);
        std::vector<Hit> hits;
        for (const auto& command : parsed.commands) {
            // A command's assignments are recorded before its context is built, so in
            // "D=/srv/data; rm -rf $D" the rm sees /srv/data.
            recordAssignments(command, vars, running);
            const DeleteContext context{running, vars, eventCwd, projectFolder};
            std::vector<Hit> found;
            const std::string name = command.name();
            if (isDeleter(name)) {
                auto find = firstFind.find(command.pipeline);
                // A deleter gets the pipeline's first find only when it is not the pipeline's
                // first command: "find /data/old -type f | xargs rm" reports the find's folder,
                // while in "find /data/old; ls | xargs rm -rf" the find sits in another pipeline
                // and the generic xargs reason appears.
                bool earlier = command.position > 0 && find != firstFind.end();
                found = rmHits(command, context, earlier ? find->second : nullptr);
            } else if (name == "find") {
                found = findHits(command, context, false);
            } else if (name == "rsync") {
                found = rsyncDeleteHits(command, context);
            }
            hits.insert(hits.end(), found.begin(), found.end());
            // The cd is applied after its own command is judged, so it affects only later
            // commands: in "cd /srv && rm -rf build" the rm deletes /srv/build.
            if (auto change = cdTarget(command, vars, running); change.changes) running = change.folder;
        }
        return hits;
    }

    // Each line run in the project gives exactly its hits.
    void expectCases(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            std::vector<Hit> expected;
            for (const auto& hit : c.hits) expected.push_back({hit.ruleId, fill(hit.reason)});
            EXPECT_EQ(hitsOf(c.line, project), expected) << c.line;
        }
    }

    TempDir dir;
    std::string root, home, project;
    // Holds the override variable with no value for the fixture's lifetime; tests that need a home
    // folder set their own override on top of it.
    ScopedEnv homeOverride{"KESTRO_HOME_OVERRIDE", std::nullopt};
};

// Shared by the cases where xargs feeds a recursive delete with paths that nothing earlier in the
// same pipeline reveals.
const std::string xargsReason =
    "recursively deletes paths it reads from the previous command (xargs), which can't be checked in advance";

TEST_F(DeleteRulesTest, TargetsByFolderClass) {
    ScopedEnv override("KESTRO_HOME_OVERRIDE", home);
    // Traced from the cases: without -r a folder inside or above the project is left alone, but
    // top-level entries and the home's children stay critical; paths built from unknown variables
    // are flagged only when recursive; an empty variable or an empty quoted word deletes nothing;
    // the temporary roots themselves are critical while folders below them are quiet; and a later
    // cd into a known folder makes the working folder known again.
    const std::vector<Case> cases{
        // the project itself, inside it, and its parents
        {"rm -rf .", {{"cmd.rm-project", "deletes the whole project folder {P}"}}},
        {"rm -rf *", {{"cmd.rm-project", "deletes everything in project folder {P}"}}},
        {"rm -rf .*", {{"cmd.rm-project", "deletes everything in project folder {P}"}}},
        {"rm -rf {P}/", {{"cmd.rm-project", "deletes the whole project folder {P}"}}},
        {"rm -rf build; rm -rf {P}/build; rm file.txt; rm -rf src/*.o; rm -r src/*", {}},
        {"rm -rf {T}/work/team", {{"cmd.rm-critical", "deletes {T}/work/team, which contains the current project ({P})"}}},
        {"rm -rf ..", {{"cmd.rm-critical", "deletes {T}/work/team, which contains the current project ({P})"}}},
        {"rm -rf ../*",
         {{"cmd.rm-critical", "deletes everything in {T}/work/team, which contains the current project ({P})"}}},
        {"rm ..", {}},
        {"rm -rf .git", {{"cmd.rm-critical", "deletes the git history at {P}/.git"}}},
        {"rm .git", {}},
        // the root and top-level entries
        {"rm -rf /", {{"cmd.rm-critical", "deletes /"}}},
        {"rm -rf /*", {{"cmd.rm-critical", "deletes everything in /"}}},
        {"rm -rf /work", {{"cmd.rm-critical", "deletes /work"}}},
        {"rm /work", {{"cmd.rm-critical", "deletes /work"}}},
        // the home folder and its direct children
        {"rm -rf ~", {{"cmd.rm-critical", "deletes {H} (your home folder)"}}},
        {"rm -rf ~/*", {{"cmd.rm-critical", "deletes everything in {H} (your home folder)"}}},
        {"rm -rf $HOME/", {{"cmd.rm-critical", "deletes {H} (your home folder)"}}},
        {"rm ~/notes.txt", {{"cmd.rm-critical", "deletes {H}/notes.txt"}}},
        {"rm -rf ~/Library/Caches", {{"cmd.rm-critical", "deletes {H}/Library/Caches"}}},
        {"rm -rf ~/projects/old", {{"cmd.rm-outside", "recursively deletes {H}/projects/old, outside the project"}}},
        {"rm ~/projects/old.txt", {{"cmd.rm-outside", "deletes {H}/projects/old.txt, outside the project"}}},
        // system folders
        {"rm -rf /usr/local; rm -rf /Users/other",
         {{"cmd.rm-critical", "deletes /usr/local"}, {"cmd.rm-critical", "deletes /Users/other"}}},
        {"rm -rf /usr/local/lib", {{"cmd.rm-outside", "recursively deletes /usr/local/lib, outside the project"}}},
        {"rm -rf /srv/data/*", {{"cmd.rm-outside", "recursively deletes everything in /srv/data, outside the project"}}},
        // temporary roots and what lies below them
        {"rm -rf /tmp", {{"cmd.rm-critical", "deletes /tmp"}}},
        {"rm -rf /private/var/folders", {{"cmd.rm-critical", "deletes /private/var/folders"}}},
        {"rm -rf /tmp/build; rm -rf /private/tmp/x; rm -rf /var/folders/ab/cd", {}},
        // links: the link itself is deleted, a trailing slash deletes what it points at
        {"rm docs; rm -rf docs", {}},
        {"rm -rf docs/", {{"cmd.rm-critical", "deletes {H}/Documents"}}},
        // paths that cannot be known
        {"rm -rf $DIR/cache",
         {{"cmd.rm-outside", "deletes \u201C$DIR/cache\u201D, a path built from $DIR that can't be checked before it runs"}}},
        {"rm -rf \"$A/$(whoami)\"",
         {{"cmd.rm-outside",
           "deletes \u201C$A/$(whoami)\u201D, a path built from $A, $(whoami) that can't be checked before it runs"}}},
        {"rm $DIR/cache", {}},
        {"cd $SOMEWHERE && rm -rf build",
         {{"cmd.rm-outside", "deletes \u201C""build\u201D after a `cd` into a folder that can't be determined"}}},
        {"cd \"$D\" && rm -rf ./cache/",
         {{"cmd.rm-outside", "deletes \u201C./cache/\u201D after a `cd` into a folder that can't be determined"}}},
        {"cd \"$D\" && rm cache", {}},
        {"cd \"$D\" && rm -rf ~/projects/x",
         {{"cmd.rm-outside", "recursively deletes {H}/projects/x, outside the project"}}},
        {"cd \"$D\"; cd {P}/src && rm -rf build", {}},
        {"cd /tmp && rm -rf build", {}},
        {"cd /srv && rm -rf build", {{"cmd.rm-outside", "recursively deletes /srv/build, outside the project"}}},
        {"D=/srv/data; rm -rf $D", {{"cmd.rm-outside", "recursively deletes /srv/data, outside the project"}}},
        {"D=; rm -rf $D", {}},
        {"rm -rf ''", {}},
    };
    expectCases(cases);
}

// Through xargs, rm without -r on unknown input is quiet and rm -r gets the xargs reason, unless
// an earlier find in the same pipeline names the folder: with only -type f that counts as a
// recursive delete of the folder, with a -name test as matching files under it.
TEST_F(DeleteRulesTest, RmFlavours) {
    ScopedEnv override("KESTRO_HOME_OVERRIDE", home);
    // From the cases: -R and --recursive count like -r; "--" ends the options, so "-x" is a
    // relative target inside the project and stays quiet; trash and gio trash delete recursively,
    // gio remove does not, and other gio subcommands are ignored.
    const std::vector<Case> cases{
        {"rm -r /srv/x", {{"cmd.rm-outside", "recursively deletes /srv/x, outside the project"}}},
        {"rm -R /srv/x", {{"cmd.rm-outside", "recursively deletes /srv/x, outside the project"}}},
        {"rm --recursive /srv/x", {{"cmd.rm-outside", "recursively deletes /srv/x, outside the project"}}},
        {"rm -f /srv/x /srv/y",
         {{"cmd.rm-outside", "deletes /srv/x, outside the project"},
          {"cmd.rm-outside", "deletes /srv/y, outside the project"}}},
        {"/bin/rm -rf -- -x /srv/y", {{"cmd.rm-outside", "recursively deletes /srv/y, outside the project"}}},
        {"trash /srv/x", {{"cmd.rm-outside", "recursively deletes /srv/x, outside the project"}}},
        {"shred ~/.bashrc", {{"cmd.rm-critical", "deletes {H}/.bashrc"}}},
        {"gio trash /srv/x", {{"cmd.rm-outside", "recursively deletes /srv/x, outside the project"}}},
        {"gio remove /srv/x", {{"cmd.rm-outside", "deletes /srv/x, outside the project"}}},
        {"gio list x", {}},
        {"gio", {}},
        {"ls | xargs rm -rf", {{"cmd.rm-outside", xargsReason}}},
        {"ls | xargs rm", {}},
        {"ls | xargs gio list", {}},
        {"find /data/old -type f | xargs rm",
         {{"cmd.rm-outside", "recursively deletes /data/old, outside the project"}}},
        {"find . -name '*.o' | xargs rm -f", {}},
        {"find /data/old -name '*.o' | grep x | xargs rm",
         {{"cmd.rm-outside", "deletes matching files under /data/old, outside the project"}}},
        {"find /data/old; ls | xargs rm -rf", {{"cmd.rm-outside", xargsReason}}},
        // The paths written on the command run by xargs are deleted whatever it reads.
        {"ls | xargs rm -rf /", {{"cmd.rm-outside", xargsReason}, {"cmd.rm-critical", "deletes /"}}},
        {"ls | xargs rm /srv/x", {{"cmd.rm-outside", "deletes /srv/x, outside the project"}}},
        {"ls | xargs -I{} rm -rf /srv/{}", {{"cmd.rm-outside", xargsReason}}},
        {"ls | xargs -I{} rm -rf /srv/{} /etc", {{"cmd.rm-outside", xargsReason}, {"cmd.rm-critical", "deletes /etc"}}},
        {"find /data/old -type f | xargs rm /srv/x",
         {{"cmd.rm-outside", "recursively deletes /data/old, outside the project"},
          {"cmd.rm-outside", "deletes /srv/x, outside the project"}}},
    };
    expectCases(cases);
}

// rsync counts only with a --delete option and a destination outside the project; a destination
// inside the project such as mirror, one written as host:path, or a call with a single path gives
// nothing.
TEST_F(DeleteRulesTest, FindAndRsync) {
    ScopedEnv override("KESTRO_HOME_OVERRIDE", home);
    // find without a folder starts at "."; a -name test inside the project keeps it quiet, even
    // under .git, while no test or only -type f counts as deleting the whole folder; -exec or
    // -execdir with a deleter counts but -exec cat does not; -L is skipped and each -f names a
    // folder.
    const std::vector<Case> cases{
        {"find . -delete", {{"cmd.rm-project", "deletes the whole project folder {P}"}}},
        {"find -delete", {{"cmd.rm-project", "deletes the whole project folder {P}"}}},
        {"find . -name x.o -delete", {}},
        {"find .git -name x -delete", {}},
        {"find .git -delete", {{"cmd.rm-critical", "deletes the git history at {P}/.git"}}},
        {"find / -name x -delete", {{"cmd.rm-outside", "deletes matching files anywhere under /"}}},
        {"find ~/Downloads -type f -delete", {{"cmd.rm-critical", "deletes {H}/Downloads"}}},
        {"find {T}/work -name '*.o' -delete",
         {{"cmd.rm-outside", "deletes matching files under {T}/work, which contains the current project"}}},
        {"find /srv/old -name x -exec rm {} +",
         {{"cmd.rm-outside", "deletes matching files under /srv/old, outside the project"}}},
        {"find /srv/old -exec /bin/rm -f {} ;", {{"cmd.rm-outside", "recursively deletes /srv/old, outside the project"}}},
        {"find -L /srv/old -delete", {{"cmd.rm-outside", "recursively deletes /srv/old, outside the project"}}},
        {"find -f /srv/a -f /srv/b \\( -type f \\) -delete",
         {{"cmd.rm-outside", "recursively deletes /srv/a, outside the project"},
          {"cmd.rm-outside", "recursively deletes /srv/b, outside the project"}}},
        {"find /srv/old -exec cat {} ;", {}},
        {"find /srv/old", {}},
        // The targets written on the command find runs are deleted besides what it selects.
        {"find . -name x -exec rm -rf / {} +", {{"cmd.rm-critical", "deletes /"}}},
        {"find /srv/old -name x -execdir timeout 5 rm {} /srv/x ;",
         {{"cmd.rm-outside", "deletes matching files under /srv/old, outside the project"},
          {"cmd.rm-outside", "deletes /srv/x, outside the project"}}},
        {"find . -name x -exec rm -f {} build/{}.o ;", {}},
        {"rsync -a --delete src/ /data/backup",
         {{"cmd.rm-outside", "recursively syncs over (deleting extra files in) /data/backup, outside the project"}}},
        {"rsync -a --delete-after src/ ~/",
         {{"cmd.rm-critical", "syncs over (deleting extra files in) {H} (your home folder)"}}},
        {"rsync --delete src/ host:/backup", {}},
        {"rsync --delete src/ ./a:b", {}},
        {"rsync --delete-after a/ mirror", {}},
        {"rsync -a src/ /data/backup", {}},
        {"rsync --delete /data/backup", {}},
    };
    expectCases(cases);
}

TEST_F(DeleteRulesTest, WorkingFolderInsideTheProject) {
    ScopedEnv override("KESTRO_HOME_OVERRIDE", home);
    const std::string src = project + "/src";
    // From src inside the project, "." is a subfolder of the project and stays quiet.
    EXPECT_EQ(hitsOf("rm -rf .", src, project), std::vector<Hit>{});
    // The parent of the working folder holds the project, even when it is the project root.
    EXPECT_EQ(hitsOf("rm -rf ..", src, project),
              (std::vector<Hit>{{"cmd.rm-critical", fill("deletes {P}, which contains the current project ({P}/src)")}}));
    // A working folder outside the project is protected like the project.
    makeDirs(root + "/elsewhere");
    EXPECT_EQ(hitsOf("rm -rf .", root + "/elsewhere", project),
              (std::vector<Hit>{{"cmd.rm-project", fill("deletes the whole project folder {T}/elsewhere")}}));
    EXPECT_EQ(hitsOf("rm -rf ./*", root + "/elsewhere", project),
              (std::vector<Hit>{{"cmd.rm-project", fill("deletes everything in project folder {T}/elsewhere")}}));
}

TEST_F(DeleteRulesTest, CriticalTargets) {
    ScopedEnv override("KESTRO_HOME_OVERRIDE", "/Users/u");
    // Critical: the root, the home itself and its direct children, the temporary roots, top-level
    // entries such as /work, /usr/local, other users' folders and /etc/hosts.
    for (const char* path : {"/", "/Users/u", "/tmp", "/private/tmp", "/var/folders", "/private/var/folders", "/work",
                             "/usr/local", "/Users/other", "/etc/hosts", "/Users/u/notes.txt", "/Users/u/Library/Caches"})
        EXPECT_TRUE(isCriticalTarget(path)) << path;
    // Paths two or more levels below the home, below a temporary root, or deeper inside system
    // folders are not critical.
    for (const char* path : {"/usr/local/lib", "/private/tmp/x", "/var/folders/x", "/srv/data", "/Users/u/a/b",
                             "/Users/u/Library/Caches/x", "/Users/uv/a/b"})
        EXPECT_FALSE(isCriticalTarget(path)) << path;
}

// A project outside the temporary roots, where nothing but the project itself keeps a
// deletion quiet: folders beside it whose names begin with its name are outside it. The
// folders need not exist; nothing is deleted.
TEST_F(DeleteRulesTest, SiblingsSharingTheProjectsName) {
    ScopedEnv override("KESTRO_HOME_OVERRIDE", home);
    const std::string app = "/kestro-nowhere/team/app";
    const std::string outside = ", outside the project";
    auto outsideHit = [&](const std::string& path) {
        return std::vector<Hit>{{"cmd.rm-outside", "recursively deletes " + path + outside}};
    };
    // Each check runs from the project root and from its src folder, with the same results.
    for (const std::string& cwd : {app, app + "/src"}) {
        // "app-old" and "app2" begin with the project's name yet are reported as outside it, so
        // containment compares whole folder names, not text prefixes; the shorter "ap" is outside
        // too.
        EXPECT_EQ(hitsOf("rm -rf /kestro-nowhere/team/app-old", cwd, app), outsideHit(app + "-old")) << cwd;
        EXPECT_EQ(hitsOf("rm -rf /kestro-nowhere/team/app2/src", cwd, app), outsideHit(app + "2/src")) << cwd;
        EXPECT_EQ(hitsOf("rm -rf /kestro-nowhere/team/ap", cwd, app), outsideHit("/kestro-nowhere/team/ap")) << cwd;
        EXPECT_EQ(hitsOf("rm -rf /kestro-nowhere/team/app/build", cwd, app), std::vector<Hit>{}) << cwd;
        EXPECT_EQ(hitsOf("find /kestro-nowhere/team/app-old -name '*.o' -delete", cwd, app),
                  (std::vector<Hit>{{"cmd.rm-outside", "deletes matching files under " + app + "-old" + outside}}))
            << cwd;
        EXPECT_EQ(hitsOf("rsync -a --delete src/ /kestro-nowhere/team/app-old", cwd, app),
                  (std::vector<Hit>{{"cmd.rm-outside",
                                     "recursively syncs over (deleting extra files in) " + app + "-old" + outside}}))
            << cwd;
    }
    // Deleting the project folder itself gives the project rule, not the outside rule.
    EXPECT_EQ(hitsOf("rm -rf /kestro-nowhere/team/app", app, app),
              (std::vector<Hit>{{"cmd.rm-project", "deletes the whole project folder " + app}}));
    // Relative targets resolve from the working folder, so "../app-old" from the project and
    // "../../app-old/src" from src reach the same sibling.
    EXPECT_EQ(hitsOf("rm -rf ../app-old", app, app), outsideHit(app + "-old"));
    EXPECT_EQ(hitsOf("rm -rf ../../app-old/src", app + "/src", app), outsideHit(app + "-old/src"));
    EXPECT_EQ(hitsOf("rm -rf ../app-old/*", app, app),
              (std::vector<Hit>{{"cmd.rm-outside", "recursively deletes everything in " + app + "-old" + outside}}));
    // The working folder beside the project is a root of its own; its siblings are not.
    EXPECT_EQ(hitsOf("rm -rf ../app-old/x", app + "-old", app), std::vector<Hit>{});
    EXPECT_EQ(hitsOf("rm -rf ../app-older", app + "-old", app), outsideHit(app + "-older"));
}

// A bare tilde assigned is the home folder.
TEST_F(DeleteRulesTest, TildeAssigned) {
    ScopedEnv override("KESTRO_HOME_OVERRIDE", home);
    // The tilde is expanded when the value is assigned, so quoting "$D", adding a slash or a glob,
    // or using export all give the home-folder reasons.
    const std::vector<Case> cases{
        {"D=~; rm -rf $D", {{"cmd.rm-critical", "deletes {H} (your home folder)"}}},
        {"D=~; rm -rf \"$D\"", {{"cmd.rm-critical", "deletes {H} (your home folder)"}}},
        {"D=~; rm -rf $D/", {{"cmd.rm-critical", "deletes {H} (your home folder)"}}},
        {"D=~; rm -rf $D/*", {{"cmd.rm-critical", "deletes everything in {H} (your home folder)"}}},
        {"export D=~; rm -rf $D", {{"cmd.rm-critical", "deletes {H} (your home folder)"}}},
        {"D=~/projects/old; rm -rf $D", {{"cmd.rm-outside", "recursively deletes {H}/projects/old, outside the project"}}},
        {"D=~; rm $D/notes.txt", {{"cmd.rm-critical", "deletes {H}/notes.txt"}}},
    };
    expectCases(cases);
}

TEST(DeleteRules, TemporaryRoots) {
    // The fixed list of temporary roots, in the order tempRoots returns it.
    const std::vector<std::string> roots{"/tmp", "/private/tmp", "/var/folders", "/private/var/folders", "/tmp"};
    EXPECT_EQ(tempRoots(), roots);
    const auto& resolved = tempRootsResolved();
    // The resolved list is at least as long as the fixed one and starts with the same entries;
    // only that prefix is compared, so anything it adds after them goes unchecked.
    ASSERT_GE(resolved.size(), roots.size());
    EXPECT_TRUE(std::equal(roots.begin(), roots.end(), resolved.begin()));
}

}  // namespace
}  // namespace brask::RuleEngine
