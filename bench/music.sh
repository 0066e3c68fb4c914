#!/usr/bin/env bash
# Files per second for the music columns (artist, album, title, length, and
# the audio stream's rate and channels) over a generated folder of tagged
# MP3, FLAC and WAV files, a few damaged ones and some that are no music,
# against listing the names alone.
# Usage: bench/music.sh   (DIRTALLY=path overrides build/dirtally;
# BENCH_FILES=n files, default 3000; BENCH_RUNS=n, default 5)
# Needs hyperfine and python3: scripts/install-deps.sh --bench
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/generated-tree.sh"
bench_setup music

if [[ ! -d "$tree" ]]; then
  python3 - "$tree" "$files" <<'PY'
import os, struct, sys

root, files = sys.argv[1], int(sys.argv[2])

def id3(tags):
    body = b''
    for frame, text in tags:
        data = b'\x00' + text.encode('latin-1')
        body += frame.encode() + struct.pack('>I', len(data)) + b'\x00\x00' + data
    size = len(body)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b'ID3\x03\x00\x00' + syncsafe + body

def mp3(i):
    frame = b'\xFF\xFB\x90\x44' + bytes(413)  # 128 kbit/s, 44100 Hz
    tags = [('TIT2', 'Track %d' % i), ('TPE1', 'Artist %d' % (i % 37)), ('TALB', 'Album %d' % (i % 101)),
            ('TRCK', str(i % 12 + 1)), ('TYER', '2021'), ('TCON', 'Ambient')]
    return id3(tags) + frame * 150  # about 4 seconds

def flac(i):
    info = struct.pack('>HH', 4096, 4096) + bytes(6)
    info += ((44100 << 44) | (1 << 41) | (15 << 36) | 44100 * 4).to_bytes(8, 'big') + bytes(16)
    comments = ['TITLE=Track %d' % i, 'ARTIST=Artist %d' % (i % 37), 'ALBUM=Album %d' % (i % 101),
                'TRACKNUMBER=%d' % (i % 12 + 1), 'DATE=2021']
    vorbis = struct.pack('<I', 5) + b'bench' + struct.pack('<I', len(comments))
    for c in comments:
        vorbis += struct.pack('<I', len(c)) + c.encode()
    return (b'fLaC' + b'\x00' + len(info).to_bytes(3, 'big') + info +
            b'\x84' + len(vorbis).to_bytes(3, 'big') + vorbis + b'\xFF\xF8\x69\x18' + bytes(60000))

def wav(i):
    rate, data = 8000, bytes(8000 * 2 * 2)
    fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 2, 2, 16)
    info = b''
    for key, text in (('INAM', 'Track %d' % i), ('IART', 'Artist %d' % (i % 37)), ('IPRD', 'Album %d' % (i % 101))):
        value = text.encode() + b'\x00'
        if len(value) % 2: value += b'\x00'
        info += key.encode() + struct.pack('<I', len(value)) + value
    chunks = (b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data +
              b'LIST' + struct.pack('<I', len(info) + 4) + b'INFO' + info)
    return b'RIFF' + struct.pack('<I', len(chunks) + 4) + b'WAVE' + chunks

kinds = ['mp3', 'flac', 'wav', 'mp3', 'flac', 'mp3', 'txt', 'damaged.mp3', 'damaged.flac', 'mp3']
for i in range(files):
    folder = os.path.join(root, 'd%02d' % (i // 250))
    os.makedirs(folder, exist_ok=True)
    kind = kinds[i % len(kinds)]
    path = os.path.join(folder, 'file%05d.%s' % (i, kind))
    with open(path, 'wb') as f:
        if kind == 'mp3': f.write(mp3(i))
        elif kind == 'flac': f.write(flac(i))
        elif kind == 'wav': f.write(wav(i))
        elif kind == 'txt': f.write(b'x' * 20000)
        else: f.write(os.urandom(3000))
PY
fi

tags=System.Music.Artist,System.Music.AlbumTitle,System.Title,System.Media.Duration
stream=$tags,System.Audio.SampleRate,System.Audio.ChannelCount,System.Audio.EncodingBitrate
bench_hyperfine \
  -n "names" "$(q "$dirtally") /USECOLUMNS NAME $(q "$tree") > /dev/null" \
  -n "artist, album, title, length" "$(q "$dirtally") /USECOLUMNS NAME /C $tags $(q "$tree") > /dev/null" \
  -n "and rate, channels, bit rate" "$(q "$dirtally") /USECOLUMNS NAME /C $stream $(q "$tree") > /dev/null"

python3 - "$res/music.json" "$files" <<'PY'
import json, sys
results = {r['command']: r['mean'] for r in json.load(open(sys.argv[1]))['results']}
files = int(sys.argv[2])
for name, mean in results.items():
    print('%-32s %8.1f ms  %8.0f files/s' % (name, mean * 1000, files / mean))
PY
