#!/usr/bin/python3
"""The usage lines of `frg9600 --help`, the README's synopsis and the man page's SYNOPSIS say
the same ways of running the program: each a line, their words alike but for the man page's
lower-case placeholders. Arguments: the program, then the checkout's root."""
import re
import subprocess
import sys

program, root = sys.argv[1], sys.argv[2]
# Both texts end with this line, which --help leaves to its option list.
HELP_AND_VERSION = "frg9600 --help | --version"


def help_synopsis():
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    lines = []
    for line in text.splitlines():
        if line.startswith("Usage: ") or line.startswith("  or:  "):
            lines.append(line[7:].strip())
        elif line.startswith(" " * 30) and lines:
            lines[-1] += " " + line.strip()
        else:
            break
    return lines


def readme_synopsis():
    text = open(f"{root}/README.md", encoding="utf-8").read()
    block = re.search(r"<!-- synopsis -->\n```\n(.*?)```\n", text, re.S)
    if not block:
        sys.exit("README.md: no ``` block after <!-- synopsis -->")
    lines = []
    for line in block.group(1).splitlines():
        if line.startswith(" ") and lines:
            lines[-1] += " " + line.strip()
        else:
            lines.append(line.strip())
    return lines


def man_words(line):
    """The words of one roff line of a synopsis: .B/.I take theirs with spaces, .BR .RB .RI
    .IR and their like alternate fonts without a space."""
    macro, _, rest = line.partition(" ")
    args = re.findall(r'"[^"]*"|\S+', rest)
    args = [a.strip('"') for a in args]
    if macro in (".B", ".I"):
        words = " ".join(args)
    elif re.fullmatch(r"\.[BIR]{2}", macro):
        words = "".join(args)
    else:
        words = line
    return words.replace("\\-", "-").replace("\\fI", "").replace("\\fP", "").replace("\\fB", "")


def man_synopsis():
    text = open(f"{root}/man/frg9600.1", encoding="utf-8").read()
    section = re.search(r"^\.SH SYNOPSIS\n(.*?)^\.SH ", text, re.S | re.M)
    lines, words = [], []
    for line in section.group(1).splitlines():
        if line == ".br":
            lines.append(" ".join(words))
            words = []
        else:
            words.append(man_words(line))
    lines.append(" ".join(words))
    return lines


def same(name, lines, expected):
    if lines and lines[-1] == HELP_AND_VERSION:
        lines = lines[:-1]
    else:
        print(f"{name}: the last line is not '{HELP_AND_VERSION}'")
        return False
    if [l.lower() for l in lines] == [e.lower() for e in expected]:
        return True
    print(f"{name} does not say what --help says:")
    for i in range(max(len(lines), len(expected))):
        got = lines[i] if i < len(lines) else "(none)"
        want = expected[i] if i < len(expected) else "(none)"
        if got.lower() != want.lower():
            print(f"  line {i + 1}: {got}\n  --help:  {want}")
    return False


expected = help_synopsis()
if len(expected) < 2:
    sys.exit(f"--help gave no usage lines: {expected}")
ok = same("README.md's synopsis", readme_synopsis(), expected)
ok = same("frg9600(1)'s SYNOPSIS", man_synopsis(), expected) and ok
print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
sys.exit(0 if ok else 1)
