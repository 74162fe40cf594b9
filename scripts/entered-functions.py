# Run by gdb for scripts/hot-functions.sh: runs the program once with the arguments and the
# standard input given in the environment, and writes the symbol names of the functions it
# entered, one per line. Unlike a profile taken under valgrind, this sees the string
# functions the C library picks for the machine's own processor.
#   ENTERED_ARGS="--agent claude" ENTERED_INPUT=message.json ENTERED_OUT=names.txt \
#     gdb -q -batch -x scripts/entered-functions.py --args PROGRAM
import os
import shlex
import subprocess

import gdb

program = gdb.current_progspace().filename
starts = {}
listing = subprocess.run(["nm", "--defined-only", "-S", program], capture_output=True, text=True, check=True)
for line in listing.stdout.splitlines():
    fields = line.split()
    if len(fields) == 4 and fields[2] in "TtWw" and int(fields[1], 16) > 0:
        starts.setdefault(int(fields[0], 16), fields[3])

entered = set()


class Entry(gdb.Breakpoint):
    # Records the entry and lets the program go on. The breakpoint stays on: gdb does not
    # allow one to be changed from within its own stop handling.
    def stop(self):
        entered.add(self.address)
        return False


gdb.execute("set pagination off")
for address in starts:
    point = Entry("*" + hex(address), internal=True)
    point.address = address
gdb.execute("run " + os.environ["ENTERED_ARGS"] + " < " + shlex.quote(os.environ["ENTERED_INPUT"]) + " > /dev/null 2> /dev/null")
with open(os.environ["ENTERED_OUT"], "w") as out:
    for address in sorted(entered):
        out.write(starts[address] + "\n")
