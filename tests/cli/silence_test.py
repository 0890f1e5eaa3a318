#!/usr/bin/env python3
"""velkaro-trim --head silence --tail silence on songs whose edges are known to the sample.

Each song is made here: its samples in numpy, encoded by lame. The cut must land no more than
2 ms into the audio at either end and leave no more than 10 ms of silence there, and mpg123 must
decode it to the source's own samples over that stretch. Then the report, and bad input.

Usage: silence_test.py VELKARO_TRIM WORK_FOLDER
Exits 77 (skipped) where lame, mpg123 or numpy is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import wave

try:
    import numpy as np
except ImportError:
    print("numpy is not installed", file=sys.stderr)
    sys.exit(77)

TRIM, WORK = sys.argv[1], sys.argv[2]
for tool in ("lame", "mpg123"):
    if not shutil.which(tool):
        print(f"{tool} is not installed", file=sys.stderr)
        sys.exit(77)
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)

failures = []
random = np.random.default_rng(7)


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def music(seconds, rate, channels, level_db=-14):
    """A chord with a slow swell and a little noise: never silent, never steady."""
    t = np.arange(round(seconds * rate)) / rate
    signal = sum(a * np.sin(2 * np.pi * f * t + random.uniform(0, 6.28))
                 for f, a in ((220, 1), (277.2, .7), (329.6, .6), (440, .5), (1318, .2)))
    signal = signal * (0.6 + 0.4 * np.sin(2 * np.pi * 0.7 * t)) + 0.05 * random.standard_normal(len(t))
    signal *= 10 ** (level_db / 20) / np.sqrt(np.mean(signal ** 2))
    return np.stack([signal * (1 - 0.2 * c) for c in range(channels)], axis=1)


def noise(seconds, rate, channels, rms_db):
    return random.standard_normal((round(seconds * rate), channels)) * 10 ** (rms_db / 20)


def tone(seconds, rate, channels, rms_db):
    t = np.arange(round(seconds * rate)) / rate
    return np.stack([np.sqrt(2) * 10 ** (rms_db / 20) * np.sin(2 * np.pi * 523.25 * t)] * channels, axis=1)


def silence(seconds, rate, channels):
    return np.zeros((round(seconds * rate), channels))


def encode(name, samples, rate, lame=()):
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    path = os.path.join(WORK, name)
    with wave.open(path + ".wav", "wb") as out:
        out.setnchannels(samples.shape[1])
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(pcm.tobytes())
    subprocess.run(["lame", "--quiet", *lame, path + ".wav", path + ".mp3"], check=True)
    os.remove(path + ".wav")
    return path + ".mp3"


def decode(path, channels):
    out = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.int32).reshape(-1, channels)


def trim(*args):
    return subprocess.run([TRIM, *args], capture_output=True, text=True)


def songs():
    """(name, samples, rate, where the audio starts, where it ends)"""
    r = 44100
    yield "clean", np.concatenate([silence(1, r, 2), music(3, r, 2), silence(1.5, r, 2)]), r, 1, 4
    yield ("intro", np.concatenate([silence(2.5, r, 2), tone(2, r, 2, -54), music(2, r, 2),
                                    silence(1, r, 2)]), r, 2.5, 6.5)
    fades = music(8, r, 2)
    ramp = np.linspace(0, 1, 4 * r, endpoint=False)[:, None]
    fades[:4 * r] *= ramp
    fades[-4 * r:] *= ramp[::-1]
    yield "fades", np.concatenate([silence(1, r, 2), fades, silence(1, r, 2)]), r, 1, 9
    for db in (-60, -50):
        floor = noise(6, r, 2, db)
        floor[round(1.5 * r):round(4.5 * r)] += music(3, r, 2)
        yield f"noise{-db}", floor, r, 1.5, 4.5
    yield "tail hiss", np.concatenate([music(3, r, 2), noise(3, r, 2, -55)]), r, 0, 3
    yield "no silence", music(3, r, 2), r, 0, 3
    m = 22050
    yield "mono 22.05 kHz", np.concatenate([silence(1, m, 1), music(3, m, 1), silence(1, m, 1)]), m, 1, 4


# --- The edges and the samples ---
for name, samples, rate, starts, ends in songs():
    channels = samples.shape[1]
    song = encode(name, samples, rate, ("-b", "64") if channels == 1 else ())
    out = os.path.join(WORK, name + " cut.mp3")
    run = trim("--head", "silence", "--tail", "silence", "--keep-silence", "0", "--json", song, "-o", out)
    check(run.returncode == 0, f"{name}: exit {run.returncode}, {run.stderr}")
    if run.returncode != 0:
        continue
    report = json.loads(run.stdout)
    first, last = report["firstSample"], report["lastSample"]
    ms = 1000 / rate
    into_head = (first - round(starts * rate)) * ms  # > 0: cut into the audio; < 0: silence left
    into_tail = (round(ends * rate) - 1 - last) * ms
    print(f"{name:15} head {into_head:+7.2f} ms  tail {into_tail:+7.2f} ms  "
          f"thresholds {report['headSilence']['thresholdDb']} / {report['tailSilence']['thresholdDb']}")
    check(-10 <= into_head <= 2, f"{name}: the head is cut {into_head:+.2f} ms from the audio's start")
    check(-10 <= into_tail <= 2, f"{name}: the tail is cut {into_tail:+.2f} ms from the audio's end")
    source, cut = decode(song, channels), decode(out, channels)
    check(len(cut) == last - first + 1, f"{name}: {len(cut)} samples decoded, {last - first + 1} kept")
    stretch = min(len(cut), last - first + 1)
    differs = np.abs(source[first:first + stretch] - cut[:stretch]).max() if stretch else 0
    check(differs <= 1, f"{name}: the cut's samples differ from the source's by up to {differs}")
    # The report says what was dropped at each end, in ms of the song.
    check(report["headSilence"]["trimmedMs"] == round(first * ms),
          f"{name}: head trimmedMs {report['headSilence']['trimmedMs']} for sample {first}")
    nothing = name in ("tail hiss", "no silence")
    check(report["headSilence"]["nothingToTrim"] == nothing, f"{name}: head nothingToTrim")
    check(report["tailSilence"]["nothingToTrim"] == (name == "no silence"), f"{name}: tail nothingToTrim")

# --- The report, and the silence kept ---
song = os.path.join(WORK, "clean.mp3")
run = trim("--head", "silence", "--tail", "silence", "--dry-run", song, "-o", os.path.join(WORK, "dry.mp3"))
check(run.returncode == 0 and not os.path.exists(os.path.join(WORK, "dry.mp3")), "--dry-run wrote a file")
check("开头剪去静音 750 ms（阈值 -90.0 dBFS）" in run.stdout, f"the text report: {run.stdout}")
check("结尾剪去静音 1250 ms" in run.stdout, f"the text report: {run.stdout}")
run = trim("--head", "silence", os.path.join(WORK, "no silence.mp3"), "-o", os.path.join(WORK, "whole.mp3"))
check("开头没有可剪的静音（阈值 -96.0 dBFS）" in run.stdout, f"nothing to trim: {run.stdout}")
check("结尾" not in run.stdout, f"the tail was not asked for: {run.stdout}")

# A folder: each song reported in JSON, the tail cut by seconds.
folder = os.path.join(WORK, "folder")
os.makedirs(folder)
for name in ("clean", "intro"):
    shutil.copy(os.path.join(WORK, name + ".mp3"), folder)
run = trim("--head", "silence", "--tail", "0.5", "--json", folder)
records = {os.path.basename(r["path"]): r for r in map(json.loads, run.stdout.splitlines())}
check(run.returncode == 0 and set(records) == {"clean.mp3", "intro.mp3"}, f"the folder: {run.stdout}")
for name, record in records.items():
    check(record["result"] == "written" and "tailSilence" not in record, f"{name}: {record}")
    check(os.path.exists(os.path.join(folder, "剪辑后的文件", name)), f"{name} not written")
check(abs(records["intro.mp3"]["headSilence"]["trimmedMs"] - 2250) <= 10, f"intro: {records['intro.mp3']}")

# --- Bad input: a clear result, and no file that plays wrong ---
r = 44100
encode("all silence", silence(2, r, 2), r)
encode("short", np.concatenate([silence(0.1, r, 2), music(0.2, r, 2), silence(0.1, r, 2)]), r)
damaged = os.path.join(WORK, "damaged.mp3")
shutil.copy(os.path.join(WORK, "clean.mp3"), damaged)
with open(damaged, "r+b") as f:
    f.seek(30000)
    f.write(bytes(range(256)) * 8)
for name, code, result in (("all silence", 1, "all-silence"), ("short", 0, "written"),
                           ("damaged", 0, "written")):
    out = os.path.join(WORK, name + " cut.mp3")
    run = trim("--head", "silence", "--tail", "silence", "--json", os.path.join(WORK, name + ".mp3"), "-o", out)
    report = json.loads(run.stdout.splitlines()[0]) if run.stdout else {}
    check(run.returncode == code and report.get("result") == result, f"{name}: exit {run.returncode}, {run.stdout}{run.stderr}")
    check(os.path.exists(out) == (code == 0), f"{name}: an output where none belongs, or none")
    if name == "all silence":
        check("整首歌曲都是静音" in run.stderr, f"all silence: {run.stderr}")
    if name == "short":
        # Less silence at each end than the quarter second kept: the whole song.
        check(report["headSilence"]["nothingToTrim"] and report["tailSilence"]["nothingToTrim"], f"short: {report}")
    if os.path.exists(out):
        played = subprocess.run(["mpg123", "-q", "-s", out], capture_output=True)
        check(played.returncode == 0 and len(played.stdout) > 0, f"{name}: mpg123 does not play the cut")
for below in ("-120.5", "0.1", "x"):
    run = trim("--head", "silence", "--silence-below", below, song, "-o", os.path.join(WORK, "bad.mp3"))
    check(run.returncode == 2 and not os.path.exists(os.path.join(WORK, "bad.mp3")), f"threshold {below}: exit {run.returncode}")

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
