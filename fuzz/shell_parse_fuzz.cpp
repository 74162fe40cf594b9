// libFuzzer target: any bytes through the shell lexer and parser. Besides crashes and
// sanitizer reports it traps on broken invariants of the command model.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/ShellLexer.h"

namespace {

bool isOperator(std::string_view op) {
    for (std::string_view known :
         {";", "|", "||", "|&", "&", "&&", "&>", "&>>", ">", ">>", ">|", "<", "(", ")", "()", ";;", "<<<"})
        if (op == known) return true;
    return false;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brask;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> nested;
    for (const auto& token : ShellLexer::tokenize(text, nested)) {
        if (token.isOp()) check(isOperator(token.text));
    }

    ParsedShell parsed = ShellLexer::parse(text);
    check(parsed.raw == text);
    for (const auto& command : parsed.commands) {
        // A stage after a compound command keeps the number of the pipeline the compound
        // command opened, so numbers need not rise in the order commands are listed.
        check(command.pipeline >= 0);
        check(command.position >= 0);
        if (command.stage) check(command.stage->pipeline >= 0 && command.stage->position >= 0);
        check(!command.argv.empty() || !command.redirOut.empty() || !command.redirIn.empty() ||
              !command.assigns.empty());
        (void)command.flags();
        (void)command.operands();
        (void)command.hasFlag('r', "recursive");
    }
    return 0;
}
