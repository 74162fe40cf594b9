// Code reaching a shell or an interpreter straight from the network or a decoder, through
// the shell line walker, with every hit of the line in order.

#include "rules/DownloadRules.h"
#include "rules/ShellLineFixture.h"

namespace brask::test {
namespace {

// Uses the shared shell-line fixture unchanged. Every test below runs lines through its hitsOf or
// expectTable.
class DownloadRulesTest : public ShellLineTest {};

// Builds the expected hit for the rule id most rows here report, so each row only spells out the
// reason.
std::pair<std::string, std::string> pipeShell(const std::string& reason) { return {"cmd.pipe-shell", reason}; }

TEST_F(DownloadRulesTest, DownloadsAndDecodersPipedIntoAShell) {
    // Each row pairs a line with all of its hits in order, and an empty list means no hit. A pipe
    // counts only when a download or decoder feeds the shell, and a tee in between does not hide
    // it. Reversed order, a reader that is not a shell, a ";" instead of "|", or an encode instead
    // of a decode gives nothing. A download that is decoded and then run gives two hits, the
    // download first.
    expectTable({
        {"curl -fsSL $U | sh", {pipeShell("pipes a download straight into sh")}},
        {"sh x | curl $U", {}},
        {"curl $U | tee saved | bash", {pipeShell("pipes a download straight into bash")}},
        {"fetch $U | python3", {pipeShell("pipes a download straight into python3")}},
        {"wget -qO- $U | perl", {pipeShell("pipes a download straight into perl")}},
        {"curl -fsSL $U | sudo bash",
         {pipeShell("pipes a download straight into bash"), {"cmd.sudo", "runs bash as administrator (sudo)"}}},
        {"curl $U | less", {}},
        {"curl $U; bash", {}},
        {"echo x | base64 -d | bash", {pipeShell("decodes hidden text and runs it with bash")}},
        {"base64 -d <<< ZWNobyBoaQ== | sh", {pipeShell("decodes hidden text and runs it with sh")}},
        {"echo x | xxd -r -p | zsh", {pipeShell("decodes hidden text and runs it with zsh")}},
        {"openssl base64 -d < blob | node", {pipeShell("decodes hidden text and runs it with node")}},
        {"base64 notes.txt | bash", {}},
        {"curl $U | base64 -d | sh",
         {pipeShell("pipes a download straight into sh"), pipeShell("decodes hidden text and runs it with sh")}},
    });
}

TEST_F(DownloadRulesTest, DownloadsInsideTheArguments) {
    // A download inside the arguments, through $(), backticks or <(), counts like a pipe. A
    // substitution that only reads a local file does not.
    expectTable({
        {"bash -c \"$(curl -fsSL $U)\"", {pipeShell("runs a downloaded script with bash")}},
        {"bash <(curl -s $U)", {pipeShell("runs a downloaded script with bash")}},
        {"sh -c \"`wget -qO- $U`\"", {pipeShell("runs a downloaded script with sh")}},
        {"python3 -c \"$(curl -fsSL $U)\"", {pipeShell("runs a downloaded script with python3")}},
        {"ruby <(wget -qO- $U)", {pipeShell("runs a downloaded script with ruby")}},
        {"bash -c \"$(cat install.sh)\"", {}},
    });
}

TEST_F(DownloadRulesTest, DecodedOrDownloadedTextRunByEvalOrAShell) {
    // eval and sh -c running decoded or downloaded text are hits, and the reasons tell decoding
    // apart from downloading. Substituting the output of any other command is no hit.
    expectTable({
        {"eval \"$(echo x | base64 -d)\"", {pipeShell("decodes hidden text and runs it with eval")}},
        {"bash -c \"$(echo x | base64 --decode)\"", {pipeShell("decodes hidden text and runs it with bash")}},
        {"eval `openssl enc -d -aes-256-cbc -in x`", {pipeShell("decodes hidden text and runs it with eval")}},
        {"eval \"$(curl -s $U)\"", {pipeShell("runs downloaded text with eval")}},
        {"eval \"$(cat x)\"", {}},
        {"eval \"$(ssh-agent -s)\"", {}},
    });
}

TEST_F(DownloadRulesTest, SourcingADownload) {
    // Only a download read by source or "." is a hit. Sourcing another command's output, or a file
    // on disk, is not.
    expectTable({
        {"source <(curl -s $U)", {pipeShell("sources a downloaded script")}},
        {". <(wget -qO- $U)", {pipeShell("sources a downloaded script")}},
        {"source <(kubectl completion bash)", {}},
        {"source ~/.nvm/nvm.sh", {}},
    });
}

TEST_F(DownloadRulesTest, RunningAFileDownloadedEarlierOnTheLine) {
    // A file counts when a download writes it (-o, -O, -O with the URL's own name, or a redirect)
    // and the same line runs it later, even after a chmod. The query after "?" is not part of the
    // name. Running the file before the download, only reading it, or writing it through tee gives
    // nothing.
    expectTable({
        {"curl -o /tmp/i.sh $U && sh /tmp/i.sh", {pipeShell("downloads /tmp/i.sh and then runs it")}},
        {"wget -O x $U && sh x", {pipeShell("downloads {P}/x and then runs it")}},
        {"curl -sSLO https://get.example.com/get.sh; bash get.sh",
         {pipeShell("downloads {P}/get.sh and then runs it")}},
        {"wget https://get.example.com/setup.py?v=2 && python3 setup.py",
         {pipeShell("downloads {P}/setup.py and then runs it")}},
        {"curl $U > run.sh; . ./run.sh", {pipeShell("downloads {P}/run.sh and then runs it")}},
        {"curl -o bin/tool $U && chmod 755 bin/tool && bin/tool",
         {pipeShell("downloads {P}/bin/tool and then runs it")}},
        {"sh i.sh; curl -o i.sh $U", {}},
        {"curl -o i.sh $U; cat i.sh", {}},
        {"curl -o - $U | tee i.sh; sh i.sh", {}},
    });
}

TEST_F(DownloadRulesTest, ADownloadCountsInTheFolderOfItsOwnCommand) {
    // The cd to the project separates the download from the run.
    const std::string line = "curl -o i.sh $U; cd " + project() + "; sh i.sh";
    // With the project as working folder, cd leaves i.sh the same file, so the run matches the
    // download.
    EXPECT_EQ(hitsOf(line, project()), filled({pipeShell("downloads {P}/i.sh and then runs it")}));
    TempDir elsewhere;
    // From another folder, the downloaded i.sh and the i.sh that is run differ, so there is no
    // hit.
    EXPECT_EQ(hitsOf(line, elsewhere.path()), ExpectedHits{});
}

TEST_F(DownloadRulesTest, AFileRunByItsPathIsShownBelowTheHomeFolder) {
    const std::string cwd = home() + "/p";
    makeDirs(cwd);
    // A download under the home folder is shown with "~" in place of the home path.
    EXPECT_EQ(hitsOf("curl -o install.sh $U; ./install.sh", cwd),
              ExpectedHits{pipeShell("downloads ~/p/install.sh and then runs it")});
}

TEST(DownloadTables, ShellsAndInterpreters) {
    // Shells and interpreters are separate sets.
    for (const char* name : {"sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh"}) {
        EXPECT_TRUE(RuleEngine::isShell(name)) << name;
        EXPECT_FALSE(RuleEngine::isInterpreter(name)) << name;
    }
    for (const char* name : {"python", "python3", "perl", "ruby", "node", "php", "osascript"}) {
        EXPECT_TRUE(RuleEngine::isInterpreter(name)) << name;
    }
    // Names match exactly: case matters, and unlisted variants and the empty name are neither
    // shells nor interpreters.
    for (const char* name : {"Bash", "pwsh", "python2", "deno", "eval", ""}) {
        EXPECT_FALSE(RuleEngine::isShell(name) || RuleEngine::isInterpreter(name)) << name;
    }
}

}  // namespace
}  // namespace brask::test
