#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "shell/ShellLexer.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

// Generous even for the sanitizer build on a busy machine (the longest row takes about a
// second there): a quadratic scan of these lines takes minutes.
constexpr auto kBound = std::chrono::seconds(10);

std::string repeated(const std::string& piece, size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    out.resize(bytes);
    return out;
}

// The processor time this process has used: unlike the wall clock it does not grow with
// whatever else the machine runs at the same time (the tests run side by side).
std::chrono::nanoseconds processorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void expectQuick(const std::string& label, const std::function<void()>& work) {
    auto start = processorTime();
    work();
    EXPECT_LT(processorTime() - start, kBound) << label;
}

// The largest lines the rule engine lets through, in the shapes that would make a careless
// scanner quadratic or deeply recursive.
TEST(ShellRobustness, LargeLinesParseInBoundedTime) {
    const size_t size = 100'000;
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"plain word", repeated("a", size)},
        {"many words", repeated("w ", size)},
        {"unclosed substitutions", repeated("$(", size)},
        {"unclosed quoted substitutions", repeated("\"$(", size)},
        {"unclosed backquotes", repeated("`\\", size)},
        {"nested substitutions", repeated("$(a ", size / 2) + repeated(")", size / 2)},
        {"process substitutions", repeated("<(", size)},
        {"here-documents", repeated("<<", size)},
        {"separators", repeated(";|&", size)},
        {"redirections", repeated("2>&", size)},
        {"quotes", repeated("'\"", size)},
        {"ansi escapes", "$'" + repeated("\\u12", size)},
        {"evals", repeated("eval ", size)},
        {"eval of substitutions", repeated("eval \"$(", size)},
        {"shell scripts", repeated("bash -c \"", size)},
        {"wrappers", repeated("sudo -u x env A=1 nohup xargs -n 1 ", size)},
        {"numbers before redirections", repeated("1", size - 1) + ">"},
        {"nested braces", repeated("{", size / 2) + repeated("a,}", size / 2)},
        {"brace lists", repeated("{a,b}", size)},
        {"brace ranges", repeated("{1..9}{a..z}", size)},
        {"here-documents on lines", repeated("cat <<A\n", size)},
        {"here-documents on one line", repeated("<<A ", size - 1) + "\n"},
        {"here-documents in substitutions", repeated("$(<<A\n", size)},
        {"subshells", repeated("(", size / 2) + repeated(")|", size / 4)},
        {"pipelines of groups", repeated("{ cd a; } | ", size)},
        {"background jobs", repeated("cd a && b & ", size)},
        {"case branches", "case x in " + repeated("a) b;; ", size)},
        {"reserved words", repeated("if while do { ! ", size)},
        {"function definitions", repeated("f() ", size)},
        {"unclosed conditions", repeated("[[ a && ", size)},
        {"value options", repeated("timeout -k 1 5 env -S 'nice -n 1' ", size)},
    };
    for (const auto& [label, line] : lines) {
        expectQuick(label, [&] {
            auto parsed = ShellLexer::parse(line);
            EXPECT_EQ(parsed.raw.size(), line.size());
        });
    }
}

TEST(ShellRobustness, TwentyThousandWords) {
    std::string line = "rm";
    for (int k = 0; k < 20'000; ++k) line += " f" + std::to_string(k);
    expectQuick("words", [&] {
        auto parsed = ShellLexer::parse(line);
        ASSERT_EQ(parsed.commands.size(), 1u);
        EXPECT_EQ(parsed.commands[0].argv.size(), 20'001u);
        EXPECT_EQ(parsed.allWords.size(), 20'001u);
    });
}

// A line whose nested texts each hold the same inner texts again (arithmetic, subscripts,
// substitutions found by fuzzing) made the parser see over 70,000 commands in 1 KB. The
// nested texts a line may hold are bounded; past the bound the line is too deeply nested.
TEST(ShellRobustness, NestedTextsThatMultiplyAreBounded) {
    const std::string seed = test::readFile(std::string(KESTRO_SOURCE_DIR) +
                                            "/fuzz/corpus/shell_parse_fuzz/nested-texts-multiply");
    ASSERT_FALSE(seed.empty());
    for (size_t copies : {1, 20}) {
        std::string line;
        for (size_t k = 0; k < copies; ++k) line += seed;
        ParsedShell parsed;
        expectQuick(std::to_string(copies), [&] { parsed = ShellLexer::parse(line); });
        EXPECT_LT(parsed.commands.size(), 20 * line.size()) << copies;
        EXPECT_TRUE(parsed.tooDeep) << copies;
    }
}

}  // namespace
}  // namespace brask
