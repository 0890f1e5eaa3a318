#!/usr/bin/env python3
"""The man pages as `man` shows them: each option's Chinese text and its English translation on
lines of their own, never run together on one line, and every option the program's --help lists
described on its page.

Usage: man_pages_test.py PROGRAM PAGE [PROGRAM PAGE ...]
Exits 77 (skipped) where `man` is not installed.
"""
import os
import re
import shutil
import subprocess
import sys

CHINESE = re.compile(r"[\u3400-\u9fff]")
# Two English words in a row: what an English translation has and a Chinese text does not.
ENGLISH = re.compile(r"[A-Za-z]{2,}[ ,;]+[A-Za-z]{2,}")
# "  -h, --help     ..." in --help: the option names before the text.
HELP_OPTION = re.compile(r"^  (-[-\w]+(?:, -[-\w]+)*)")

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def render(page):
    # Wide enough that only a line break the page asks for breaks a line.
    environment = dict(os.environ, MANWIDTH="250", LC_ALL="C.UTF-8")
    environment.pop("MANPAGER", None)
    environment.pop("PAGER", None)
    return subprocess.run(["man", "-l", page], env=environment, capture_output=True, text=True,
                          check=True).stdout


def sections(text):
    """The rendered page as {SECTION NAME: [lines]}."""
    result, name = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace():
            name = line.strip()
            result[name] = []
        elif name:
            result[name].append(line.strip())
    return result


def entries(lines):
    """The paragraphs of a section, as lists of their lines."""
    paragraphs, current = [], []
    for line in lines:
        if line:
            current.append(line)
        elif current:
            paragraphs.append(current)
            current = []
    if current:
        paragraphs.append(current)
    return paragraphs


def has_chinese(entry):
    return any(CHINESE.search(line) for line in entry)


def has_english_line(entry):
    return any(ENGLISH.search(line) and not CHINESE.search(line) for line in entry)


def check_two_languages(page, shown):
    for name in ("OPTIONS", "EXIT STATUS", "ARGUMENTS"):
        paragraphs = entries(shown.get(name, []))
        while paragraphs:
            entry = paragraphs.pop(0)
            # A paragraph in Chinese may have its English in a paragraph of its own.
            if (has_chinese(entry) and not has_english_line(entry) and paragraphs
                    and has_english_line(paragraphs[0]) and not has_chinese(paragraphs[0])):
                entry += paragraphs.pop(0)
            where = f"{os.path.basename(page)}, {name}: {entry[0]!r}"
            for line in entry:
                if CHINESE.search(line) and ENGLISH.search(line):
                    fail(f"{where}: Chinese and English run together in {line!r}")
            if not has_chinese(entry):
                fail(f"{where}: no Chinese text")
            if not has_english_line(entry):
                fail(f"{where}: no English line")


def check_options_described(program, page, shown):
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    help_text = subprocess.run([program, "--help"], env=environment, capture_output=True,
                               text=True, check=True).stdout
    described = "\n".join(shown.get("OPTIONS", []))
    for line in help_text.splitlines():
        match = HELP_OPTION.match(line)
        if not match:
            continue
        for option in match.group(1).split(", "):
            if not re.search(r"(^|[\s,])" + re.escape(option) + r"\b", described):
                fail(f"{os.path.basename(page)} does not describe {option} of {program} --help")


def main(arguments):
    if not shutil.which("man"):
        print("man is not installed", file=sys.stderr)
        return 77
    if len(arguments) < 2 or len(arguments) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    for program, page in zip(arguments[0::2], arguments[1::2]):
        shown = sections(render(page))
        if "OPTIONS" not in shown:
            fail(f"{page} has no OPTIONS section")
        check_two_languages(page, shown)
        check_options_described(program, page, shown)
    if failures:
        return 1
    print("man pages: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
