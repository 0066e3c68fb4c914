#!/usr/bin/env bash
# Files per second for the photo columns over a generated folder of small
# JPEGs with Exif data (camera, date, exposure, GPS), against listing their
# names alone.
# Usage: bench/photos.sh   (DIRTALLY=path overrides build/dirtally;
# BENCH_FILES=n files, default 3000; BENCH_RUNS=n, default 5)
# Needs hyperfine and python3: scripts/install-deps.sh --bench
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/generated-tree.sh"
bench_setup photos

if [[ ! -d "$tree" ]]; then
  python3 - "$tree" "$files" <<'PY'
import os, struct, sys

root, files = sys.argv[1], int(sys.argv[2])

def ifd(entries, start, next_ifd=0):
    # Entries (tag, type, count, data) as a little-endian IFD at offset start,
    # with the values longer than four bytes after it.
    table = struct.pack('<H', len(entries))
    data = b''
    data_start = start + 2 + 12 * len(entries) + 4
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            table += struct.pack('<HHI', tag, kind, count) + value.ljust(4, b'\0')
        else:
            table += struct.pack('<HHII', tag, kind, count, data_start + len(data))
            data += value + (b'\0' if len(value) % 2 else b'')
    return table + struct.pack('<I', next_ifd) + data

def ascii(text):
    raw = text.encode() + b'\0'
    return (2, len(raw), raw)

def rationals(*pairs):
    return (5, len(pairs), b''.join(struct.pack('<II', n, d) for n, d in pairs))

def exif(i):
    make, model = ascii('Tarn Optics'), ascii('TX-%d' % (100 + i % 7))
    # IFD0 at 8: Make, Model, Orientation, Exif and GPS pointers.
    ifd0_size = lambda exif_at, gps_at: len(ifd([
        (0x10F,) + make, (0x110,) + model, (0x112, 3, 1, struct.pack('<H', 1)),
        (0x8769, 4, 1, struct.pack('<I', exif_at)), (0x8825, 4, 1, struct.pack('<I', gps_at))], 8))
    exif_at = 8 + ifd0_size(0, 0)
    exif_entries = [
        (0x829A,) + rationals((1, 125 + i % 500)), (0x829D,) + rationals((28, 10)),
        (0x8827, 3, 1, struct.pack('<H', 100 + i % 1600)),
        (0x9003,) + ascii('2023:%02d:%02d 10:%02d:%02d' % (1 + i % 12, 1 + i % 28, i % 60, i % 60)),
        (0x9209, 3, 1, struct.pack('<H', 16)), (0x920A,) + rationals((50, 1))]
    gps_at = exif_at + len(ifd(exif_entries, exif_at))
    gps_entries = [(1, 2, 2, b'N\0'), (2,) + rationals((47, 1), (36, 1), (i % 6000, 100)),
                   (3, 2, 2, b'E\0'), (4,) + rationals((8, 1), (32, 1), (i % 6000, 100))]
    tiff = b'II*\0' + struct.pack('<I', 8)
    tiff += ifd([(0x10F,) + make, (0x110,) + model, (0x112, 3, 1, struct.pack('<H', 1)),
                 (0x8769, 4, 1, struct.pack('<I', exif_at)), (0x8825, 4, 1, struct.pack('<I', gps_at))], 8)
    tiff += ifd(exif_entries, exif_at) + ifd(gps_entries, gps_at)
    body = b'Exif\0\0' + tiff
    return b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body

def jpeg(i):
    quant = b'\xff\xdb\x00\x43\x00' + bytes(range(1, 65))
    frame = b'\xff\xc9\x00\x0b\x08' + struct.pack('>HH', 480 + i % 100, 640) + b'\x01\x01\x11\x00'
    scan = b'\xff\xcc\x00\x06\x00\x10\x10\x05\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\xd2\xcf\x20'
    # Some scan data, so that a file is not all header.
    return b'\xff\xd8' + exif(i) + quant + frame + scan + bytes(20000) + b'\xff\xd9'

for i in range(files):
    folder = os.path.join(root, 'd%02d' % (i // 250))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'photo%05d.jpg' % i), 'wb') as f:
        f.write(jpeg(i))
PY
fi

columns=System.Photo.DateTaken,System.Photo.CameraModel,System.Image.Dimensions,System.Photo.ExposureTime,System.GPS.Latitude
bench_hyperfine \
  -n "names" "$(q "$dirtally") /USECOLUMNS NAME $(q "$tree") > /dev/null" \
  -n "photo columns" "$(q "$dirtally") /USECOLUMNS NAME /C $columns $(q "$tree") > /dev/null"

python3 - "$res/photos.json" "$files" <<'PY'
import json, sys
results = {r['command']: r['mean'] for r in json.load(open(sys.argv[1]))['results']}
files = int(sys.argv[2])
for name, mean in results.items():
    print('%-16s %8.1f ms  %9.0f files per second' % (name, mean * 1000, files / mean))
PY
