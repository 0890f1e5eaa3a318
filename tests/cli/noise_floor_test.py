#!/usr/bin/env python3
"""velkaro-trim --head silence --tail silence on songs with a floor of noise or hum under them.

Each song is made here, its edges known to the sample: a floor (white, pink or brown noise, or
mains hum with harmonics; -70 to -45 dBFS RMS) under the whole song, music between 1.5 s of it at
the head and 1.5 s at the tail, each floor drawn from its own seed. The music either starts at full
level within 0.5 ms and stops as sharply ("abrupt"), or starts like speech ("soft": an 80 ms attack
of a synthetic vowel, a second burst after a short gap, then a chord) and ends with a 100 ms decay.
Then a floor that changes colour from the head to the tail, floors with one loud sample (a
click) in the middle of the head's floor, and a quiet intro 6 dB over its floor. lame -V2 encodes each song; velkaro-trim --dry-run --json
says which samples it would keep, and the floor and threshold it found at each end.

The music's edges are where its envelope (the local RMS it is built with) rises above the floor's
RMS and where it falls below it for good. At each end at most 10 ms of floor may be kept before an
abrupt edge and 30 ms before a soft one, and the cut may lie at most 2 ms into the music. The worst
case of each row is printed.

Usage: noise_floor_test.py VELKARO_TRIM WORK_FOLDER [SEEDS]   (20 seeds a row unless given)
Exits 77 (skipped) where lame or numpy is missing.
"""
import concurrent.futures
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

RATE = 44100
HEAD, MUSIC, TAIL = 1.5, 1.5, 1.5  # seconds
COLOURS = ("white", "pink", "brown", "hum")
LEVELS = (-70, -60, -50, -45)
ONSETS = ("abrupt", "soft")
EXTRAS = (("pink>brown", -60, "abrupt"), ("brown>white", -50, "soft"), ("white+click", -60, "abrupt"),
          ("pink+click", -50, "soft"), ("brown+click", -60, "abrupt"), ("hum+click", -70, "abrupt"))
LEFT_MS = {"abrupt": 10, "soft": 30}
INTO_MS = 2
VOWELS = ((730, 1090, 2440), (530, 1840, 2480), (270, 2290, 3010), (570, 840, 2410), (300, 870, 2240))


def db(level):
    return 10 ** (level / 20)


def rising(n):
    """A raised-cosine rise over n samples: its first sample is above 0, its last is 1."""
    return (1 - np.cos(np.pi * np.arange(1, n + 1) / n)) / 2


def shaped(rng, n, gain):
    """Two channels of white noise, filtered in the frequency domain by gain(f in Hz)."""
    f = np.fft.rfftfreq(n, 1 / RATE)
    spectrum = np.fft.rfft(rng.standard_normal((n, 2)), axis=0) * gain(np.maximum(f, 1e-9))[:, None]
    spectrum[0] = 0
    return np.fft.irfft(spectrum, n, axis=0)


def floor(rng, colour, n, level):
    """n stereo samples of the floor, at `level` dBFS RMS."""
    if colour == "white":
        x = rng.standard_normal((n, 2))
    elif colour == "pink":  # power 1/f
        x = shaped(rng, n, lambda f: 1 / np.sqrt(np.maximum(f, 1)))
    elif colour == "brown":  # integrated white noise (1/f^2), first-order high-pass at 2 Hz against drift
        x = shaped(rng, n, lambda f: 1 / np.sqrt(f ** 2 + 2.0 ** 2))
    else:  # mains hum, the same in both channels, and white noise 20 dB below it
        t = np.arange(n) / RATE
        hum = sum(a * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
                  for f, a in ((50, 1), (150, .4), (250, .2)))
        x = hum[:, None] / np.sqrt(np.mean(hum ** 2)) + db(-20) * rng.standard_normal((n, 2))
    return x * db(level) / np.sqrt(np.mean(x ** 2))


def chord(rng, n):
    """A chord of unit RMS and its slow swell."""
    t = np.arange(n) / RATE
    root = rng.uniform(180, 260)
    tone = sum(a * np.sin(2 * np.pi * root * r * t + rng.uniform(0, 2 * np.pi))
               for r, a in ((1, 1), (1.26, .8), (1.5, .7), (2, .5), (3, .2)))
    swell = 0.75 + 0.25 * np.sin(2 * np.pi * rng.uniform(.5, 1) * t + rng.uniform(0, 2 * np.pi))
    return tone / np.sqrt(np.mean(tone ** 2)), swell


def vowel(rng, n):
    """A synthetic vowel of unit RMS: harmonics of a 120-200 Hz voice with vibrato, through 3 formants."""
    t = np.arange(n) / RATE
    f0 = rng.uniform(120, 200)
    phase = 2 * np.pi * np.cumsum(f0 * (1 + 0.03 * np.sin(2 * np.pi * 5 * t))) / RATE
    formants = VOWELS[rng.integers(len(VOWELS))]
    x = np.zeros(n)
    for k in range(1, int(4000 / f0)):
        gain = sum(1 / (1 + ((k * f0 - F) / 60) ** 2) for F in formants) + 0.02
        x += gain * np.sin(k * phase + rng.uniform(0, 2 * np.pi))
    return x / np.sqrt(np.mean(x ** 2))


def music(rng, onset, n):
    """n samples of mono music and its envelope (its local RMS, as built)."""
    carrier, envelope = np.zeros(n), np.zeros(n)
    at = 0
    if onset == "soft":  # spoken-like: two vowel bursts with a gap shorter than 150 ms
        for burst in range(2):
            length, decay = int(rng.uniform(.15, .4) * RATE), int(.03 * RATE)
            attack = int((.08 if burst == 0 else .025) * RATE)
            shape = np.ones(length)
            shape[:attack] = rising(attack)
            shape[-decay:] = rising(decay)[::-1]
            carrier[at:at + length] = vowel(rng, length)
            envelope[at:at + length] = shape * db(rng.uniform(-23, -17))
            at += length + int(rng.uniform(.04, .12) * RATE)
    tone, swell = chord(rng, n - at)
    shape = db(-20) * swell
    edge = int((.0005 if onset == "abrupt" else .02) * RATE)
    shape[:edge] *= rising(edge)
    if onset == "abrupt":
        shape[-edge:] *= rising(edge)[::-1]
    else:  # down 60 dB over 100 ms, then nothing
        decay = int(.1 * RATE)
        shape[-decay:] *= np.exp(-6.9 * np.arange(1, decay + 1) / decay)
    carrier[at:], envelope[at:] = tone, shape
    return carrier * envelope, envelope


def song(colour, level, onset, seed, row):
    """The stereo samples, and the music's edges as sample indices."""
    rng = np.random.default_rng((seed, row))
    n, start, length = round((HEAD + MUSIC + TAIL) * RATE), round(HEAD * RATE), round(MUSIC * RATE)
    if ">" in colour:  # one colour under the head, the other under the tail, crossfaded under the music
        first, last = colour.split(">")
        fade = np.clip((np.arange(n) - start) / length, 0, 1)[:, None]
        x = (1 - fade) * floor(rng, first, n, level) + fade * floor(rng, last, n, level)
    else:
        x = floor(rng, colour.split("+")[0], n, level)
    if colour.endswith("+click"):  # one sample, mid-way through the head's floor
        x[round(HEAD / 2 * RATE)] = db(-6)
    tune, envelope = music(rng, onset, length)
    x[start:start + length] += tune[:, None]
    heard = start + np.flatnonzero(envelope > db(level))
    return x, heard[0], heard[-1]


def encode(x, base):
    with wave.open(base + ".wav", "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(np.clip(np.round(x * 32767), -32768, 32767).astype("<i2").tobytes())
    subprocess.run(["lame", "--quiet", "-V2", base + ".wav", base + ".mp3"], check=True)
    os.remove(base + ".wav")


def trim_ends(trim, song_path, *options):
    """velkaro-trim's dry run of both ends cut at the silence: its exit code and output."""
    return subprocess.run([trim, "--head", "silence", "--tail", "silence", "--keep-silence", "0", "--dry-run",
                           *options, song_path, "-o", song_path + " cut.mp3"], capture_output=True, text=True)


def measure(job):
    """(row, seed, floor left at the head and the tail in ms, negative where the cut is into the
    music, or None; the report, or a reason)."""
    trim, work, colour, level, onset, seed, row = job
    x, start, end = song(colour, level, onset, seed, row)
    base = os.path.join(work, f"{row}-{seed}")
    try:
        encode(x, base)
        run = trim_ends(trim, base + ".mp3", "--json")
        try:
            report = json.loads(run.stdout.splitlines()[0])
        except (ValueError, IndexError):
            report = {}
        if run.returncode != 0 or report.get("result") != "would-write":
            return row, seed, None, f"exit {run.returncode}: {run.stdout.strip()} {run.stderr.strip()}"
        ms = 1000 / RATE
        return row, seed, ((start - report["firstSample"]) * ms, (report["lastSample"] - end) * ms), report
    finally:
        if os.path.exists(base + ".mp3"):
            os.remove(base + ".mp3")


def floor_reported(colour, level, report):
    """Why the report's levels of an end are wrong for this floor, or None."""
    for end in ("headSilence", "tailSilence"):
        levels = report[end]
        floor_db, threshold = levels["floorDb"], levels["thresholdDb"]
        if floor_db is None:
            return f"{end}: no floor found"
        if threshold <= floor_db:
            return f"{end}: threshold {threshold} not above the floor {floor_db}"
        if levels["measuredAboveHz"] == 0 and abs(floor_db - level) > 3:
            return f"{end}: floor {floor_db} dBFS for one of {level} dBFS"
        if colour in ("brown", "hum") and levels["measuredAboveHz"] == 0:
            return f"{end}: a floor of {colour} measured over the whole band"
    return None


def main():
    trim, work = sys.argv[1], sys.argv[2]
    seeds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    if not shutil.which("lame"):
        print("lame is not installed", file=sys.stderr)
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rows = [(c, l, o) for c in COLOURS for l in LEVELS for o in ONSETS] + list(EXTRAS)
    jobs = [(os.path.abspath(trim), work, *row, seed, i) for i, row in enumerate(rows) for seed in range(seeds)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=os.cpu_count()) as pool:
        results = list(pool.map(measure, jobs))

    failures = 0
    print(f"{'floor':12} {'dBFS':>4} {'onset':6} {'most floor left':>15} {'deepest cut':>11}  (ms, head/tail, "
          f"of {seeds} seeds)")
    for i, (colour, level, onset) in enumerate(rows):
        mine = [r for r in results if r[0] == i]
        for _, seed, _, reason in (r for r in mine if r[2] is None):
            print(f"FAIL: {colour} {level} {onset} seed {seed}: not cut: {reason}", file=sys.stderr)
            failures += 1
        cuts = [r for r in mine if r[2] is not None]
        for _, seed, (head, tail), report in cuts:
            if max(head, tail) > LEFT_MS[onset] or min(head, tail) < -INTO_MS:
                print(f"FAIL: {colour} {level} {onset} seed {seed}: head {head:+.2f} ms, tail {tail:+.2f} ms; "
                      f"{report.get('headSilence')} {report.get('tailSilence')}", file=sys.stderr)
                failures += 1
            wrong = floor_reported(colour, level, report)
            if wrong:
                print(f"FAIL: {colour} {level} {onset} seed {seed}: {wrong}", file=sys.stderr)
                failures += 1
        if cuts:
            left = [max(r[2][k] for r in cuts) for k in (0, 1)]
            into = [max(0.0, -min(r[2][k] for r in cuts)) for k in (0, 1)]
            print(f"{colour:12} {level:4} {onset:6} {left[0]:7.1f} /{left[1]:5.1f} {into[0]:5.1f} /{into[1]:4.1f}")
    # What a user reads, and the threshold a user sets.
    x, _, _ = song("brown", -50, "abrupt", 0, 0)
    encode(x, os.path.join(work, "brown"))
    text = trim_ends(trim, os.path.join(work, "brown.mp3")).stdout
    if "开头剪去静音" not in text or "200 Hz 以上：底噪 -" not in text:
        print(f"FAIL: the text report: {text}", file=sys.stderr)
        failures += 1
    run = trim_ends(trim, os.path.join(work, "brown.mp3"), "--json", "--silence-below", "-30")
    report = json.loads(run.stdout)
    for end in ("headSilence", "tailSilence"):
        if report[end]["thresholdDb"] != -30 or report[end]["floorDb"] is not None:
            print(f"FAIL: --silence-below -30: {report}", file=sys.stderr)
            failures += 1
    # A quiet intro, 6 dB over the floor for a second before the music, is sound, kept whole.
    rng = np.random.default_rng(99)
    x = floor(rng, "pink", round(4.5 * RATE), -60)
    intro, _ = chord(rng, RATE)
    x[RATE:2 * RATE] += db(-54) * intro[:, None]
    x[2 * RATE:3 * RATE] += db(-20) * chord(rng, RATE)[0][:, None]
    encode(x, os.path.join(work, "intro"))
    report = json.loads(trim_ends(trim, os.path.join(work, "intro.mp3"), "--json").stdout)
    left = (RATE - report["firstSample"]) * 1000 / RATE
    if not 0 <= left <= LEFT_MS["soft"]:
        print(f"FAIL: a quiet intro over a floor: {left:+.2f} ms of floor left; {report}", file=sys.stderr)
        failures += 1
    print(f"{len(results)} songs, {failures} outside the goal")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
