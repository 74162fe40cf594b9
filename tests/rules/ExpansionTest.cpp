/*
 * Tests the word expansion the shell rules rely on: variables and their defaults, substitutions of
 * pwd, echo and printf, tilde forms, word splitting, assignments, folder changes, disk globbing,
 * and finding code and paths in interpreter one-liners. An Expanded result holds four things: the
 * text with unknown parts dropped, whether it is complete, the same text with "*" in place of each
 * unknown part, and the unknown parts as written. Assignments are recorded command by command in
 * line order, so later words see earlier values. Budgets cap how much substituted text a word or a
 * whole line may gain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/Platform.h"
#include "rules/Expansion.h"
#include "rules/ShellLineFixture.h"

namespace brask {
namespace {

using RuleEngine::Expanded;
using RuleEngine::FolderChange;
using RuleEngine::Variables;
using Cwd = std::optional<std::string>;

using test::commandOf;

class Expansion : public ::testing::Test {
protected:
    // Sets the home folder the rules use to /Users/u. $HOME, "~" and a bare cd in the cases below
    // expand to it.
    test::ScopedEnv home{"KESTRO_HOME_OVERRIDE", "/Users/u"};
    // Unsets TMPDIR so that $TMPDIR falls back to /tmp unless a test sets it itself.
    test::ScopedEnv tmpdir{"TMPDIR", std::nullopt};
};

// One expansion case: the word, the variables known before it, the working folder (empty when
// unknown) and the whole expected result.
struct ExpandCase {
    std::string word;
    Variables vars;
    Cwd cwd;
    Expanded expected;
};

// A complete result: the text and the wildcarded form are equal and nothing is unknown.
Expanded done(std::string text) { return {text, true, text, {}}; }
// An incomplete result: the wildcarded text has "*" wherever an unknown part stood. For example,
// a$#b gives the text ab and the wildcarded form a*b.
Expanded partial(std::string text, std::string wildcarded, std::vector<std::string> unknowns) {
    return {std::move(text), false, std::move(wildcarded), std::move(unknowns)};
}

// $HOME is taken from the variables first and from the set home folder otherwise. A default after
// ":-" replaces an unset or empty value, one after "-" only an unset value. A default is taken as
// written, so ${X:-$HOME} gives the five characters $HOME. Positional and special parameters, $PWD
// without a working folder, unset names, and operators such as ${X#y} or ${#X} are unknown, even
// when the variable is set.
TEST_F(Expansion, Words) {
    // pwd is known only when written as pwd, pwd -P or pwd -L with single spaces, and only with a
    // working folder. Other command substitutions and arithmetic are unknown, and an unclosed one
    // is named with its closer added. A "$" not followed by a name or brace stays literal, and so
    // does "${" with no "}". A name stops at the first character that cannot belong to one, so
    // $A_1b.c uses A_1b.
    const std::vector<ExpandCase> cases = {
        {"plain*.txt", {}, {}, done("plain*.txt")},
        {"$HOME/x", {}, {}, done("/Users/u/x")},
        {"${HOME}", {}, {}, done("/Users/u")},
        {"$HOME", {{"HOME", "/h"}}, {}, done("/h")},
        {"${DIR:-/tmp}/x", {}, {}, done("/tmp/x")},
        {"${DIR:-/tmp}/x", {{"DIR", "/d"}}, {}, done("/d/x")},
        {"${DIR-/tmp}", {}, {}, done("/tmp")},
        {"${DIR-/tmp}", {{"DIR", ""}}, {}, done("")},
        {"${X:-}", {}, {}, done("")},
        {"${X:-$HOME}", {}, {}, done("$HOME")},
        {"$1", {}, {}, partial("", "*", {"$1"})},
        {"a$#b", {}, {}, partial("ab", "a*b", {"$#"})},
        {"$@$*$?$$$!$-$0", {}, {}, partial("", "*******", {"$@", "$*", "$?", "$$", "$!", "$-", "$0"})},
        {"$(pwd)/build", {}, "/p", done("/p/build")},
        {"$(pwd)/build", {}, {}, partial("/build", "*/build", {"$(pwd)"})},
        {"`pwd -P`", {}, "/p", done("/p")},
        {"$( pwd )", {}, "/p", done("/p")},
        {"$(pwd -L)", {}, "/p", done("/p")},
        {"$(pwd  -P)", {}, "/p", partial("", "*", {"$(pwd  -P)"})},
        {"$(git rev-parse --show-toplevel)/x", {}, "/p", partial("/x", "*/x", {"$(git rev-parse --show-toplevel)"})},
        {"`whoami`", {}, {}, partial("", "*", {"`whoami`"})},
        {"$(( 1 + 2 ))", {}, {}, partial("", "*", {"$(( 1 + 2 ))"})},
        {"a$(b (c) d)e", {}, {}, partial("ae", "a*e", {"$(b (c) d)"})},
        {"x$(unclosed", {}, {}, partial("x", "x*", {"$(unclosed)"})},
        {"x`unclosed ", {}, {}, partial("x", "x*", {"`unclosed`"})},
        {"price$", {}, {}, done("price$")},
        {"a$/b", {}, {}, done("a$/b")},
        {"${HOME", {}, {}, done("${HOME")},
        {"${X#y}", {{"X", "v"}}, {}, partial("", "*", {"${X#y}"})},
        {"${#X}", {{"X", "v"}}, {}, partial("", "*", {"${#X}"})},
        {"$PWD", {}, {}, partial("", "*", {"$PWD"})},
        {"$PWD/a", {}, "/p", done("/p/a")},
        {"$UNSET/a", {}, "/p", partial("/a", "*/a", {"$UNSET"})},
        {"$A_1b.c", {{"A_1b", "v"}}, {}, done("v.c")},
        {"$\xC3\x84" "B", {{"\xC3\x84" "B", "1"}}, {}, done("1")},
        {"${A}${B}", {{"A", "x"}}, {}, partial("x", "x*", {"${B}"})},
        {"${{}", {}, {}, partial("", "*", {"${{}"})},
    };
    // Each result is compared whole, so the text, completeness, wildcarded form and order of
    // unknowns must all match.
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::expand(c.word, c.vars, c.cwd), c.expected) << c.word;
}

TEST_F(Expansion, TemporaryFolderVariable) {
    // With TMPDIR unset, $TMPDIR is /tmp.
    EXPECT_EQ(RuleEngine::expand("$TMPDIR/x", {}, {}), done("/tmp/x"));
    {
        test::ScopedEnv set{"TMPDIR", "/var/folders/t/"};
        // A set value is used as it is, trailing slash included.
        EXPECT_EQ(RuleEngine::expand("$TMPDIR", {}, {}), done("/var/folders/t/"));
    }
    test::ScopedEnv empty{"TMPDIR", ""};
    // An empty TMPDIR expands to nothing rather than falling back to /tmp.
    EXPECT_EQ(RuleEngine::expand("${TMPDIR}x", {}, {}), done("x"));
    // A shell variable of the same name wins over the environment.
    EXPECT_EQ(RuleEngine::expand("$TMPDIR", {{"TMPDIR", "/mine"}}, {}), done("/mine"));
}

// A word full of "${" without a closing brace is still read once.
TEST_F(Expansion, UnclosedBracesStayLinear) {
    std::string word;
    for (int k = 0; k < 50'000; ++k) word += "${";
    // No "}" ever follows, so every "${" stays literal: the word comes back as text with nothing
    // unknown.
    auto expanded = RuleEngine::expand(word, {}, {});
    EXPECT_EQ(expanded.text, word);
    EXPECT_TRUE(expanded.complete);
}

// Values are substituted up to a word of maxWordExpansionBytes and, over a line, up to the
// budget; what does not fit is left out as unknown and named in the budget. Doubling a
// variable with each assignment stays bounded in time and memory.
TEST_F(Expansion, SubstitutedValuesAreBounded) {
    Variables vars;
    RuleEngine::ExpansionBudget budget;
    std::string line = "A=0123456789abcdef";
    // Sixty doublings of a 16-byte value would reach 16 times 2^60 bytes, so the value must be
    // refused long before that.
    for (int k = 0; k < 60; ++k) line += "; A=$A$A";
    auto start = std::chrono::steady_clock::now();
    for (const auto& c : ShellLexer::parse(line).commands) RuleEngine::recordAssignments(c, vars, "/p", &budget);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // An assignment whose value could not be fully substituted removes the variable instead of
    // keeping a shortened value, and the budget names what it left out.
    EXPECT_FALSE(vars.contains("A"));
    EXPECT_EQ(budget.leftOut, "$A");
    EXPECT_LT(RuleEngine::maxLineExpansionBytes - budget.remaining, 3 * RuleEngine::maxWordExpansionBytes);

    // At the limits: a value that makes the word exactly as long as allowed is taken, one
    // byte more is not.
    const size_t limit = RuleEngine::maxWordExpansionBytes;
    Variables big{{"A", std::string(limit - 3, 'a')}, {"B", std::string(limit - 2, 'b')}, {"C", "c"}};
    // /x/ is 3 bytes, so A's limit-3 bytes make the word exactly the limit.
    EXPECT_EQ(RuleEngine::expand("/x/$A", big, {}).text.size(), limit);
    // B's limit-2 bytes after /x/ would be one byte over, so $B is left out and named. ${C} after
    // it is still substituted.
    EXPECT_EQ(RuleEngine::expand("/x/$B/${C}", big, {}), partial("/x//c", "/x/*/c", {"$B"}));
    // B is set and not empty, so its value is used, not the default: 1 + (limit-2) = limit-1
    // bytes, which fits.
    EXPECT_EQ(RuleEngine::expand("$C${B:-d}", big, {}).text.size(), limit - 1);
    Variables small{{"S", std::string(5000, 's')}};
    // Two 5000-byte values, 10,000 bytes in all, fit within one word's limit.
    EXPECT_TRUE(RuleEngine::expand("$S$S", small, {}).complete);

    // The line's budget: once spent, a value that does not fit is left out and named.
    RuleEngine::ExpansionBudget line2;
    line2.remaining = 6000;
    // A 5000-byte value taken from a 6000-byte line budget leaves 1000.
    EXPECT_TRUE(RuleEngine::expand("$S", small, {}, &line2).complete);
    EXPECT_EQ(line2.remaining, 1000u);
    EXPECT_FALSE(line2.leftOut);
    // The next 5000 bytes do not fit in the 1000 left, so $S is left out and named while the
    // literal x/ is kept.
    EXPECT_EQ(RuleEngine::expand("x/$S", small, {}, &line2), partial("x/", "x/*", {"$S"}));
    EXPECT_EQ(line2.leftOut, "$S");
    // Nothing is charged for a value that was left out.
    EXPECT_EQ(line2.remaining, 1000u);
}

// Word splitting: only the values of unquoted expansions are split, at blanks, tabs and
// line feeds; a "~" a value brings stays a name.
TEST_F(Expansion, Fields) {
    struct Case {
        std::string word;
        std::vector<uint32_t> unquoted;
        std::optional<std::vector<std::string>> fields;
    };
    // W has two blanks in a row, which yield no empty field. P brings a "~" of its own, and E is
    // empty.
    const Variables vars{{"X", "rm"}, {"W", "rm -rf  /Users/u"}, {"P", "x ~"}, {"E", ""}, {"T", "a\tb\nc"}};
    // unquoted lists the offsets in the word where unquoted expansions begin. An empty list means
    // every expansion is quoted. A "~" field that comes from a value turns into ./~, so it is
    // never read as the home folder. An unquoted empty value gives no fields, while an empty word
    // gives one empty field. An unknown value gives nullopt.
    const std::vector<Case> cases = {
        {"$X", {0}, {{"rm"}}},
        {"$W", {0}, {{"rm", "-rf", "/Users/u"}}},
        {"$W", {}, {{"rm -rf  /Users/u"}}},  // "$W": quoted, one word
        {"a$P", {1}, {{"ax", "./~"}}},
        {"~/$P", {2}, {{"~/x", "./~"}}},  // the word's own "~" stays the home folder's
        {"$E", {0}, {{}}},
        {"", {}, {{""}}},
        {"$T", {0}, {{"a", "b", "c"}}},
        {"${W}/x", {0}, {{"rm", "-rf", "/Users/u/x"}}},
        {"$(echo a  b)", {0}, {{"a", "b"}}},
        {"$UNSET", {0}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::expandFields(c.word, c.unquoted, vars, "/p"), c.fields) << c.word;

    Variables many{{"M", ""}};
    // This builds maxFields+1 words.
    for (size_t k = 0; k <= RuleEngine::maxFields; ++k) many["M"] += "w ";
    // One field over the cap makes the split give up with nullopt rather than a shortened list.
    EXPECT_EQ(RuleEngine::expandFields("$M", {0}, many, {}), std::nullopt);
}

// A substitution of echo or printf of words that can be known has a known value.
TEST_F(Expansion, PrintedSubstitutions) {
    const Variables vars{{"D", "/data"}, {"Q", "a b"}};
    // echo and printf output is known when every argument is known. echo -n drops its flag, the
    // trailing newline is removed, printf repeats its format for extra arguments (%s with a b
    // gives ab), and substitutions may nest. A redirect, a second command or a %n conversion makes
    // the whole substitution unknown.
    const std::vector<ExpandCase> cases = {
        {"$(echo ~/.ssh/id_rsa)", vars, {}, done("/Users/u/.ssh/id_rsa")},
        {"`echo $D`/x", vars, {}, done("/data/x")},
        {"$(echo -n rm)", vars, {}, done("rm")},
        {"$(echo $Q)", vars, {}, done("a b")},
        {"$(printf '%s' a b)", vars, {}, done("ab")},
        {"$(printf '%s/%s\\n' x y)", vars, {}, done("x/y")},
        {"$(printf r)m", vars, {}, done("rm")},
        {"$(echo $(echo $D))", vars, {}, done("/data")},
        {"$(echo $UNSET)", vars, {}, partial("", "*", {"$(echo $UNSET)"})},
        {"$(echo a > f)", vars, {}, partial("", "*", {"$(echo a > f)"})},
        {"$(echo a; rm b)", vars, {}, partial("", "*", {"$(echo a; rm b)"})},
        {"$(printf %n x)", vars, {}, partial("", "*", {"$(printf %n x)"})},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::expand(c.word, c.vars, c.cwd), c.expected) << c.word;
}

// "~name" is that user's home folder where the user database knows the name; the current
// user's is the home folder the rules use.
TEST_F(Expansion, TildeUser) {
    const std::optional<std::string> self = platform::userDatabaseName();
    // The expected folder of ~root: the set home folder when the tests run as root, /root
    // otherwise.
    const std::string rootHome = self == "root" ? "/Users/u" : "/root";
    EXPECT_EQ(RuleEngine::expand("~root/.ssh", {}, {}), done(rootHome + "/.ssh"));
    EXPECT_EQ(RuleEngine::expand("~root", {}, {}), done(rootHome));
    if (self) {
        // The current user's own name expands to the set home folder, not the one in the user
        // database.
        EXPECT_EQ(RuleEngine::expand("~" + *self + "/x", {}, {}), done("/Users/u/x"));
    }
    // A user the database does not know leaves the word unchanged and still complete.
    EXPECT_EQ(RuleEngine::expand("~no-such-user-kestro/x", {}, {}), done("~no-such-user-kestro/x"));
    // ~+ is the working folder, while ~- stays incomplete even when a working folder is known.
    EXPECT_EQ(RuleEngine::expand("~+/x", {}, "/p"), done("/p/x"));
    EXPECT_FALSE(RuleEngine::expand("~-/x", {}, "/p").complete);
    EXPECT_TRUE(RuleEngine::expandsToItself("~/x"));
    EXPECT_FALSE(RuleEngine::expandsToItself("~root/x"));
}

// Assignments give "~" its folder; a for loop leaves its variable unknown; each change can
// be undone.
TEST_F(Expansion, AssignmentsOfLoopsAndTilde) {
    Variables vars{{"f", "old"}};
    RuleEngine::VariableUndo undo;
    // The loop variable f is removed, not set to a or b.
    for (const auto& c : ShellLexer::parse("K=~/.ssh/id_rsa; for f in a b; do :; done").commands)
        RuleEngine::recordAssignments(c, vars, "/p", nullptr, &undo);
    EXPECT_EQ(vars["K"], "/Users/u/.ssh/id_rsa");
    EXPECT_FALSE(vars.contains("f"));
    // Undo holds one entry per change, in order, each with the value from before: none for the new
    // K, and "old" for f.
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_EQ(undo[0], (std::pair<std::string, std::optional<std::string>>{"K", std::nullopt}));
    EXPECT_EQ(undo[1], (std::pair<std::string, std::optional<std::string>>{"f", "old"}));
}

TEST_F(Expansion, RecordAssignments) {
    Variables vars{{"X", "old"}, {"Y", "old"}};
    auto record = [&](const std::string& line) {
        for (const auto& c : ShellLexer::parse(line).commands) RuleEngine::recordAssignments(c, vars, "/p");
    };
    record("FOO=/tmp/x");
    EXPECT_EQ(vars["FOO"], "/tmp/x");
    // An assignment in front of a command applies only to that command, so BAR is not kept.
    record("BAR=/tmp/y make");
    EXPECT_FALSE(vars.contains("BAR"));
    // Each mktemp substitution, with or without -d, is recorded as the same fixed name under /tmp.
    record("X=$(mktemp -d) Z=`mktemp`");
    EXPECT_EQ(vars["X"], "/tmp/mktemp.XXXXXX");
    EXPECT_EQ(vars["Z"], "/tmp/mktemp.XXXXXX");
    // Any other command substitution leaves the variable unset.
    record("Y=$(whoami)");
    EXPECT_FALSE(vars.contains("Y"));
    // declare, export, local, readonly and typeset record their NAME=value arguments. Other
    // arguments, and a name starting with a digit, are skipped.
    record("declare -x A=1");
    EXPECT_EQ(vars["A"], "1");
    record("export -p; local 1A=x; readonly -- ; typeset");
    EXPECT_FALSE(vars.contains("1A"));
    // One export applies its assignments left to right: D sees the C just set, and E uses the
    // working folder.
    record("export C=$HOME/a D=$C/b E=$(pwd)/c");
    EXPECT_EQ(vars["D"], "/Users/u/a/b");
    EXPECT_EQ(vars["E"], "/p/c");
    // Quotes inside the value are removed, and any later "=" stays part of the value.
    record("W=\"a b\"=c");
    EXPECT_EQ(vars["W"], "a b=c");
    // Assignments after sudo belong to the command sudo runs and are not recorded.
    record("A=1 sudo B=2 true");
    EXPECT_FALSE(vars.contains("B"));
}

TEST_F(Expansion, FolderChanges) {
    struct Case {
        std::string line;
        Cwd cwd;
        FolderChange expected;
    };
    // A move whose destination cannot be known: the folder changes, but to no known path.
    const FolderChange unknown{true, std::nullopt};
    // Bare cd and cd -L go home. cd -, popd and unset variables are unknown. Relative paths need a
    // known working folder and are resolved by text, so ../x/./y from /p/q gives /p/x/y. pushd
    // counts as cd, and so does cd called by its path. Lines that do not change folder give the
    // default, meaning no change.
    const std::vector<Case> cases = {
        {"cd", "/p", {true, "/Users/u"}},
        {"cd -", "/p", unknown},
        {"popd", "/p", unknown},
        {"cd $UNSET", "/p", unknown},
        {"cd src", "/p", {true, "/p/src"}},
        {"cd src", {}, unknown},
        {"cd ../x/./y", "/p/q", {true, "/p/x/y"}},
        {"cd -P /x", {}, {true, "/x"}},
        {"cd -L", "/p", {true, "/Users/u"}},
        {"cd ~/w", {}, {true, "/Users/u/w"}},
        {"cd $HOME/w", {}, {true, "/Users/u/w"}},
        {"pushd /a/../b", {}, {true, "/b"}},
        {"cd $(pwd)/sub", "/p", {true, "/p/sub"}},
        {"/usr/bin/cd /x", {}, {true, "/x"}},
        {"ls", "/p", {}},
        {"echo cd", "/p", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::cdTarget(commandOf(c.line), {}, c.cwd), c.expected) << c.line;
    // Variables passed in are used for the target.
    EXPECT_EQ(RuleEngine::cdTarget(commandOf("cd $D"), {{"D", "/d"}}, {}), (FolderChange{true, "/d"}));
}

TEST(ExpansionGlob, HasGlob) {
    // *, ? and a bracket pair each count as a glob.
    for (auto text : {"*.txt", "file[1]", "a?b"}) EXPECT_TRUE(RuleEngine::hasGlob(text)) << text;
    // A lone "]" does not count as a glob.
    for (auto text : {"plain", "", "a]b"}) EXPECT_FALSE(RuleEngine::hasGlob(text)) << text;
}

class DiskGlob : public ::testing::Test {
protected:
    test::TempDir dir;
    // Joins a name onto the fresh temporary folder, giving the absolute path that diskGlob is
    // asked about and returns.
    std::string at(const std::string& name) { return dir / name; }
};

TEST_F(DiskGlob, MatchesSortedAndCapped) {
    test::makeDirs(at("many"));
    for (int k = 0; k < 500; ++k) test::writeFile(at("many/f" + std::to_string(1000 + k) + ".txt"), "");
    // All 500 files match, but only 200 come back: the first 200 in sorted order, f1000 to f1199.
    auto found = RuleEngine::diskGlob(at("many/*.txt"), 200);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 200u);
    EXPECT_TRUE(std::is_sorted(found->begin(), found->end()));
    EXPECT_EQ(found->front(), at("many/f1000.txt"));
    EXPECT_EQ(found->back(), at("many/f1199.txt"));
}

// Whether every match was seen: not when the limit is reached or the search gave up.
TEST_F(DiskGlob, TellsWhetherTheListIsComplete) {
    test::makeDirs(at("many"));
    for (int k = 100; k < 400; ++k) test::writeFile(at("many/f" + std::to_string(k)), "");
    test::makeDirs(at("huge"));
    for (int k = 0; k < 12'000; ++k) test::writeFile(at("huge/n" + std::to_string(k)), "");
    test::writeFile(at("one.txt"), "");
    struct Case {
        std::string pattern;
        size_t limit;
        bool complete;
    };
    for (const auto& c : std::vector<Case>{{"one.*", 200, true},
                                           {"*.none", 200, true},
                                           {"many/f1??", 200, true},
                                           {"many/f1??", 101, true},
                                           {"many/f1??", 100, false},
                                           {"many/*", 200, false},
                                           {"huge/n1", 200, true},
                                           {"huge/*.none", 200, false},
                                           {"huge/*1111", 200, false}}) {
        // complete starts opposite to the expected value, so a call that never writes it fails the
        // check.
        bool complete = !c.complete;
        RuleEngine::diskGlob(at(c.pattern), c.limit, false, &complete);
        EXPECT_EQ(complete, c.complete) << c.pattern << " " << c.limit;
    }
}

TEST_F(DiskGlob, NoMatchOrUnknown) {
    test::writeFile(at("a.txt"), "");
    EXPECT_EQ(RuleEngine::diskGlob(at("*.none"), 200), std::vector<std::string>{});
    // A folder missing before the pattern part gives nullopt, meaning unknown. A pattern part that
    // matches no folder gives an empty list, and a file used as a folder is unknown.
    EXPECT_EQ(RuleEngine::diskGlob(at("missing/*.txt"), 200), std::nullopt);
    EXPECT_EQ(RuleEngine::diskGlob(at("missing*/x"), 200), std::vector<std::string>{});
    EXPECT_EQ(RuleEngine::diskGlob(at("a.txt/*"), 200), std::nullopt);
    // A NUL byte in the pattern matches nothing.
    EXPECT_EQ(RuleEngine::diskGlob(at("a.txt") + std::string(1, '\0') + "*", 200), std::vector<std::string>{});
}

TEST_F(DiskGlob, ShellMatchingRules) {
    test::writeFile(at(".secret"), "");
    test::writeFile(at("visible"), "");
    test::writeFile(at("\xC3\xA9.key"), "");
    test::writeFile(at("star*"), "");
    test::makeDirs(at("sub/deep"));
    test::writeFile(at("sub/deep/x.pem"), "");
    test::writeFile(at("sub/y.pem"), "");
    using List = std::vector<std::string>;
    // * skips names that start with ".". The list is sorted by bytes, so the name beginning with a
    // byte above ASCII sorts last.
    EXPECT_EQ(RuleEngine::diskGlob(at("*"), 10), (List{at("star*"), at("sub"), at("visible"), at("\xC3\xA9.key")}));
    EXPECT_EQ(RuleEngine::diskGlob(at(".s*"), 10), (List{at(".secret")}));
    // One character of the name is one code point, so "?" needs the UTF-8 locale.
    EXPECT_EQ(RuleEngine::diskGlob(at("?.key"), 10), (List{at("\xC3\xA9.key")}));
    // An escaped * matches only a literal *, and no file is named sta*.
    EXPECT_EQ(RuleEngine::diskGlob(at("sta\\*"), 10), (List{}));
    // A trailing slash matches folders only and is kept in the result.
    EXPECT_EQ(RuleEngine::diskGlob(at("s*/"), 10), (List{at("sub/")}));
    EXPECT_EQ(RuleEngine::diskGlob(at("*/deep/*.pem"), 10), (List{at("sub/deep/x.pem")}));
    EXPECT_EQ(RuleEngine::diskGlob(at("s[u]b/*.pem"), 10), (List{at("sub/y.pem")}));
    // The limit counts matches across every folder searched, not per folder.
    EXPECT_EQ(RuleEngine::diskGlob(at("*/*.pem"), 1).value().size(), 1u);
    // Asked for, names beginning with "." are matched as others are; "." and ".." never.
    EXPECT_EQ(RuleEngine::diskGlob(at("*"), 10, true),
              (List{at(".secret"), at("star*"), at("sub"), at("visible"), at("\xC3\xA9.key")}));
    // ? matches a leading "." once dot names are asked for.
    EXPECT_EQ(RuleEngine::diskGlob(at("?secret"), 10, true), (List{at(".secret")}));
    EXPECT_EQ(RuleEngine::diskGlob(at(".*"), 10, true), (List{at(".secret")}));
    EXPECT_EQ(RuleEngine::diskGlob(at("sub/*/*"), 10, true), (List{at("sub/deep/x.pem")}));
}

// Reading a folder far larger than any answer needs costs a bounded number of entries, and a
// search cut short cannot claim that nothing matches.
TEST_F(DiskGlob, HugeFolderIsBounded) {
    test::makeDirs(at("huge"));
    for (int k = 0; k < 12'000; ++k) test::writeFile(at("huge/n" + std::to_string(k)), "");
    // Nothing matches *.none, but the folder was not read to the end, so the answer is unknown
    // rather than empty.
    EXPECT_EQ(RuleEngine::diskGlob(at("huge/*.none"), 200), std::nullopt);
    // n* finds 200 matches long before the end of the folder and stops at the limit.
    auto some = RuleEngine::diskGlob(at("huge/n*"), 200);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->size(), 200u);
}

TEST(ExpansionCode, InlineCode) {
    struct Case {
        std::string line;
        std::optional<std::string> code;
    };
    // Interpreter names match in any case, with a version suffix, by path, or after sudo. The flag
    // must be the interpreter's own, written alone or combined as in -Ic, and followed by code.
    // Shells, echo, other suffixes and a name that merely looks alike give nothing.
    const std::vector<Case> cases = {
        {"python3 -c 'print(1)'", "print(1)"},
        {"Python3.12 -Ic x", "x"},
        {"node --print x", "x"},
        {"node18 -e x", "x"},
        {"deno eval x", "x"},
        {"bun --eval x", "x"},
        {"php -r x", "x"},
        {"perl -E x", "x"},
        {"perl5.30 -e x", "x"},
        {"ruby -w -e x", "x"},
        {"osascript -e x", "x"},
        {"/usr/bin/python -c x", "x"},
        {"sudo python2 -c x", "x"},
        {"python script.py", std::nullopt},
        {"python -c", std::nullopt},
        {"bash -c x", std::nullopt},
        {"pythonx -c x", std::nullopt},
        {"node --eval", std::nullopt},
        {"python --c x", std::nullopt},
        {"python -c", std::nullopt},
        {"PERL -e x", "x"},
        {"echo -e x", std::nullopt},
        {"\xEF\xBC\xB0ython -c x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::inlineCode(commandOf(c.line)), c.code) << c.line;
    // The table of eval flags can be read directly; node's entry includes --print.
    EXPECT_TRUE(RuleEngine::interpreterEval().at("node").contains("--print"));
}

TEST(ExpansionCode, CodePaths) {
    using List = std::vector<std::string>;
    // Path-like words are collected in order, whether quoted or not, so .read after the call is
    // collected too.
    EXPECT_EQ(RuleEngine::codePaths("open('/Users/u/.ssh/id_rsa').read()"), (List{"/Users/u/.ssh/id_rsa", ".read"}));
    EXPECT_EQ(RuleEngine::codePaths("load('id_rsa')"), (List{"id_rsa"}));
    EXPECT_EQ(RuleEngine::codePaths("load('ID_RSA'); x('.NPMRC')"), (List{"ID_RSA", ".NPMRC"}));
    // A trailing "." is dropped from the path.
    EXPECT_EQ(RuleEngine::codePaths("see ~/.aws/credentials."), (List{"~/.aws/credentials"}));
    // Dots alone are never a path.
    EXPECT_EQ(RuleEngine::codePaths("a = '.' + '..' + '...'; b = x/y"), (List{"x/y"}));
    EXPECT_EQ(RuleEngine::codePaths(""), List{});
    // The path starts at "/", and the non-ASCII letters before it are not part of it.
    EXPECT_EQ(RuleEngine::codePaths("r\xC3\xA9/x"), (List{"/x"}));
    std::string near = "/" + std::string(298, 'a');
    std::string over = "/" + std::string(299, 'a');
    // A path of 299 characters is kept; one of 300 is dropped.
    EXPECT_EQ(RuleEngine::codePaths(near + " " + over), (List{near}));
}

}  // namespace
}  // namespace brask
