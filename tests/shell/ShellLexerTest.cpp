#include <gtest/gtest.h>

#include "shell/ShellLexer.h"

namespace brask {
namespace {

using ShellLexer::Token;

Token W(std::string text) { return Token::word(std::move(text)); }
Token O(std::string text) { return Token::op(std::move(text)); }

std::string show(const std::vector<Token>& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += " ";
        out += t.isOp() ? "op(" + t.text + ")" : "[" + t.text + "]";
    }
    return out;
}

struct LexCase {
    std::string line;
    std::vector<Token> tokens;
    std::vector<std::string> nested;
};

TEST(ShellLexer, Tokenize) {
    const std::vector<LexCase> cases = {
        {"ls -la; rm -rf /tmp/x", {W("ls"), W("-la"), O(";"), W("rm"), W("-rf"), W("/tmp/x")}, {}},
        {"echo 'a;b' \"c $(whoami) d\"", {W("echo"), W("a;b"), W("c $(whoami) d")}, {"whoami"}},
        {"echo ''", {W("echo"), W("")}, {}},
        {"echo ", {W("echo")}, {}},
        {"", {}, {}},
        {"cat f 2>/dev/null", {W("cat"), W("f"), O(">"), W("/dev/null")}, {}},
        {"cat f 2 >x", {W("cat"), W("f"), W("2"), O(">"), W("x")}, {}},
        {"cmd >&2", {W("cmd")}, {}},
        {"cmd 2>&1", {W("cmd")}, {}},
        {"cmd >&- x", {W("cmd"), W("x")}, {}},
        {"echo x >&file", {W("echo"), W("x"), O(">"), W("file")}, {}},
        {"cat <&3", {W("cat"), O("<"), O("&"), W("3")}, {}},
        {"diff <(ls a) >(sort)", {W("diff"), W("<(ls a)"), W("<(sort)")}, {"ls a", "sort"}},
        {"echo $((1+2))", {W("echo"), W("$((1+2))")}, {}},
        {"echo \"$((1+2))\"", {W("echo"), W("$((1+2))")}, {"(1+2)"}},
        {"a$(b)c", {W("a$(b)c")}, {"b"}},
        {"x=`pwd`", {W("x=`pwd`")}, {"pwd"}},
        {"echo $'a\\tb\\x41\\u00e9\\q'", {W("echo"), W("a\tbA\xC3\xA9q")}, {}},
        {"echo a#b #c", {W("echo"), W("a#b")}, {}},
        {"# only a comment", {}, {}},
        {"ls # c\nrm x", {W("ls"), O(";"), W("rm"), W("x")}, {}},
        {"(cd x && rm y)", {O("("), W("cd"), W("x"), O("&&"), W("rm"), W("y"), O(")")}, {}},
        {"{ ls; }", {W("{"), W("ls"), O(";"), W("}")}, {}},
        {"f(x)", {W("f(x"), O(")")}, {}},
        {"cat <<EOF | grep k", {W("cat"), O("|"), W("grep"), W("k")}, {}},
        {"cat <<'EOF'\nrm -rf ~\nEOF", {W("cat"), O(";"), O("("), W("rm"), W("-rf"), W("~"), O(";"), O(")")}, {}},
        {"cat <<-EOF\n\tls\n\tEOF", {W("cat"), O(";"), O("("), W("ls"), O(";"), O(")")}, {}},
        {"cat <<< data", {W("cat"), O("<<<"), W("data")}, {}},
        {"cat <<<data x", {W("cat"), O("<<<"), W("data"), W("x")}, {}},
        {"ls \\\n-la", {W("ls"), W("-la")}, {}},
        {"ls \\\n -la", {W("ls"), W(""), W("-la")}, {}},
        {"echo \"a\\tb\"", {W("echo"), W("a\\tb")}, {}},
        {"echo \"a\\\"b\\\\c\\$d\\`e\"", {W("echo"), W("a\"b\\c$d`e")}, {}},
        {"a&&b||c|d|&e&", {W("a"), O("&&"), W("b"), O("||"), W("c"), O("|"), W("d"), O("|&"), W("e"), O("&")}, {}},
        {"a &> f &>> g >| h >> i < j", {W("a"), O("&>"), W("f"), O("&>>"), W("g"), O(">|"), W("h"), O(">>"), W("i"),
                                        O("<"), W("j")}, {}},
        {"echo a\\ b", {W("echo"), W("a b")}, {}},
        {"echo \"unclosed $x", {W("echo"), W("unclosed $x")}, {}},
        {"echo 'unclosed", {W("echo"), W("unclosed")}, {}},
        {"echo $(unclosed", {W("echo"), W("$(unclosed)")}, {"unclosed"}},
        {"echo `unclosed", {W("echo"), W("`unclosed`")}, {"unclosed"}},
        {"echo $(a $(b) 'c)' \")\")", {W("echo"), W("$(a $(b) 'c)' \")\")")}, {"a $(b) 'c)' \")\""}},
        {"echo '$(no)' `a\\`b`", {W("echo"), W("$(no)"), W("`a\\`b`")}, {"a\\`b"}},
        {"x\\", {W("x")}, {}},
        {"\\", {}, {}},
        {"a;", {W("a"), O(";")}, {}},
        {"|", {O("|")}, {}},
        {"echo \xD9\xA3>f", {W("echo"), O(">"), W("f")}, {}},  // an Arabic-Indic digit is a number
        {"echo x>&\xD9\xA3 y", {W("echo"), W("x"), W("y")}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> nested;
        auto tokens = ShellLexer::tokenize(c.line, nested);
        EXPECT_EQ(show(tokens), show(c.tokens)) << "line: " << c.line;
        EXPECT_EQ(nested, c.nested) << "line: " << c.line;
    }
}

// A shell splits at a blank, ";" or a line feed whatever follows it, so a combining mark or a
// carriage return must not glue a separator to the next character.
TEST(ShellLexer, SeparatorsAreCodePointsNotGraphemes) {
    std::vector<std::string> nested;
    EXPECT_EQ(show(ShellLexer::tokenize("rm -rf ~ \xCC\x81", nested)),
              show({W("rm"), W("-rf"), W("~"), W("\xCC\x81")}));
    EXPECT_EQ(show(ShellLexer::tokenize("true\r\nrm -rf ~", nested)),
              show({W("true\r"), O(";"), W("rm"), W("-rf"), W("~")}));
    EXPECT_EQ(show(ShellLexer::tokenize("a;\xCC\x81rm x", nested)), show({W("a"), O(";"), W("\xCC\x81rm"), W("x")}));
    EXPECT_EQ(show(ShellLexer::tokenize("echo '\xCC\x81'x", nested)), show({W("echo"), W("\xCC\x81x")}));
}

TEST(ShellLexer, AnsiEscape) {
    struct Case {
        std::string text;  // the escape without its backslash
        std::string decoded;
        size_t next;
    };
    const std::vector<Case> cases = {
        {"n", "\n", 1},
        {"t", "\t", 1},
        {"r", "\r", 1},
        {"a", "", 1},
        {"E", "", 1},
        {"v", "", 1},
        {"x41z", "A", 3},
        {"x4", "\x04", 2},
        {"xg", "", 1},
        {"x", "", 1},
        {"u00e9", "\xC3\xA9", 5},
        {"u00e9f", "\xC3\xA9", 5},
        {"U0001F600", "\xF0\x9F\x98\x80", 9},
        {"ud800", "", 5},
        {"U00110000", "", 9},
        {"101", "A", 3},
        {"0", std::string(1, '\0'), 1},
        {"777", "\xC7\xBF", 3},  // 511
        {"18", "\x01", 1},
        {"'", "'", 1},
        {"\\", "\\", 1},
        {"q", "q", 1},
        {"\xC3\xA9x", "\xC3\xA9", 2},
    };
    for (const auto& c : cases) {
        auto scan = ShellLexer::ansiEscape(c.text, 0);
        EXPECT_EQ(scan.text, c.decoded) << c.text;
        EXPECT_EQ(scan.next, c.next) << c.text;
    }
    std::vector<std::string> nested;
    EXPECT_EQ(show(ShellLexer::tokenize("echo $'a\\'b' $'x\\", nested)), show({W("echo"), W("a'b"), W("x\\")}));
    EXPECT_EQ(show(ShellLexer::tokenize("echo $'$(no)`x`'", nested)), show({W("echo"), W("$(no)`x`")}));
    EXPECT_TRUE(nested.empty());
}

TEST(ShellLexer, Scanners) {
    EXPECT_EQ(ShellLexer::readParen("a (b) c) d", 0), (ShellLexer::Scan{"a (b) c", 8}));
    EXPECT_EQ(ShellLexer::readParen("a ')' \")\\\"\" \\) b) d", 0), (ShellLexer::Scan{"a ')' \")\\\"\" \\) b", 17}));
    EXPECT_EQ(ShellLexer::readParen("no end (", 0), (ShellLexer::Scan{"no end (", 8}));
    EXPECT_EQ(ShellLexer::readParen("x", 1), (ShellLexer::Scan{"", 1}));
    EXPECT_EQ(ShellLexer::readBacktick("a\\`b` c", 0), (ShellLexer::Scan{"a\\`b", 5}));
    EXPECT_EQ(ShellLexer::readBacktick("open", 0), (ShellLexer::Scan{"open", 4}));
    EXPECT_EQ(ShellLexer::readBacktick("ends\\", 0), (ShellLexer::Scan{"ends\\", 5}));
}

TEST(ShellLexer, IsAssignment) {
    for (std::string word : {"A=1", "_x=", "a=b=c", "\xC3\x84" "B=1", "x\xD9\xA3=1"}) EXPECT_TRUE(ShellLexer::isAssignment(word)) << word;
    for (std::string word : {"=x", "1a=x", "a-b=x", "a", "", "\xD9\xA3x=1", "a b=1", "$a=1"})
        EXPECT_FALSE(ShellLexer::isAssignment(word)) << word;
}

TEST(ShellLexer, InvalidUTF8PassesThrough) {
    std::vector<std::string> nested;
    std::string line = "echo \xFF\xFE;rm \xC3";
    EXPECT_EQ(show(ShellLexer::tokenize(line, nested)), show({W("echo"), W("\xFF\xFE"), O(";"), W("rm"), W("\xC3")}));
}

}  // namespace
}  // namespace brask

namespace brask {
namespace {

// Forms a shell reads differently from a plain word: locale quoting, continuations inside
// double quotes, brace expansion, ">&" onto a file, case branches and function definitions.
TEST(ShellLexer, QuotingAndExpansionForms) {
    const std::vector<LexCase> cases = {
        {"$\"rm\" -rf", {W("rm"), W("-rf")}, {}},
        {"\"r\\\nm\" x", {W("rm"), W("x")}, {}},
        {"{rm,-rf,~}", {W("rm"), W("-rf"), W("~")}, {}},
        {"rm -rf ~{,}", {W("rm"), W("-rf"), W("~"), W("~")}, {}},
        {"cat a{b,c{d,e}}f", {W("cat"), W("abf"), W("acdf"), W("acef")}, {}},
        {"echo {1..3} {a..c} {08..10} {5..1..2}",
         {W("echo"), W("1"), W("2"), W("3"), W("a"), W("b"), W("c"), W("08"), W("09"), W("10"), W("5"), W("3"),
          W("1")},
         {}},
        // Quoted braces and commas, "${", a lone or empty pair: no expansion.
        {"echo '{a,b}' {a','b} \"{\"a,b} ${X,y} {a} {} {a..}", {W("echo"), W("{a,b}"), W("{a,b}"), W("{a,b}"),
                                                                W("${X,y}"), W("{a}"), W("{}"), W("{a..}")}, {}},
        // Past the bound, each expression stands as a wildcard.
        {"cat ~/.ssh/{1..1000}", {W("cat"), W("~/.ssh/*")}, {}},
        {"x{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}", {W("x*********")}, {}},
        {"{ ls; }>f", {W("{"), W("ls"), O(";"), W("}"), O(">"), W("f")}, {}},
        {"echo x >& f 2>&1 >&- 3>& 4", {W("echo"), W("x"), O(">"), W("f")}, {}},
        {"a <> f", {W("a"), O("<"), O(">"), W("f")}, {}},
        {"case x in a) b;; c) d;& e) f;;& esac",
         {W("case"), W("x"), W("in"), W("a"), O(")"), W("b"), O(";;"), W("c"), O(")"), W("d"), O(";;"), W("e"),
          O(")"), W("f"), O(";;"), W("esac")},
         {}},
        {"f() { a; }; g ( ) (b)", {W("f"), O("()"), W("{"), W("a"), O(";"), W("}"), O(";"), W("g"), O("()"), O("("),
                                    W("b"), O(")")}, {}},
        {"echo $((1<<2)) ok", {W("echo"), W("$((1<<2))"), W("ok")}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> nested;
        EXPECT_EQ(show(ShellLexer::tokenize(c.line, nested)), show(c.tokens)) << "line: " << c.line;
        EXPECT_EQ(nested, c.nested) << "line: " << c.line;
    }
}

// The quoting rules that decide where a word ends: read wrongly, a separator inside quotes
// splits a word, or one outside them is swallowed and the command after it is never seen.
TEST(ShellLexer, QuotingThatEndsWords) {
    const std::vector<LexCase> cases = {
        // A backslash in single quotes is literal and the quote after it closes them.
        {"echo 'a\\' ; rm x", {W("echo"), W("a\\"), O(";"), W("rm"), W("x")}, {}},
        {"echo 'a\\\\' ; rm x", {W("echo"), W("a\\\\"), O(";"), W("rm"), W("x")}, {}},
        {"echo 'a\\'b' ; rm x'", {W("echo"), W("a\\b ; rm x")}, {}},
        // An escaped double quote in double quotes does not close them; an escaped backslash
        // before the quote does.
        {"echo \"a\\\" ; rm x\"", {W("echo"), W("a\" ; rm x")}, {}},
        {"echo \"a\\\\\" ; rm x", {W("echo"), W("a\\"), O(";"), W("rm"), W("x")}, {}},
        // In ANSI-C quoting an escaped single quote is a quote and does not close them.
        {"echo $'a\\' ; rm x'", {W("echo"), W("a' ; rm x")}, {}},
        {"echo $'a\\'' ; rm x", {W("echo"), W("a'"), O(";"), W("rm"), W("x")}, {}},
        {"echo $'a\\\\' ; rm x", {W("echo"), W("a\\"), O(";"), W("rm"), W("x")}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> nested;
        EXPECT_EQ(show(ShellLexer::tokenize(c.line, nested)), show(c.tokens)) << "line: " << c.line;
        EXPECT_EQ(nested, c.nested) << "line: " << c.line;
    }
}

// A here-document's body runs to its delimiter line; a quote that opens in it ends with it.
TEST(ShellLexer, HereDocumentBodies) {
    const std::vector<LexCase> cases = {
        {"cat <<'EOF' > n.md\nit's fine\nEOF\nrm -rf ~",
         {W("cat"), O(">"), W("n.md"), O(";"), O("("), W("its fine\n"), O(")"), W("rm"), W("-rf"), W("~")}, {}},
        {"cat <<-\"E F\"\n\tx\n\tE F\ny", {W("cat"), O(";"), O("("), W("x"), O(";"), O(")"), W("y")}, {}},
        // Two here-documents on one line: the bodies follow in order.
        {"cat <<A <<B; ls\na\nA\nb\nB\nz", {W("cat"), O(";"), W("ls"), O(";"), O("("), W("a"), O(";"), O(")"), O("("),
                                           W("b"), O(";"), O(")"), W("z")}, {}},
        // A body that opens or closes more than it should stays inside its parentheses.
        {"cat <<E\n) ( x\nE\ny", {W("cat"), O(";"), O("("), O(";"), O("("), W("x"), O(";"), O(")"), O(")"), W("y")}, {}},
        // Without its delimiter line the body runs to the end of the text.
        {"cat <<E\na $(b)", {W("cat"), O(";"), O("("), W("a"), W("$(b)"), O(")")}, {"b"}},
        // Inside a command substitution the body is passed over, apostrophes and all.
        {"git commit -m \"$(cat <<'EOF'\nit's )\nEOF\n)\" && rm x",
         {W("git"), W("commit"), W("-m"), W("$(cat <<'EOF'\nit's )\nEOF\n)"), O("&&"), W("rm"), W("x")},
         {"cat <<'EOF'\nit's )\nEOF\n"}},
        {"echo $(a # it's\n) b", {W("echo"), W("$(a # it's\n)"), W("b")}, {"a # it's\n"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> nested;
        EXPECT_EQ(show(ShellLexer::tokenize(c.line, nested)), show(c.tokens)) << "line: " << c.line;
        EXPECT_EQ(nested, c.nested) << "line: " << c.line;
    }
}

// Where an unquoted expansion begins in a word: its value is split into fields later.
TEST(ShellLexer, UnquotedExpansionOffsets) {
    std::vector<std::string> nested;
    auto tokens = ShellLexer::tokenize("$X \"$Y\" a$Z'$Q'`w` ${V}x {$A,b}", nested);
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].splits, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(tokens[1].splits.empty());
    EXPECT_EQ(tokens[2].splits, (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(tokens[3].splits, (std::vector<uint32_t>{0}));
    EXPECT_EQ(tokens[4].text, "$A");
    EXPECT_EQ(tokens[4].splits, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(tokens[5].splits.empty());
}

}  // namespace
}  // namespace brask
