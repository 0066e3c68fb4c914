#!/usr/bin/env bash
# The cost per file of the Author and File Version columns (/AUTHORS,
# /VERSIONS) over a generated tree of mixed documents: Office Open XML and
# OpenDocument packages with their property parts, damaged packages, texts
# and executables without a version resource. Each run is compared with the
# names alone; the difference divided by the number of files is the cost.
# Usage: bench/documents.sh   (DIRTALLY=path overrides build/dirtally;
# BENCH_FILES=n files, default 3000; BENCH_RUNS=n, default 5)
# Needs hyperfine and python3: scripts/install-deps.sh --bench
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/generated-tree.sh"
bench_setup documents

if [[ ! -d "$tree" ]]; then
  python3 - "$tree" "$files" <<'PY'
import os, sys, zipfile

root, files = sys.argv[1], int(sys.argv[2])
core = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/">'
        '<dc:title>Document {i}</dc:title><dc:creator>Author {a}</dc:creator>'
        '<cp:lastModifiedBy>Editor {a}</cp:lastModifiedBy><cp:version>1.{i}</cp:version>'
        '<dcterms:modified>2024-03-05T10:20:30Z</dcterms:modified></cp:coreProperties>')
app = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
       '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Application>Bench</Application><Pages>{i}</Pages><Company>Tarn</Company></Properties>')
meta = ('<?xml version="1.0" encoding="UTF-8"?><office:document-meta '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0">'
        '<office:meta><dc:title>Document {i}</dc:title><meta:initial-creator>Author {a}</meta:initial-creator>'
        '<dc:date>2024-03-05T10:20:30Z</dc:date></office:meta></office:document-meta>')
body = 'x' * 20000  # some content, so that the property parts are not all there is
kinds = ['docx', 'xlsx', 'pptx', 'odt', 'odp', 'docx', 'odt', 'txt', 'exe', 'damaged.docx']
for i in range(files):
    folder = os.path.join(root, 'd%02d' % (i // 250))
    os.makedirs(folder, exist_ok=True)
    kind = kinds[i % len(kinds)]
    path = os.path.join(folder, 'file%05d.%s' % (i, kind))
    if kind in ('docx', 'xlsx', 'pptx'):
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('[Content_Types].xml', '<Types/>')
            z.writestr('docProps/core.xml', core.format(i=i, a=i % 17))
            z.writestr('docProps/app.xml', app.format(i=i))
            z.writestr('word/document.xml', body)
    elif kind in ('odt', 'odp'):
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
            z.writestr('meta.xml', meta.format(i=i, a=i % 17))
            z.writestr('content.xml', body)
    elif kind == 'damaged.docx':
        with open(path, 'wb') as f:
            f.write(b'PK\x03\x04' + os.urandom(3000))
    elif kind == 'exe':
        with open(path, 'wb') as f:
            f.write(b'MZ' + bytes(4000))
    else:
        with open(path, 'w') as f:
            f.write(body)
PY
fi

bench_hyperfine \
  -n "names" "$(q "$dirtally") /USECOLUMNS NAME $(q "$tree") > /dev/null" \
  -n "/AUTHORS" "$(q "$dirtally") /USECOLUMNS NAME /AUTHORS $(q "$tree") > /dev/null" \
  -n "/VERSIONS" "$(q "$dirtally") /USECOLUMNS NAME /VERSIONS $(q "$tree") > /dev/null" \
  -n "/AUTHORS /LASTSAVEDATE /VERSIONS" \
  "$(q "$dirtally") /USECOLUMNS NAME /AUTHORS /LASTSAVEDATE /VERSIONS $(q "$tree") > /dev/null"

python3 - "$res/documents.json" "$files" <<'PY'
import json, sys
results = {r['command']: r['mean'] for r in json.load(open(sys.argv[1]))['results']}
files = int(sys.argv[2])
base = results['names']
print('%d files; names alone %.1f ms' % (files, base * 1000))
for name, mean in results.items():
    if name != 'names':
        print('%-32s %8.1f ms  %6.1f us per file' % (name, mean * 1000, (mean - base) / files * 1e6))
PY
