#!/usr/bin/python3
"""Uses Velkaro's menu the way a user who works with the keyboard and a screen reader does.

Run by scripts/check-accessibility.sh PROGRAM check-menu.py, which provides the X server and the
session bus. Keys are pressed with xdotool; what is read, and the text typed into the fields, go
through the AT-SPI accessibility bus. Checks that Shift+F10 and the Menu key open the menu and
that a screen reader hears each option's name and whether it is on; that with "精确到采样" on a
saved cut is byte for byte what velkaro-trim --sample-accurate writes; that the option is still on
after a restart; that with both silence options and "保留原文件的修改时间" on a saved cut and a
folder batch are what velkaro-trim --head silence --tail silence --keep-time writes, with their
songs' modification times; that the window keeps its size; that "试听剪辑" plays the kept
stretch, the position label moving through its first seconds; and that the fades chosen in the
submenu "淡入淡出" and "音量统一到 -18 LUFS" read with their state, give a cut byte for byte what
velkaro-trim --fade-in --fade-out --normalize writes, and are still on after a restart. Exits
non-zero on the first check that fails.
"""

import filecmp
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import pyatspi

HERE = Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("check_accessibility", HERE / "check-accessibility.py")
a11y = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(a11y)
check, wait_for, pump, walk = a11y.check, a11y.wait_for, a11y.pump, a11y.walk
CheckFailed = a11y.CheckFailed

FIXTURE = HERE.parent / "tests" / "fixtures" / "silence_edges.mp3"
OUTPUT_FOLDER = "剪辑后的文件"
# What a screen reader hears of the menu, in order: role, name, whether it is checked. Options
# are check boxes and the silence kept a set of radio buttons, so that an option that is off
# reads as one.
MENU = [
    ("check box", "精确到采样"),
    ("check box", "剪掉开头的静音"),
    ("check box", "剪掉结尾的静音"),
    ("menu item", "保留的静音"),
    ("menu item", "淡入淡出"),
    ("check box", "音量统一到 -18 LUFS"),
    ("check box", "保留原文件的修改时间"),
    ("separator", ""),
    ("menu item", "试听剪辑"),
]
KEEP = ["0 秒", "0.1 秒", "0.25 秒", "0.5 秒", "1 秒"]
# The fades' submenu: the fade-in choices, a line, the fade-out choices; "" is the line.
FADES = (["不淡入"] + [f"淡入 {s} 秒" for s in range(1, 6)] + [""]
         + ["不淡出"] + [f"淡出 {s} 秒" for s in range(1, 6)])
# The choice each of the submenus' groups starts with.
DEFAULT_CHOICES = {"0.25 秒", "不淡入", "不淡出"}
# The items a user reaches with Down from the first, separators skipped.
REACHABLE = [name for role, name in MENU if role != "separator"]
# Each submenu's items, as reached with Down from its first.
SUBMENUS = {"保留的静音": KEEP, "淡入淡出": [name for name in FADES if name]}

focused = []


def on_focus(event):
    if event.detail1:
        focused.append(event.source)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
    pump(0.3)


class Program:
    """The program on one song, with the settings kept under `config`."""

    def __init__(self, program, song, config):
        env = dict(os.environ, XDG_CONFIG_HOME=str(config))
        self.process = a11y.program_process = subprocess.Popen([str(program), str(song)], env=env)
        self.app = wait_for("the program on the accessibility bus",
                            lambda: a11y.find_application(self.process.pid), 30)
        self.window = wait_for(
            "the window \"Velkaro\"",
            lambda: next((w for w in self.app if w is not None and w.name == "Velkaro"), None), 10)
        wait_for("the song's playing time",
                 lambda: any(a.name.startswith("歌曲总时间:") and a.name != "歌曲总时间:0秒"
                             for _, a in walk(self.window)), 10)
        # No window manager gives the window the keyboard; the user's click would.
        subprocess.run(["xdotool", "search", "--name", "^Velkaro$", "windowfocus", "--sync"],
                       check=True, stdout=subprocess.DEVNULL)
        pump(0.3)

    def control(self, role, name):
        return next(a for _, a in walk(self.window) if a.getRoleName() == role and a.name == name)

    def type_seconds(self, head, tail):
        for name, value in (("开头减去(秒)", head), ("结尾减去(秒)", tail)):
            field = self.control("text", name)
            if field.getState().contains(pyatspi.STATE_ENABLED):
                field.queryEditableText().setTextContents(value)

    def focus(self, role, name):
        self.control(role, name).queryComponent().grabFocus()
        pump(0.2)

    def open_menu(self, keys):
        """Opens the menu with `keys` and gives what a screen reader reads of it."""
        focused.clear()
        key(keys)
        key("Down")
        item = wait_for("an item of the menu to have the focus",
                        lambda: next((f for f in focused if f.name == REACHABLE[0]), None), 10)
        menu = item.parent
        items = [(c.getRoleName(), c.name, c.getState().contains(pyatspi.STATE_CHECKED))
                 for c in menu]
        submenus = {}
        for opener in SUBMENUS:
            item = next(c for c in menu if c.name == opener)
            submenus[opener] = [
                (c.getRoleName(), c.name, c.getState().contains(pyatspi.STATE_CHECKED))
                for _, c in walk(item) if c.getRoleName() != "popup menu"]
        return items, submenus

    def checked(self, keys="shift+F10"):
        """The names of the items that are on, read from the menu opened with `keys`."""
        items, submenus = self.open_menu(keys)
        key("Escape")
        return {name for _, name, on in items + sum(submenus.values(), []) if on}

    def choose(self, name, choice=None):
        """Chooses an item with the keyboard: Shift+F10, Down to it, Return; for a submenu, Right
        into it and Down to `choice`."""
        key("shift+F10")
        key(*["Down"] * (REACHABLE.index(name) + 1))
        if choice is not None:
            key("Right", *["Down"] * SUBMENUS[name].index(choice))
        key("Return")
        pump(0.3)

    def message(self, timeout=30):
        """The text of the message box that comes up, which is then closed with Return."""
        def box():
            for window in self.app:
                if window is None or window.name == "Velkaro":
                    continue
                texts = [a.name for _, a in walk(window) if a.getRoleName() == "label" and a.name]
                if texts:
                    return texts
            return None
        texts = wait_for("a message box", box, timeout)
        key("Return")
        wait_for("the message box to close", lambda: box() is None, 10)
        return texts

    def save_cut(self, target):
        """"剪辑此文件" pressed from the keyboard, the name typed into the save dialog."""
        self.focus("push button", "剪辑此文件")
        key("space")
        wait_for("the save dialog",
                 lambda: any(w is not None and w.name != "Velkaro" for w in self.app), 10)
        pump(0.5)
        subprocess.run(["xdotool", "type", "--delay", "20", str(target)], check=True)
        pump(0.2)
        key("Return")
        return self.message()

    def quit(self):
        key("Escape")
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def trim(velkaro_trim, *args):
    run = subprocess.run([str(velkaro_trim), *map(str, args)], capture_output=True, text=True)
    check(run.returncode == 0, f"velkaro-trim {' '.join(map(str, args))} wrote its songs"
          + (f" ({run.stderr.strip()})" if run.returncode else ""))


def same_bytes(a, b, what):
    check(a.is_file() and b.is_file() and filecmp.cmp(a, b, shallow=False),
          f"{what}: {a.name} is byte for byte {b}")


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} PROGRAM", file=sys.stderr)
        return 2
    program = Path(sys.argv[1]).resolve()
    velkaro_trim = program.parent.parent / "cli" / "velkaro-trim"
    for needed in (program, velkaro_trim):
        if not os.access(needed, os.X_OK):
            print(f"FAIL: no program at {needed}; build it first", file=sys.stderr)
            return 1
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    with tempfile.TemporaryDirectory(prefix="velkaro-menu-") as temp:
        temp = Path(temp)
        try:
            run_checks(program, velkaro_trim, temp)
        except CheckFailed as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
        finally:
            process = a11y.program_process
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                process.wait(10)
    print("menu: all checks passed")
    return 0


def run_checks(program, velkaro_trim, temp):
    config = temp / "config"
    window_songs, line_songs = temp / "窗口", temp / "命令行"
    for folder in (window_songs, line_songs):
        folder.mkdir()
        for name in ("甲.mp3", "乙.mp3"):
            shutil.copyfile(FIXTURE, folder / name)
            # An old time, so that a kept one shows.
            os.utime(folder / name, ns=(1_500_000_000_123_456_789, 1_500_000_000_123_456_789))
    song = window_songs / "甲.mp3"

    # --- First run: the menu read, "精确到采样" chosen, a cut saved ---
    velkaro = Program(program, song, config)
    extents = velkaro.window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check((extents.width, extents.height) == (380, 235),
          f"the window is 380×235 with the menu ({extents.width}×{extents.height})")
    for keys in ("shift+F10", "Menu"):
        items, submenus = velkaro.open_menu(keys)
        key("Escape")
        check([(role, name) for role, name, _ in items] == MENU,
              f"{keys} opens the menu, read as {items}")
        check(not any(on for _, _, on in items), "every option starts off")
        check(submenus["保留的静音"] == [("radio button", text, text == "0.25 秒") for text in KEEP],
              f"保留的静音 holds its choices as radio buttons, 0.25 秒 on: {submenus['保留的静音']}")
        check(submenus["淡入淡出"]
              == [("radio button", text, text in DEFAULT_CHOICES) if text else ("separator", "", False)
                  for text in FADES],
              f"淡入淡出 holds two groups of radio buttons, no fade on: {submenus['淡入淡出']}")
    # In a field: the field's own edit items first, then the same items below a line.
    velkaro.focus("text", "开头减去(秒)")
    focused.clear()
    key("shift+F10", "Down")
    item = wait_for("an item of the field's menu to have the focus",
                    lambda: next((f for f in focused if f.getRoleName() != "text"), None), 10)
    names = [c.name for c in item.parent]
    key("Escape")
    check(len(names) > len(MENU) + 1 and names[-len(MENU) - 1:] == [""] + [n for _, n in MENU]
          and item.name not in REACHABLE,
          f"Shift+F10 in a field opens its edit items, then the menu's: {names}")
    check(velkaro.control("text", "开头减去(秒)").getState().contains(pyatspi.STATE_FOCUSED),
          "the field has the focus again once its menu is closed")
    velkaro.focus("push button", "播放")

    velkaro.choose("精确到采样")
    check(velkaro.checked() == {"精确到采样"} | DEFAULT_CHOICES, "精确到采样 reads as on once chosen")
    velkaro.type_seconds("0.3", "0.45")
    shown = velkaro.save_cut(temp / "window-sample.mp3")
    check(shown == ["保存成功!"], f"the save says {shown}")
    trim(velkaro_trim, "--sample-accurate", "--head", "0.3", "--tail", "0.45", song,
         "-o", temp / "line-sample.mp3")
    same_bytes(temp / "window-sample.mp3", temp / "line-sample.mp3", "精确到采样")
    velkaro.quit()

    # --- Second run: the option kept; both silences and the time chosen ---
    velkaro = Program(program, song, config)
    check(velkaro.checked("Menu") == {"精确到采样"} | DEFAULT_CHOICES,
          "精确到采样 is still on after a restart")
    for name in ("精确到采样", "剪掉开头的静音", "剪掉结尾的静音", "保留原文件的修改时间"):
        velkaro.choose(name)
    check(velkaro.checked() == {"剪掉开头的静音", "剪掉结尾的静音", "保留原文件的修改时间"} | DEFAULT_CHOICES,
          "both silences and the time are on, 精确到采样 off again")
    for field in ("开头减去(秒)", "结尾减去(秒)"):
        check(not velkaro.control("text", field).getState().contains(pyatspi.STATE_ENABLED),
              f"{field} rests while its end is cut at its silence")
    shown = velkaro.save_cut(temp / "window-silence.mp3")
    check(shown == ["保存成功!\n剪去的静音：开头 0.350 秒，结尾 0.550 秒"],
          f"the save names the silence cut: {shown}")
    a11y.press(velkaro.control("push button", "！！！剪辑此文件夹下的所有文件！！！"))
    wait_for("the batch's outputs",
             lambda: all((window_songs / OUTPUT_FOLDER / n).is_file() for n in ("甲.mp3", "乙.mp3")),
             30)
    pump(0.5)
    velkaro.quit()
    silence = ("--head", "silence", "--tail", "silence", "--keep-time")
    trim(velkaro_trim, *silence, line_songs / "甲.mp3", "-o", temp / "line-silence.mp3")
    trim(velkaro_trim, *silence, line_songs)
    same_bytes(temp / "window-silence.mp3", temp / "line-silence.mp3", "both silences")
    for name in ("甲.mp3", "乙.mp3"):
        same_bytes(window_songs / OUTPUT_FOLDER / name, line_songs / OUTPUT_FOLDER / name,
                   "the batch with both silences")
    for output, source in ((temp / "window-silence.mp3", song),
                           (window_songs / OUTPUT_FOLDER / "乙.mp3", window_songs / "乙.mp3")):
        check(output.stat().st_mtime_ns == source.stat().st_mtime_ns,
              f"{output.name} has its song's modification time")

    # --- Third run, options at their defaults: "试听剪辑" on a long song ---
    long_song = temp / "长歌.mp3"
    a11y.make_song(long_song, 60.0)
    velkaro = Program(program, long_song, temp / "fresh-config")
    velkaro.type_seconds("20", "10")
    position = velkaro.control("label", "当前:")
    readings = []

    def moved():
        if not readings or readings[-1] != position.name:
            readings.append(position.name)
        return position.name >= "当前:00:21"

    velkaro.choose("试听剪辑")
    wait_for("the position label to move past 当前:00:21", moved, 15)
    velkaro.focus("push button", "停止")
    key("space")
    # The kept stretch is 20 s to 50 s: its first 3 s play, then its last 3 s. A tick that comes
    # late may skip a second, but never reads a time outside the two.
    played = readings[1:]
    check(played and played[0] <= "当前:00:22"
          and all("当前:00:20" <= r <= "当前:00:23" or "当前:00:47" <= r <= "当前:00:50"
                  for r in played),
          f"试听剪辑 plays from the kept stretch's start: the label read {readings}")
    velkaro.quit()

    # --- Fourth and fifth runs: fades chosen in their submenu and the loudness, kept ---
    fade_config = temp / "fade-config"
    velkaro = Program(program, long_song, fade_config)
    velkaro.choose("淡入淡出", "淡入 2 秒")
    velkaro.choose("淡入淡出", "淡出 3 秒")
    velkaro.choose("音量统一到 -18 LUFS")
    chosen = {"0.25 秒", "淡入 2 秒", "淡出 3 秒", "音量统一到 -18 LUFS"}
    check(velkaro.checked() == chosen, "淡入 2 秒, 淡出 3 秒 and the loudness read as on once chosen")
    velkaro.type_seconds("20", "10")
    shown = velkaro.save_cut(temp / "window-fades.mp3")
    check(shown == ["保存成功!"], f"the save says {shown}")
    velkaro.quit()
    trim(velkaro_trim, "--fade-in", "2", "--fade-out", "3", "--normalize", "--head", "20",
         "--tail", "10", long_song, "-o", temp / "line-fades.mp3")
    same_bytes(temp / "window-fades.mp3", temp / "line-fades.mp3", "the fades and the loudness")
    velkaro = Program(program, long_song, fade_config)
    check(velkaro.checked("Menu") == chosen, "the fades and the loudness are still on after a restart")
    velkaro.quit()


if __name__ == "__main__":
    sys.exit(main())
