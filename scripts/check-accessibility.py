#!/usr/bin/python3
"""Reads Velkaro's window the way a screen reader does, through the AT-SPI accessibility bus.

Run by scripts/check-accessibility.sh, which provides the X server and the session bus. Starts
the program with a generated song, prints the accessible tree, presses "播放" and the batch
button through their accessible actions, and checks that every label and button is named by
the text it shows at that moment and that each change of that text reaches the bus as a name
change. Exits non-zero on the first check that fails.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pyatspi
from gi.repository import GLib

SONG_SECONDS = 185.5
SONGS = ("第一首.mp3", "第二首 & 副歌.mp3")
OUTPUT_FOLDER = "剪辑后的文件"
BATCH_CAPTION = "！！！剪辑此文件夹下的所有文件！！！"
BATCH_DONE_CAPTION = "！！！剪辑此文件夹下的所有文件夹！！！"

# What each control is read as once the first song is loaded: (role, name, description).
# Labels and buttons are named by their text; only the fields and the captionless group box
# carry names of their own.
EXPECTED_TREE = [
    ("panel", "歌曲", ""),
    ("push button", "选择歌曲", ""),
    ("text", "歌曲路径", ""),
    ("panel", "请选择待剪切时间", ""),
    ("label", "当前:", ""),
    ("label", "开头减去", ""),
    ("label", "秒", ""),
    ("label", "结尾减去", ""),
    ("label", "秒", ""),
    ("label", "歌曲总时间:03:05", ""),
    ("text", "开头减去(秒)", ""),
    ("text", "结尾减去(秒)", ""),
    ("push button", "播放", ""),
    ("push button", "暂停", ""),
    ("push button", "停止", ""),
    ("push button", "无(试听头尾)", "此按钮不可用，点击没有作用"),
    ("push button", "剪辑此文件", ""),
    ("push button", BATCH_CAPTION, ""),
]


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)
    print(f"ok: {message}")


def pump(seconds):
    """Lets bus events arrive for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


# The program under test; a wait ends early when it has gone.
program_process = None


def wait_for(what, predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        if program_process is not None and program_process.poll() is not None:
            raise CheckFailed(f"the program ended with code {program_process.returncode} "
                              f"while waiting for {what}")
        pump(0.1)
    raise CheckFailed(f"timed out after {timeout} s waiting for {what}")


def print_tree(root, title):
    print(title)
    for depth, a in walk(root):
        description = f"  description={a.description!r}" if a.description else ""
        print(f"  {'  ' * depth}{a.getRoleName()}: {a.name!r}{description}")


def make_song(path, seconds):
    """A silent MP3 of exactly `seconds`, made with lame from raw 16 kHz mono samples. At
    48 kbit/s a frame is large enough for lame's header with the encoder delay and padding, so
    the playing time is the samples' and not a whole number of frames."""
    rate = 16000
    raw = path.with_suffix(".raw")
    raw.write_bytes(bytes(2 * round(seconds * rate)))
    subprocess.run(
        ["lame", "-r", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m",
         "-s", "16", "--resample", "16", "-b", "48", "--quiet", str(raw), str(path)],
        check=True, stderr=subprocess.DEVNULL)
    raw.unlink()


def walk(accessible, depth=0, out=None):
    """Every accessible below `accessible` in tree order, with its depth."""
    if out is None:
        out = []
    for child in accessible:
        if child is None:
            continue
        out.append((depth, child))
        walk(child, depth + 1, out)
    return out


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def field_text(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names, f"\"{button.name}\" offers the press action (it has {names})")
    action.doAction(names.index("Press"))


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} PROGRAM", file=sys.stderr)
        return 2
    program = Path(sys.argv[1]).resolve()
    if not os.access(program, os.X_OK):
        print(f"FAIL: no program at {program}; build it first", file=sys.stderr)
        return 1
    if shutil.which("lame") is None:
        print("FAIL: lame is missing (scripts/setup-debian.sh test installs it)", file=sys.stderr)
        return 1

    # Name changes are pushed by the program only for events a client has asked for, so the
    # listener is in place before the program starts. An event names the object whose name
    # changed, not the new name: a screen reader asks for that when it hears of the change.
    name_events = []

    def on_name_change(event):
        name_events.append(event.source)

    pyatspi.Registry.registerEventListener(on_name_change, "object:property-change:accessible-name")

    with tempfile.TemporaryDirectory(prefix="velkaro-a11y-") as temp:
        temp = Path(temp)
        folder = temp / "声音"
        folder.mkdir()
        for name in SONGS:
            make_song(folder / name, SONG_SECONDS)
        song = folder / SONGS[0]

        global program_process
        child = program_process = subprocess.Popen([str(program), str(song)])
        try:
            return run_checks(child.pid, song, folder, name_events)
        except CheckFailed as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            app = find_application(child.pid) if child.poll() is None else None
            if app is not None:
                print_tree(app, "what the program showed then:")
            return 1
        finally:
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


def run_checks(pid, song, folder, name_events):
    app = wait_for("the program on the accessibility bus", lambda: find_application(pid), 30)
    window = wait_for("the window \"Velkaro\"",
                      lambda: next((w for w in app if w is not None and w.name == "Velkaro"), None),
                      10)
    # The song given on the command line is loaded once the window is up.
    wait_for("the total time of the song",
             lambda: any(a.name == "歌曲总时间:03:05" for _, a in walk(window)), 10)

    print_tree(window, "accessible tree:")
    tree = walk(window)

    check([(a.getRoleName(), a.name, a.description) for _, a in tree] == EXPECTED_TREE,
          "every control reads as the text it shows, or as its own name where it shows none")
    path_field = next(a for _, a in tree if a.name == "歌曲路径")
    check(field_text(path_field) == str(song), "the path field holds the song given at start")

    def control(role, name):
        return next(a for _, a in walk(window) if a.getRoleName() == role and a.name == name)

    position = control("label", "当前:")
    length = control("label", "歌曲总时间:03:05")
    batch = control("push button", BATCH_CAPTION)
    check(length.name == "歌曲总时间:03:05", f"the total time reads {length.name!r} for a "
          f"{SONG_SECONDS} s song")

    # Playing: the position label follows the song once a second. A tick that comes a little
    # late can step from 00:02 straight to 00:04; then the song is played once more from the
    # start.
    for attempt in range(1, 4):
        changes = []
        announced_before = name_events.count(position)
        press(control("push button", "播放"))

        def position_reached():
            name = position.name
            if name != (changes[-1] if changes else None):
                changes.append(name)
            return name >= "当前:00:03"

        wait_for("the position label to reach 当前:00:03", position_reached, 15)
        pump(0.3)
        press(control("push button", "停止"))
        if changes[-1] == "当前:00:03":
            break
        print(f"the position label stepped over 当前:00:03 ({changes}); playing again")
    check(changes[-1] == "当前:00:03", f"the position label read {changes[-1]!r} while playing")
    # Every text the label showed after the first was a change a screen reader was told of.
    announced = name_events.count(position) - announced_before
    check(announced == len(changes) - 1,
          f"each new position was announced once: {changes[1:]}, {announced} name changes")

    # The folder batch: the button shows each song's name, then its final caption.
    press(batch)
    wait_for("the batch button's final caption", lambda: batch.name == BATCH_DONE_CAPTION, 60)
    check(batch.name == BATCH_DONE_CAPTION, f"after the run the batch button reads {batch.name!r}")
    pump(0.5)
    # While the run goes on the program answers no one, so what the bus can show is that each
    # caption change was announced: one per song, then the final caption.
    announced = name_events.count(batch)
    check(announced == len(SONGS) + 1,
          f"the batch button announced {announced} name changes for {len(SONGS)} songs and the end")
    for name in SONGS:
        check((folder / OUTPUT_FOLDER / name).is_file(), f"{OUTPUT_FOLDER}/{name} was written")
    print("accessibility: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
