#pragma once
// The checks chosen by a shell command's program name. The walker runs them through its
// program step (ShellSteps.h), which picks one check per name; the checks about data
// leaving the machine and secrets being read live in ExfilRules.cpp.

#include <string>
#include <vector>

namespace brask {
struct ShellCommand;
}

namespace brask::RuleEngine {

struct CommandStep;

// The files a curl command sends, as written: the values of its data, form and upload
// options that name a file ("-" for piped data).
std::vector<std::string> curlUploadedFiles(const ShellCommand& command);

void remoteCopyCheck(CommandStep& step);       // scp, rsync, sftp to or from host:path
void curlUploadCheck(CommandStep& step);       // curl -d @file, -F x=@file, -T file
void wgetUploadCheck(CommandStep& step);       // wget --post-file, --body-file
void rawSocketCheck(CommandStep& step);        // nc, socat, telnet to a host
void environmentDumpCheck(CommandStep& step);  // env, printenv, export, set, declare, typeset
void keychainReadCheck(CommandStep& step);     // security find-generic-password …

}  // namespace brask::RuleEngine
