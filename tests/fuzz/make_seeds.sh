#!/bin/sh
# Regenerates the seed corpora in corpus/, one folder per fuzz target. Needs python3 and lame.
# The seeds only start the search; scripts/fuzz.sh keeps what the fuzzer finds in build-fuzz/.
set -eu
cd "$(dirname "$0")"
rm -rf corpus
mkdir -p corpus/decimal corpus/number_field corpus/trim_range corpus/clock_text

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
