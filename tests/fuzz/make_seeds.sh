#!/bin/sh
# Regenerates the seed corpora in corpus/, one folder per fuzz target. Needs python3 and lame.
# The seeds only start the search; scripts/fuzz.sh keeps what the fuzzer finds in build-fuzz/.
set -eu
cd "$(dirname "$0")"
rm -rf corpus
mkdir -p corpus/decimal corpus/number_field corpus/trim_range corpus/clock_text \
  corpus/audio_region corpus/stream_scan corpus/cut_writer
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - <<'PY'
import struct

def write(folder, name, data):
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(f'corpus/{folder}/{name}', 'wb') as f:
        f.write(data)

texts = {
    'zero': '0.000', 'plain': '1.50', 'long': '1.23456789', 'full_width': '１２．５　',
    'exponent': '  -3.5e2', 'd_marker': '1D-3', 'overflow': '1e400', 'underflow': '-1e-400',
    'trailing': '12abc', 'point': '.', 'hex': '0x10', 'many_digits': '1234567890123456789012345678.9',
    'subnormal': '1e-310', 'comma': '1,5',
}
for name, text in texts.items():
    write('decimal', name, text)
    write('number_field', name, text)

def trim(name, file_size, length_ms, start, count, data_size, buffer_size, head, tail):
    header = struct.pack('<iiiiQH', file_size, length_ms, start, count, data_size << 1,
                         buffer_size)
    write('trim_range', name, header + head.encode() + b'\0' + tail.encode())

trim('whole', 2880000, 180000, 0, 2880000, 2880000, 4096, '0', '0')
trim('head_and_tail', 2880000, 180000, 16000, 2832000, 2880000, 100, '1', '2')
trim('all_of_it', 2880000, 180000, 1600000, 0, 2880000, 0, '100', '80')
trim('nothing_open', 50000, 0, 5, -5, 0, 10, '0', '0.001')
trim('small_file', 4000, 1000, 200, 3000, 1 << 40, 65535, '0.05', '0.25')
trim('extremes', 0x7FFFFFFF, 1, -0x80000000, 0x7FFFFFFF, (1 << 63) - 1, 1, '1e-3', '-1e400')

for name, ms in {'zero': 0, 'song': 185500, 'minus_one': -1, 'hundred_minutes': 6000000,
                 'max': 0x7FFFFFFF, 'min': -0x80000000, 'minus_minute': -61000}.items():
    write('clock_text', name, struct.pack('<i', ms))
PY

# A few frames of real MP3s, each well under 4 KB: CBR with and without the Info header, VBR
# with a Xing header, MPEG-2.5 at 8 kHz, and one with ID3v2 and ID3v1 tags.
python3 - "$tmp/tone.raw" <<'PY'
import math, struct, sys
with open(sys.argv[1], 'wb') as f:
    f.write(b''.join(struct.pack('<h', int(6000 * math.sin(i / 5.0))) for i in range(8000)))
PY
raw="-r --bitwidth 16 --signed --little-endian -m m --quiet"
lame $raw -s 16 --resample 16 -b 32 -t "$tmp/tone.raw" "$tmp/cbr.mp3"
# The Info header needs a frame of at least 64 kbit/s at this rate: a quarter second of it.
head -c 8000 "$tmp/tone.raw" >"$tmp/short.raw"
lame $raw -s 16 --resample 16 -b 64 "$tmp/short.raw" "$tmp/cbr_info.mp3"
lame $raw -s 16 --resample 16 -V 9 "$tmp/tone.raw" "$tmp/vbr_xing.mp3"
lame $raw -s 16 --resample 8 -b 8 -t "$tmp/tone.raw" "$tmp/mpeg25.mp3"
lame $raw -s 16 --resample 16 -b 24 -t --add-id3v2 --pad-id3v2-size 64 --tt "Seed" \
  --ta "Velkaro" "$tmp/tone.raw" "$tmp/tagged.mp3"

python3 - "$tmp" ../fixtures <<'PY'
import os, struct, sys
tmp, fixtures = sys.argv[1], sys.argv[2]
songs = {n: open(os.path.join(tmp, n + '.mp3'), 'rb').read()
         for n in ('cbr', 'cbr_info', 'vbr_xing', 'mpeg25', 'tagged')}
for n, b in songs.items():
    assert len(b) < 4096, (n, len(b))

def ape(items):
    footer = b'APETAGEX' + struct.pack('<IIII', 2000, len(items) + 32, 1, 0) + bytes(8)
    return items + footer

def lyrics3v2(body):
    block = b'LYRICSBEGIN' + body
    return block + b'%06d' % len(block) + b'LYRICS200'

item = struct.pack('<II', 4, 0) + b'Title\0Seed'
seeds = dict(songs)
seeds['ape_tagged'] = songs['cbr'][:1500] + ape(item)
seeds['lyrics3'] = songs['cbr'][:1500] + lyrics3v2(b'IND0000210') + b'TAG' + bytes(125)
seeds['tag_beyond_file'] = b'ID3\x03\x00\x00\x00\x00\x7f\x7f' + songs['cbr'][:1000]
seeds['cut_mid_frame'] = songs['cbr'][100:1300]
# Junk a decoder reads past: inside the stream, and ahead of its first frame.
seeds['junk_inside'] = songs['cbr'][:900] + bytes(300) + songs['cbr'][900:]
seeds['junk_ahead'] = b'\x55' * 700 + songs['vbr_xing']
seeds['text'] = 'Not a song at all.\n这不是一首歌。\n'.encode() * 8
seeds['zeros'] = bytes(1024)
seeds['sync_words'] = b'\xff\xfb\x90\x00' * 256
for name, image in seeds.items():
    # Both targets take one byte first: how far the file claims to go beyond the bytes it holds.
    open(f'corpus/audio_region/{name}', 'wb').write(b'\0' + image)
    open(f'corpus/stream_scan/{name}', 'wb').write(b'\0' + image)

# The cut's target takes seven bytes of request first (cut_writer_fuzz.cpp): flags, head and
# tail in milliseconds, the silence kept in hundredths of a second, the threshold in half
# decibels. Each song of the test fixtures and the small songs above with one cut: by bytes,
# to the sample, or at the silence of both ends.
def request(flags, head_ms, tail_ms, keep=25, below=0):
    return struct.pack('<BHHBB', flags, head_ms, tail_ms, keep, below)

requests = {
    'bytes': request(0, 300, 200),
    'sample': request(1, 120, 80),
    'silence': request(2 | 4, 0, 0, keep=5),
    'silence_below_60db': request(2 | 4 | 8 | 16, 0, 0, keep=10, below=120),
}
fixture_kinds = {'cbr_info': 'sample', 'vbr_xing': 'sample', 'silence_edges': 'silence',
                 'silence_only': 'silence', 'vbr_no_xing': 'silence'}
for name in sorted(os.listdir(fixtures)):
    if not name.endswith('.mp3') or name.startswith('not_mp3'):
        continue
    kind = fixture_kinds.get(name[:-4], 'bytes')
    song = open(os.path.join(fixtures, name), 'rb').read()
    open(f'corpus/cut_writer/{name[:-4]}_{kind}', 'wb').write(requests[kind] + song)
for (name, kind) in (('cbr', 'sample'), ('mpeg25', 'bytes'), ('tagged', 'silence_below_60db'),
                     ('vbr_xing', 'sample'), ('junk_inside', 'bytes'), ('junk_ahead', 'sample'),
                     ('lyrics3', 'silence')):
    open(f'corpus/cut_writer/small_{name}_{kind}', 'wb').write(requests[kind] + seeds[name])
PY
