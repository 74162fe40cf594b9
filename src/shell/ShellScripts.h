#pragma once
// The text a command hands to a shell to run: the script of "sh -c" after any options, the
// text given to eval, and what echo or printf print (for a shell they are piped into, and for
// a command substitution of them).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ShellCommand.h"

namespace brask::ShellLexer {

// The scripts a command hands to a shell as text: the script of "sh -c" (after any options)
// and the text given to eval.
std::vector<std::string> scriptsOf(const ShellCommand& command);
// The same for a command whose name (ShellCommand::name) the caller has at hand.
std::vector<std::string> scriptsOf(const ShellCommand& command, std::string_view name);

// Shells that run a script given with -c, a here-string or their standard input.
bool isShellName(std::string_view name);

// A program that copies what it reads on standard input to its output unchanged (cat
// without files, tee): text piped through it stays the text it was.
bool passesInputThrough(const ShellCommand& command);

// A file name that stands for standard input ("/dev/stdin", "/dev/fd/0", ...).
bool isStandardInputFile(std::string_view file);

// A program that runs as shell code what it reads on standard input, beside the shells:
// «source /dev/stdin», «. /dev/stdin», «eval "$(cat)"».
bool runsStandardInput(const ShellCommand& command, std::string_view name);

// The place whose input a command reads: its own after a pipe, or that of the compound
// command it heads as a stage; nothing at the head of a pipeline.
std::optional<PipeStage> inputStage(const ShellCommand& command);

// What reaches `reader` on its standard input when the line tells it: what the echo or
// printf before it prints, also through filters that copy their input (cat, tee) and into a
// compound command that is the stage («echo … | (cd x && sh)»). `printerAt` (a PipeStage)
// gives the echo, printf or copying filter at that place, or null; `hereString` (such a
// filter with hereStrings) the text of the one it reads instead of its input, if it can be
// told; `printed` (echo or printf) the text it prints, if it can be told.
template <class PrinterAt, class HereString, class Printed>
std::optional<std::string> pipedInput(const ShellCommand& reader, PrinterAt printerAt, HereString hereString,
                                      Printed printed) {
    std::optional<PipeStage> at = inputStage(reader);
    // Each step goes back one stage or out of one compound command; the bound is for safety.
    for (int step = 0; at && step < 64; ++step) {
        const ShellCommand* before = printerAt(PipeStage{at->pipeline, at->position - 1});
        if (!before || !before->redirOut.empty()) return std::nullopt;
        if (!passesInputThrough(*before)) return printed(*before);
        if (!before->hereStrings.empty()) return hereString(*before);
        at = inputStage(*before);
    }
    return std::nullopt;
}

// What echo or printf with these arguments prints, without the trailing line feeds a
// command substitution drops; nothing for another program or a format it cannot tell.
std::optional<std::string> printedText(std::string_view name, const std::vector<std::string>& args);

}  // namespace brask::ShellLexer
