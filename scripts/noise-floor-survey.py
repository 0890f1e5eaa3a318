#!/usr/bin/python3
"""How well `velkaro-trim --head silence --tail silence --keep-silence 0` removes a noise floor.

Each song is made here, its edges known to the sample: 2.5 s of a floor (white, pink, brown or
mains hum, -70 to -45 dBFS RMS), 20 s of music with the floor still under it, 3 s of floor. The
music either starts at full level within 0.5 ms and stops as sharply ("abrupt"), or starts like
speech ("soft": an 80 ms attack of a synthetic vowel, bursts with gaps under 150 ms, then a chord)
and ends with a 100 ms decay. lame -V2 encodes it, velkaro-trim cuts it, mpg123 decodes the song and
the cut, and the cut is located in the song's decode by matching samples. Per end we report the
floor left before/after the music (ms, positive) or how far the cut went into it (ms, negative).

The music's edges: the first and last sample where its envelope (the local RMS it is built with)
exceeds the floor's RMS. The envelope's true first non-zero sample is kept too, for the worst case.

A survey, not a test: it always exits 0. Goal: at most 10 ms of floor at an abrupt edge, 30 ms at a
soft one, and never more than 2 ms into the music.

Usage: scripts/noise-floor-survey.py VELKARO_TRIM [--seeds N] [--work DIR]   (with a python that has numpy)
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

RATE = 44100
HEAD, MUSIC, TAIL = 2.5, 20.0, 3.0  # seconds
COLOURS = ("white", "pink", "brown", "hum")
LEVELS = (-70, -60, -50, -45)
ONSETS = ("abrupt", "soft")
EXTRAS = (("pink>brown", -60, "abrupt"), ("white+click", -60, "abrupt"))
GOAL_MS = {"abrupt": 10, "soft": 30}
CUT_GOAL_MS = 2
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
    swell = 0.75 + 0.25 * np.sin(2 * np.pi * rng.uniform(.2, .5) * t + rng.uniform(0, 2 * np.pi))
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
    if onset == "soft":  # spoken-like: vowel bursts with gaps shorter than 150 ms
        for burst in range(rng.integers(4, 7)):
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
    if colour == "pink>brown":  # pink under the head, brown under the tail, crossfaded under the music
        fade = np.clip((np.arange(n) - start) / length, 0, 1)[:, None]
        x = (1 - fade) * floor(rng, "pink", n, level) + fade * floor(rng, "brown", n, level)
    else:
        x = floor(rng, colour.split("+")[0], n, level)
    if colour.endswith("+click"):  # one sample, mid-way through the head's floor
        x[round(HEAD / 2 * RATE)] = db(-6)
    tune, envelope = music(rng, onset, length)
    x[start:start + length] += tune[:, None]
    heard = start + np.flatnonzero(envelope > db(level))
    return x, dict(start=heard[0], end=heard[-1], true_start=start + np.flatnonzero(envelope)[0])


def decode(path):
    out = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.int32).reshape(-1, 2)


def locate(source, cut, window=16384):
    """The offset of cut in source: least squared difference over the cut's first samples (by FFT
    correlation), then checked over the whole cut to within 2 LSB. None where it does not match."""
    s, w = source.sum(1).astype(float), cut[:window].sum(1).astype(float)
    if not len(w) or len(cut) > len(source):
        return None
    size = 1 << (len(s) + len(w)).bit_length()
    corr = np.fft.irfft(np.fft.rfft(s, size) * np.conj(np.fft.rfft(w, size)), size)[:len(s) - len(w) + 1]
    energy = np.concatenate([[0], np.cumsum(s ** 2)])
    k = int(np.argmin(energy[len(w):] - energy[:-len(w)] - 2 * corr))
    ok = k + len(cut) <= len(source) and np.abs(source[k:k + len(cut)] - cut).max() <= 2
    return k if ok else None


def measure(job):
    trim, work, colour, level, onset, seed, row = job
    x, edges = song(colour, level, onset, seed, row)
    base = os.path.join(work, f"{colour}{level}{onset}{seed}")
    result = dict(row=(colour, level, onset), seed=seed, failed=None)
    try:
        with wave.open(base + ".wav", "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(np.clip(np.round(x * 32767), -32768, 32767).astype("<i2").tobytes())
        subprocess.run(["lame", "--quiet", "-V2", base + ".wav", base + ".mp3"], check=True)
        run = subprocess.run([trim, "--head", "silence", "--tail", "silence", "--keep-silence", "0",
                              "--json", base + ".mp3", "-o", base + " cut.mp3"], capture_output=True, text=True)
        line = run.stdout.splitlines()[0] if run.stdout else ""
        try:
            report = json.loads(line)
        except ValueError:
            report = {}
        if run.returncode != 0 or report.get("result") != "written":
            print(f"{colour} {level} {onset} seed {seed}: exit {run.returncode}: {line} {run.stderr.strip()}",
                  file=sys.stderr)
            result["failed"] = f"refused ({report.get('result', 'exit %d' % run.returncode)})"
            return result
        source, cut = decode(base + ".mp3"), decode(base + " cut.mp3")
        first = locate(source, cut)
        if first is None:
            print(f"{colour} {level} {onset} seed {seed}: the cut is not found in the song; {line}", file=sys.stderr)
            result["failed"] = "cut not found"
            return result
        ms = 1000 / RATE
        result.update(head=(edges["start"] - first) * ms, tail=(first + len(cut) - 1 - edges["end"]) * ms,
                      head_true=(edges["true_start"] - first) * ms, decoded=len(source) == len(x),
                      json_agrees=report.get("firstSample") == first,
                      thresholds=(report["headSilence"]["thresholdDb"], report["tailSilence"]["thresholdDb"]))
        return result
    finally:
        for suffix in (".wav", ".mp3", " cut.mp3"):
            if os.path.exists(base + suffix):
                os.remove(base + suffix)


def describe(r):
    colour, level, onset = r["row"]
    return (f"{colour} {level} dBFS {onset} seed {r['seed']}: head {r['head']:+.2f} ms "
            f"(from the envelope's true start {r['head_true']:+.2f} ms), tail {r['tail']:+.2f} ms, "
            f"thresholds {r['thresholds'][0]} / {r['thresholds'][1]} dBFS")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trim")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--work", help="folder for the temporary songs (default: the system's)")
    args = parser.parse_args()
    for tool in ("lame", "mpg123"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed")
    if args.work:
        os.makedirs(args.work, exist_ok=True)
    work = tempfile.mkdtemp(prefix="noise-floor-", dir=args.work)
    rows = [(c, l, o) for c in COLOURS for l in LEVELS for o in ONSETS] + list(EXTRAS)
    jobs = [(os.path.abspath(args.trim), work, *row, seed, i)
            for i, row in enumerate(rows) for seed in range(args.seeds)]
    began = time.monotonic()
    results = []
    try:
        with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
            for done in pool.map(measure, jobs):
                results.append(done)
                if len(results) % 40 == 0:
                    print(f"{len(results)} of {len(jobs)} songs", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'floor':12} {'dBFS':>4} {'onset':6} {'head left':>9} {'tail left':>9} {'deepest cut':>11} "
          f"{'left>goal h/t':>13} {'cut>2ms':>7} {'refused':>7}  goal")
    within = 0
    for row in rows:
        mine = [r for r in results if r["row"] == row]
        good = [r for r in mine if not r["failed"]]
        goal = GOAL_MS[row[2]]
        head = max((r["head"] for r in good), default=float("nan"))
        tail = max((r["tail"] for r in good), default=float("nan"))
        cut = max([0.0] + [-min(r["head"], r["tail"]) for r in good])
        over_head = sum(r["head"] > goal for r in good)
        over_tail = sum(r["tail"] > goal for r in good)
        cuts = sum(min(r["head"], r["tail"]) < -CUT_GOAL_MS for r in good)
        ok = len(good) == len(mine) and not (over_head or over_tail or cuts)
        within += ok
        print(f"{row[0]:12} {row[1]:4} {row[2]:6} {head:+9.1f} {tail:+9.1f} {cut:11.1f} "
              f"{f'{over_head}/{over_tail}':>13} {cuts:7} {len(mine) - len(good):7}  {'ok' if ok else 'MISSED'}")

    good = [r for r in results if not r["failed"]]
    if good:
        left = max(good, key=lambda r: max(r["head"], r["tail"]) - GOAL_MS[r["row"][2]])
        print("most floor left, beyond its goal: " + describe(left))
        deepest = min(good, key=lambda r: min(r["head"], r["tail"]))
        print("deepest into the music: " + describe(deepest))
    for r in results:
        if r["failed"]:
            print(f"not measured: {' '.join(map(str, r['row']))} seed {r['seed']}: {r['failed']}")
    if any(not r["decoded"] for r in good):
        print("note: some songs did not decode to their own length; are mpg123's gapless defaults off?")
    if any(not r["json_agrees"] for r in good):
        print("note: for some songs the report's firstSample is not where the cut was found")
    print(f"{len(results)} songs ({args.seeds} seeds a row) in {time.monotonic() - began:.0f} s")
    print(f"rows within goal: {within} of {len(rows)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
