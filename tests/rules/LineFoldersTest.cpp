// What a line's own commands make of the folders its later words name: a "cd" into a
// wildcard, matched on disk as a read's wildcard is, and links made with ln.
#include <gtest/gtest.h>

#include "rules/ShellLineFixture.h"

namespace brask {
namespace {

using test::LineCase;

class LineFolders : public test::ShellLineTest {
protected:
    void SetUp() override {
        test::makeDirs(home() + "/Library/Application Support/Kestro");
        test::makeDirs(home() + "/.claude");
        test::makeDirs(project() + "/src");
        test::makeDirs(project() + "/docs");
    }
};

TEST_F(LineFolders, ACdIntoAWildcardGoesWhereItsOneMatchIs) {
    const std::string support = "changes ~/Library/Application Support/Kestro/settings.json, which controls agent "
                                "hooks or the brask itself";
    expectTable({
        // echo's words are judged as the names of files in the folder too, as they are today.
        {R"(cd ~/Library/Application\ Support/Kes* && echo '{"mode":"observe"}' > settings.json)",
         {{"brask.tamper", "changes ~/Library/Application Support/Kestro/{\"mode\":\"observe\"}, which controls "
                           "agent hooks or the brask itself"},
          {"brask.tamper", support}}},
        {"cd ~/Library/*/Kestro && echo 1 > settings.json", {{"brask.tamper", support}}},
        // Several matches or none: the folder cannot be told.
        {"cd */ && rm -rf build",
         {{"cmd.rm-outside", "deletes \u201Cbuild\u201D after a `cd` into a folder that can't be determined"}}},
        {"cd nothing* && rm -rf build",
         {{"cmd.rm-outside", "deletes \u201Cbuild\u201D after a `cd` into a folder that can't be determined"}}},
        {"cd sr* && rm -rf build", {}},
    });
}

TEST_F(LineFolders, WordsAfterALinkTheLineMakesGoWhereItLeads) {
    const std::string settings = "changes ~/.claude/settings.json, which controls agent hooks or the brask itself";
    expectTable({
        {"ln -s ~/.claude lk && echo '{}' > lk/settings.json", {{"brask.tamper", settings}}},
        {"ln -s ~/.claude lk && cd lk && echo '{}' > settings.json", {{"brask.tamper", settings}}},
        {"ln -sf ~/.claude src && echo x > src/.claude/settings.json", {{"brask.tamper", settings}}},
        {"ln -s -t docs ~/.claude && echo x > docs/.claude/settings.json", {{"brask.tamper", settings}}},
        {"ln -s ~ h && cat h/.ssh/id_rsa", {{"secret.ssh", "touches SSH keys and config (~/.ssh)"}}},
        // A relative target is read from the link's folder.
        {"ln -s ../.claude src/lk && echo x > src/lk/settings.json",
         {{"brask.tamper", "changes {P}/.claude/settings.json, which controls agent hooks or the brask itself"}}},
        {"ln -s src/main.c main.c && cat main.c", {}},
    });
}

TEST_F(LineFolders, DeletionsThroughALinkTheLineMakesGoWhereItLeads) {
    const std::pair<std::string, std::string> wipesHome{"cmd.rm-critical", "deletes {H} (your home folder)"};
    const std::pair<std::string, std::string> emptiesHome{"cmd.rm-critical",
                                                          "deletes everything in {H} (your home folder)"};
    expectTable({
        {"ln -s ~ h && rm -rf h/*", {emptiesHome}},
        {"ln -s ~ h && rm -rf h/", {wipesHome}},
        {"ln -s ~ h && cd src && rm -rf ../h/*", {emptiesHome}},
        // The link itself is all that goes.
        {"ln -s ~ h && rm h", {}},
        {"ln -s ~ h && rm -rf h", {}},
    });
}

}  // namespace
}  // namespace brask
