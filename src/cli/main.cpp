// kestro-hook: the hook program every agent runs before its tool calls.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hook/HookRunner.h"
#include "ipc/AppCommands.h"
#include "model/Brand.h"
#include "model/Enums.h"
#include "model/JSONFile.h"
#include "model/Text.h"
#include "platform/Platform.h"
#include "platform/ProcessMemory.h"

extern char** environ;

namespace {

using namespace brask;

// The value given to a flag: the argument after the first bare occurrence of the flag
// (whatever it looks like), else what follows "=" in the first joined form.
std::optional<std::string> value(const std::vector<std::string>& args, std::string_view flag) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == flag && i + 1 < args.size()) return args[i + 1];
    std::string joined = std::string(flag) + "=";
    for (const auto& arg : args)
        if (arg.starts_with(joined)) return arg.substr(joined.size());
    return std::nullopt;
}

bool hasArgument(const std::vector<std::string>& args, std::string_view flag) {
    for (const auto& arg : args)
        if (arg == flag) return true;
    return false;
}

void writeAll(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// A text followed by a newline; an empty text writes nothing at all. Allocates nothing: it
// writes the answer also when memory has run out.
void writeLine(std::FILE* stream, const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int answer(const HookOutput& output) {
    writeLine(stdout, output.stdout);
    writeLine(stderr, output.stderr);
    return output.exitCode;
}

// From this size on, a message's analysis takes its memory in large pages.
constexpr size_t kLongMessageBytes = 48 << 10;

std::string readStandardInput() {
    std::string input;
    char buffer[65536];
    while (true) {
        size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        // Once a message fills the buffer, room for the largest one the hook analyses
        // (1,000,000 bytes) is made at once: growing by doublings would copy a large message
        // into fresh pages each time. Only the pages a message fills are touched.
        if (input.empty() && n == sizeof buffer) input.reserve(1 << 20);
        input.append(buffer, n);
        if (n < sizeof buffer) {
            if (std::feof(stdin) || std::ferror(stdin)) break;
        }
    }
    return input;
}

// Only the variables the parsers read: copying an agent's whole environment would cost
// more than many a call's checks.
Adapters::Environment processEnvironment() {
    Adapters::Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view name = text.substr(0, equals);
        if (std::find(Adapters::environmentNames.begin(), Adapters::environmentNames.end(), name) ==
            Adapters::environmentNames.end())
            continue;
        // The first definition of a name is the one the C library's lookup finds.
        env.emplace(std::string(name), std::string(text.substr(equals + 1)));
    }
    return env;
}

int explain(Agent agent, const std::string& input) {
    // A dry run: no ancestor is inspected, nothing is logged and the app is never asked.
    auto result = HookRunner::run(agent, input, processEnvironment(), HookRunner::Options{false, false, false});
    try {
        json matches = json::array();
        for (const auto& match : result.matches) matches.push_back(match.toJSON());
        writeAll(stdout, JSONFile::encode(matches) + "\n");
    } catch (...) {
    }
    if (result.record) {
        try {
            writeAll(stdout, JSONFile::encode(result.record->toJSON()) + "\n");
        } catch (...) {
        }
    }
    const auto& output = result.output;
    writeAll(stdout, "exit=" + std::to_string(output.exitCode) + " stdout=" + output.stdout +
                         " stderr=" + output.stderr + "\n");
    return 0;
}

int hook(Agent agent, const std::string& input) {
    return answer(HookRunner::run(agent, input, processEnvironment(), HookRunner::Options{true, true, true, true}).output);
}

// The answer of last resort, for a failure the program cannot unwind from: memory ran out
// while a value was being destroyed, in the least memory the hook starts with. The agent's
// block, not a death by signal, which the agent would take for no objection.
template <Agent agent> [[noreturn]] void blockAndExit() { std::_Exit(answer(HookRunner::blockUnread(agent))); }

std::terminate_handler lastResortFor(Agent agent) {
    switch (agent) {
        case Agent::claude: return blockAndExit<Agent::claude>;
        case Agent::codex: return blockAndExit<Agent::codex>;
        case Agent::cursor: return blockAndExit<Agent::cursor>;
        case Agent::gemini: return blockAndExit<Agent::gemini>;
        case Agent::windsurf: return blockAndExit<Agent::windsurf>;
        case Agent::cline: return blockAndExit<Agent::cline>;
    }
    return blockAndExit<Agent::claude>;
}

// Reads the message and answers it; a message too large for the memory left is refused,
// never taken for one that is no JSON (which is allowed).
int readAndAnswer(Agent agent, const std::vector<std::string>& args) {
    std::set_terminate(lastResortFor(agent));
    try {
        std::string input = readStandardInput();
        // A long message takes megabytes to analyse; a short one far less than one large page.
        if (input.size() >= kLongMessageBytes) platform::preferLargePages();
        if (hasArgument(args, "--explain")) return explain(agent, input);
        return hook(agent, input);
    } catch (...) {
        // Only memory exhaustion throws here, before the answer is written; the message
        // read so far has been given back.
        return answer(HookRunner::blockUnread(agent));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A write the agent no longer reads (its end of a pipe closed) or one past a file-size
    // limit fails like any other instead of ending the program before it has answered: the
    // exit code and the other channel still carry the answer, and a lost log line is lost.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    platform::keepFreedMemory();
    platform::holdRoomForExhaustion();
    platform::mapProgramAtOnce();
    platform::lookUpAccountsInFilesOnly();
    std::vector<std::string> args(argv, argv + argc);

    if (hasArgument(args, "--version")) {
        writeAll(stdout, std::string(Brand::hookBinaryName) + " (" + std::string(Brand::appName) + ") " +
                             Brand::version() + "\n");
        return 0;
    }

    // "--ping" anywhere, then "approvals" as the first argument.
    if (auto command = AppCommands::run(args)) {
        writeAll(stdout, command->out);
        return command->exitCode;
    }

    std::optional<Agent> agent;
    if (auto word = value(args, "--agent")) agent = fromRaw<Agent>(Text::lowercased(*word));
    if (!agent) {
        writeAll(stderr, "usage: " + std::string(Brand::hookBinaryName) +
                             " --agent claude|codex|cursor|gemini|windsurf|cline\n");
        return 0;
    }

    return readAndAnswer(*agent, args);
}
