#!/usr/bin/env python3
"""Writes the benchmark messages whose paths must exist on the machine that runs them.

make_messages.py WORK: creates WORK/home/project (the call's folder) and a folder 400
levels deep below WORK/home, and writes into WORK/messages:
- bash-redirections.json: a command line of 100,000 bytes that is 6,000 commands, each
  writing one distinct new file of the project folder;
- bash-rm-deep.json: a "cd" into the deep folder, then one rm command of 19,000 targets.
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


def write(name, command):
    message = {"session_id": "bench-session", "cwd": project, "permission_mode": "default",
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
