#!/usr/bin/env python3
"""Cuts songs made by lame with velkaro-trim and asks readers that share no code with Velkaro
what they make of the output: mpg123 decodes it (the samples it gives are the truth) and reports
the length it expects from the headers, mutagen reads the length a tagger would show, and
neither may stumble over junk, a bad header or a header frame whose counts are off.

Usage: readers_test.py VELKARO_TRIM [WORK_DIR]. Exits 77 (skipped) without lame, mpg123 or
python3-mutagen."""

import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

SKIP = 77
# Readers round, and mutagen counts whole frames where a decoder trims the encoder's delay.
TOLERANCE_MS = 60
SECONDS = 24
DECODER_DELAY = 529
# mpg123's notes on a stream it had to repair or guess at; a clean file gives none.
TROUBLE = re.compile(r"junk|illegal|xing|resync|skipped|warning|error|rewind|big_values|"
                     r"part2_3|invalid|damaged|bad", re.IGNORECASE)

# Head and tail seconds, and a level change in dB (None: none).
CUTS = [(5, 5, None), (0, 8, None), (8, 0, None), (0.3, 0.3, None), (0, 0, ["--gain", "-6"]),
        (2, 3, ["--gain", "+3"]), (1, 1, ["--normalize", "--fade-in", "2", "--fade-out", "1.5"])]


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


try:
    import mutagen.id3
    import mutagen.mp3
except ImportError:
    skip("python3-mutagen is not installed (scripts/setup-debian.sh test installs it)")
for tool in ("lame", "mpg123"):
    if shutil.which(tool) is None:
        skip(f"{tool} is not installed (scripts/setup-debian.sh test installs it)")


def write_source(path, rate=44100):
    """Stereo 16-bit PCM whose loudness and brightness change every second, so that a VBR
    encoder spreads its frames over many bitrates."""
    rng = random.Random(7)
    frames = bytearray()
    level = 0.0
    for i in range(SECONDS * rate):
        second = i // rate
        tone = math.sin(2 * math.pi * (220 + 110 * (second % 7)) * i / rate)
        if i % rate == 0:
            level = rng.choice([0.0, 0.05, 0.3, 0.8])
        noise = rng.uniform(-1, 1) * level
        left = int(9000 * tone + 9000 * noise)
        right = int(9000 * tone - 6000 * noise)
        frames += struct.pack("<hh", left, right)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def write_png(path):
    """An 8x8 grey picture: cover art whose bytes sit in the ID3v2 tag."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes([16 * x, 255 - 16 * x, 128]) * 8 for x in range(8))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def kinds(png):
    tags = ["--tt", "Title", "--ta", "Artist", "--ti", png, "--tv", f"TLEN={SECONDS * 1000}",
            "--add-id3v2"]
    return {
        "cbr-info": ["-b", "128"],
        "vbr-xing": ["-V", "4"],
        "vbr-tags": ["-V", "2"] + tags,
        "cbr-tags": ["-b", "160"] + tags,
        "mono-vbr": ["-m", "m", "-V", "5"],
        "mpeg2-vbr": ["--resample", "22.05", "-V", "5"],
        "vbr-48k": ["--resample", "48", "-V", "3"],
        "cbr-32k": ["--resample", "32", "-b", "96"],
        "mpeg25-vbr": ["--resample", "8", "-V", "6"],
    }


def decode(path):
    """mpg123's decode: the samples it gives in ms, the length its headers promised in ms, and
    the notes it printed on the way."""
    wav = path + ".wav"
    run = subprocess.run(["mpg123", "-v", "-w", wav, path], capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError(f"mpg123 failed on {path}: {run.stderr}")
    with wave.open(wav, "rb") as decoded:
        decoded_ms = decoded.getnframes() * 1000 / decoded.getframerate()
    os.remove(wav)
    lines = run.stderr.replace("\r", "\n").splitlines()
    status = [l for l in lines if l.startswith("> ")]
    promised_ms = None
    if status:
        times = re.search(r"(\d+):(\d+\.\d+)\+(\d+):(\d+\.\d+)", status[0])
        if times:
            a, b, c, d = times.groups()
            promised_ms = (int(a) * 60 + float(b) + int(c) * 60 + float(d)) * 1000
    # Writing a WAV keeps some of the decoder's complaints to itself; a test run prints them.
    test = subprocess.run(["mpg123", "-t", path], capture_output=True, text=True)
    lines += test.stderr.replace("\r", "\n").splitlines()
    name = os.path.basename(path)
    notes = [l for l in lines if not l.startswith("> ") and name not in l and TROUBLE.search(l)]
    return decoded_ms, promised_ms, notes


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    trim = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="velkaro-readers-")
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "source.wav")
    png = os.path.join(work, "cover.png")
    write_source(source)
    write_png(png)

    failures = []
    for kind, flags in kinds(png).items():
        song = os.path.join(work, f"{kind}.mp3")
        subprocess.run(["lame", "--quiet"] + flags + [source, song], check=True)
        for number, (head, tail, level) in enumerate(CUTS):
            level = level or []
            out = os.path.join(work, f"{kind}_{number}.mp3")
            what = " ".join([kind, "--head", str(head), "--tail", str(tail)] + level)
            run = subprocess.run([trim, "--head", str(head), "--tail", str(tail)] + level
                                 + [song, "-o", out], capture_output=True, text=True)
            if run.returncode != 0:
                failures.append(f"{what}: velkaro-trim failed: {run.stderr.strip()}")
                continue
            decoded_ms, promised_ms, notes = decode(out)
            info = mutagen.mp3.MP3(out).info
            tagger_ms = info.length * 1000
            # Where the output carries no LAME tag to name the decoder's delay, mpg123 drops
            # those first 529 samples all the same, while other decoders (and mutagen's count)
            # keep them. At 8 kHz that is 66 ms.
            whole_ms = decoded_ms
            if not info.encoder_info.startswith("LAME"):
                whole_ms += DECODER_DELAY * 1000 / info.sample_rate
            line = (f"{what}: decoded {decoded_ms:.0f} ms, mpg123 "
                    f"{'?' if promised_ms is None else f'{promised_ms:.0f}'} ms, "
                    f"mutagen {tagger_ms:.0f} ms")
            problems = []
            if promised_ms is None or abs(promised_ms - decoded_ms) > TOLERANCE_MS:
                problems.append("mpg123's length is off")
            if abs(tagger_ms - whole_ms) > TOLERANCE_MS:
                problems.append("mutagen's length is off")
            if notes:
                problems.append("mpg123 says: " + " | ".join(notes))
            if "tags" in kind:
                try:
                    tlen = mutagen.id3.ID3(out).get("TLEN")
                except mutagen.id3.ID3NoHeaderError:
                    tlen = None
                if tlen is None:
                    problems.append("the length frame is gone")
                else:
                    line += f", TLEN {tlen.text[0]}"
                    if abs(int(tlen.text[0]) - whole_ms) > TOLERANCE_MS:
                        problems.append("TLEN is off")
            print(line + ("" if not problems else "  <-- " + "; ".join(problems)))
            if problems:
                failures.append(f"{what}: " + "; ".join(problems))
    if failures:
        print(f"\n{len(failures)} of {len(kinds(png)) * len(CUTS)} cuts read wrong:")
        for failure in failures:
            print("  " + failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
