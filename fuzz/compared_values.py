#!/usr/bin/env python3
"""Writes a target's dictionary: its hand-written entries, then the constants
its parsers compare their input with, as the fuzz build compiles them.

Each parser source is compiled again with its own command from the build's
compile_commands.json, to LLVM IR instead of an object. Every comparison with a
constant there is a call to __sanitizer_cov_trace_const_cmpN (N the operand's
bytes) and every switch a table of its case values; their constants become
entries:

- a 1-byte constant as that byte (a marker, a count flag, a character);
- a wider one, in "bytes" mode, as its little-endian bytes in the fewest of 2,
  4 or 8 that hold it (a file's field is often narrower than the comparison it
  is promoted to), and in "text" mode as its decimal digits, which is how a
  terminal writes a number.

Zero and negative wide constants are left out: mutations find those anyway.

Usage: compared_values.py COMPILE_COMMANDS OUT.dict bytes|text [--hand FILE] SOURCE...
"""
import argparse
import json
import re
import shlex
import subprocess
import sys

CONST_CMP = re.compile(r"__sanitizer_cov_trace_const_cmp([1248])\(i\d+ (-?\d+),")
# @__sancov_gen_cov_switch_values = ... [N x i64] [i64 cases, i64 bits, i64 case...]
SWITCH = re.compile(r"\[\d+ x i64\] \[i64 \d+, i64 (\d+)((?:, i64 -?\d+)*)\]")


def ir_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = args.index("-o")
    del args[out:out + 2]
    args += ["-S", "-emit-llvm", "-o", "-"]
    return subprocess.run(args, cwd=entry["directory"], check=True, capture_output=True, text=True).stdout


def constants(ir):
    """(bytes of the comparison, value) for every traced comparison with a constant."""
    found = {(int(width), int(value)) for width, value in CONST_CMP.findall(ir)}
    for line in ir.splitlines():
        if line.startswith("@__sancov_gen_cov_switch_values"):
            for bits, cases in SWITCH.findall(line):
                found |= {(int(bits) // 8, int(v)) for v in re.findall(r"-?\d+", cases)}
    return found


def entries(width, value, mode):
    if width == 1:
        return [bytes([value & 0xFF])]
    if value <= 0:
        return []
    if mode == "text":
        return [str(value).encode()]
    for size in (2, 4, 8):
        if value < 1 << (8 * size):
            return [value.to_bytes(size, "little")]
    return []


def quoted(entry):
    return '"' + "".join(chr(b) if 0x20 <= b < 0x7F and b not in b'"\\' else f"\\x{b:02X}" for b in entry) + '"'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("compile_commands")
    parser.add_argument("out")
    parser.add_argument("mode", choices=("bytes", "text"))
    parser.add_argument("--hand")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()

    with open(args.compile_commands) as f:
        commands = json.load(f)
    lines = []
    if args.hand:
        with open(args.hand) as f:
            lines = f.read().splitlines()
    found = set()
    for source in args.sources:
        matching = [e for e in commands if e["file"].endswith("/" + source)]
        if not matching:
            sys.exit(f"compared_values.py: {source} is not in {args.compile_commands}")
        values = constants(ir_of(matching[0]))
        # A parser whose IR shows no traced comparison was built without them, or
        # the compiler writes them differently now: either way the dictionary
        # would silently lose what it is for.
        if not values:
            sys.exit(f"compared_values.py: no traced comparison with a constant in {source}")
        found |= values
    lines += ["", f"# Compared with the input in {', '.join(args.sources)} ({args.mode}), found by fuzz/compared_values.py."]
    seen = set()
    for width, value in sorted(found):
        for entry in entries(width, value, args.mode):
            if entry not in seen:
                seen.add(entry)
                lines.append(quoted(entry))
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"fuzz: {args.out}: {len(seen)} compared values", file=sys.stderr)


if __name__ == "__main__":
    main()
