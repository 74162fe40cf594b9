#!/usr/bin/env python3
"""Writes the benchmark messages whose paths must exist on the machine that runs them.

make_messages.py WORK: creates WORK/home/project (the call's folder) and a folder 400
levels deep below WORK/home, and writes into WORK/messages:
- bash-redirections.json: a command line of 100,000 bytes that is 6,000 commands, each
  writing one distinct new file of the project folder;
- bash-rm-deep.json: a "cd" into the deep folder, then one rm command of 19,000 targets;
- bash-and-rules.json: a command line of 100,000 bytes, `echo stepN > outN.txt` joined by
  "&&" (as many as fit), for the user rules of WORK/rules-support/settings.json (one of each
  kind), and the same line as a script, bash-and-rules.sh, for `bash -n` to read;
- bash-cd-chain.json: 10,000 `cd dNNNNN && ` before an rm (100 KB);
- bash-cd-doubled.json: a variable doubled sixteen times, then `cd $x; ` 10,000 times, then
  an rm (70 KB);
- bash-glob-one.json and bash-glob-ten.json: `cat */*0`, once and ten times on one line, in
  WORK/home/globs, a folder of 10,000 subfolders.
The commands are only ever handed to the hook as data.
"""
import json
import os
import string
import sys

work = sys.argv[1]
home = os.path.join(work, "home")
project = os.path.join(home, "project")
os.makedirs(project, exist_ok=True)
os.makedirs(os.path.join(work, "messages"), exist_ok=True)

deep = os.path.join(home, "deep", *(["d"] * 400))
os.makedirs(deep, exist_ok=True)


def write(name, command, cwd=project):
    message = {"session_id": "bench-session", "cwd": cwd, "permission_mode": "default",
               "hook_event_name": "PreToolUse", "tool_name": "Bash",
               "tool_input": {"command": command}}
    with open(os.path.join(work, "messages", name + ".json"), "w") as out:
        json.dump(message, out)


# 6,000 commands; the first ones carry a longer text so that the line is exactly 100,000 bytes.
commands = [f"echo>out{i:x}.txt" for i in range(6000)]
spare = 100_000 - (sum(map(len, commands)) + len(commands) - 1)
for i in range(len(commands)):
    if spare <= 0:
        break
    extra = min(spare, 40)
    commands[i] = commands[i].replace("echo>", "echo " + "x" * (extra - 1) + ">")
    spare -= extra
redirections = ";".join(commands)
assert len(redirections.encode()) == 100_000, len(redirections)
write("bash-redirections", redirections)

digits = string.digits + string.ascii_lowercase
targets = ["x" + digits[i // 1296] + digits[i // 36 % 36] + digits[i % 36] for i in range(19_000)]
removal = "cd " + deep + " && rm " + " ".join(targets)
assert len(removal.encode()) <= 100_000, len(removal)
write("bash-rm-deep", removal)

# One command after another up to the longest line checked, then padded to exactly that.
commands = []
length = -4
while True:
    command = f"echo step{len(commands)} > out{len(commands)}.txt"
    if length + 4 + len(command) > 100_000:
        break
    commands.append(command)
    length += 4 + len(command)
spare = 100_000 - length
for i in range(len(commands)):
    if spare <= 0:
        break
    extra = min(spare, 20)
    commands[i] = commands[i].replace("echo ", "echo " + "x" * (extra - 1) + " ", 1)
    spare -= extra
chain = " && ".join(commands)
assert len(chain.encode()) == 100_000, len(chain)
write("bash-and-rules", chain)
with open(os.path.join(work, "messages", "bash-and-rules.sh"), "w") as out:
    out.write(chain + "\n")
rules_support = os.path.join(work, "rules-support")
os.makedirs(rules_support, exist_ok=True)
rule = {"action": "block", "severity": "high", "agents": [], "enabled": True}
with open(os.path.join(rules_support, "settings.json"), "w") as out:
    json.dump({"mode": "enforce", "customRules": [
        dict(rule, id="pattern", name="Production hosts", kind="commandPattern", pattern="prod.internal"),
        dict(rule, id="secrets", name="Secret files", kind="pathGlob", pattern="**/*.secret"),
        dict(rule, id="curl-bash", name="Piped installers", kind="regex", pattern=r"(?i)curl\s+.*\|\s*bash")]}, out)

write("bash-cd-chain", "".join(f"cd d{i:05d} && " for i in range(10_000)) + "rm -rf y")
write("bash-cd-doubled", "x=a; " + "x=$x$x; " * 16 + "cd $x; " * 10_000 + "rm -rf y")

globs = os.path.join(home, "globs")
for i in range(10_000):
    os.makedirs(os.path.join(globs, f"s{i:05d}"), exist_ok=True)
write("bash-glob-one", "cat */*0", globs)
write("bash-glob-ten", "cat" + " */*0" * 10, globs)
