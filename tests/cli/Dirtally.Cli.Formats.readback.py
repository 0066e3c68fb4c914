# Reads the lists of one tree back with the readers people use and compares
# them value by value with the default list of the same tree.
# Usage: python3 Dirtally.Cli.Formats.readback.py DIR ZONE
# DIR holds list (the default list), list.csv, list.tsv and list.json; ZONE
# is the TZ the lists were written in. Prints every difference, then "done".
import csv
import io
import json
import os
import sys
import time

import pandas

folder, zone = sys.argv[1], sys.argv[2]
os.environ["TZ"] = zone
time.tzset()

NUMBER_TITLES = {"Size", "Dir Level (Relative)"}
DATE_TITLES = {"Last Modified"}
problems = []


def problem(text):
    problems.append(text)


def read(name):
    with open(os.path.join(folder, name), "rb") as file:
        return file.read()


def utc_text(local):
    # "yyyy-mm-dd hh:nn:ss" in the zone of the list, as ISO 8601 in UTC.
    if local == "":
        return ""
    seconds = time.mktime(time.strptime(local, "%Y-%m-%d %H:%M:%S"))
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


# The default list: byte-order mark, title, blank line, header, records.
listing = read("list").decode("utf-8")
if not listing.startswith("\ufeff"):
    problem("the default list has no byte-order mark")
body = listing[1:].split("\r\n", 2)[2]
expected = []
for row in csv.DictReader(io.StringIO(body, newline="")):
    row = dict(row)
    for title in DATE_TITLES:
        row[title] = utc_text(row[title])
    expected.append(row)
titles = list(expected[0].keys()) if expected else []
if len(expected) < 2:
    problem("the default list has %d records" % len(expected))


def compare(kind, rows, typed=False):
    if len(rows) != len(expected):
        problem("%s: %d records, the list has %d" % (kind, len(rows), len(expected)))
        return
    for number, (row, want) in enumerate(zip(rows, expected)):
        if list(row.keys()) != titles:
            problem("%s record %d: keys %r" % (kind, number, list(row.keys())))
            continue
        for title in titles:
            value, text = row[title], want[title]
            if typed:
                if text == "":
                    good = value is None
                elif title in NUMBER_TITLES:
                    good = type(value) is int and value == int(text)
                else:
                    good = value == text
            else:
                good = value == text
            if not good:
                problem("%s record %d, %s: %r, the list has %r" % (kind, number, title, value, text))


# CSV: no mark, CR LF after every record, a comma whatever the locale says.
data = read("list.csv")
if data.startswith(b"\xef\xbb\xbf"):
    problem("csv: byte-order mark")
if not data.endswith(b"\r\n"):
    problem("csv: the last record does not end with CR LF")
lone_feeds = data.replace(b"\r\n", b"").count(b"\n")
feeds_in_names = sum(row["Name"].count("\n") for row in expected)
if lone_feeds != feeds_in_names:
    problem("csv: %d LF without CR, the names hold %d" % (lone_feeds, feeds_in_names))
with open(os.path.join(folder, "list.csv"), newline="", encoding="utf-8") as file:
    compare("csv.DictReader", [dict(row) for row in csv.DictReader(file)])
frame = pandas.read_csv(os.path.join(folder, "list.csv"))
if list(frame.columns) != titles or frame.shape[0] != len(expected):
    problem("pandas.read_csv: shape %r, columns %r" % (frame.shape, list(frame.columns)))
else:
    if str(frame["Size"].dtype) != "int64":
        problem("pandas.read_csv: Size is %s" % frame["Size"].dtype)
    text_frame = pandas.read_csv(os.path.join(folder, "list.csv"), dtype=str, keep_default_na=False)
    compare("pandas.read_csv", text_frame.to_dict("records"))

# TSV: LF, tabs, escapes; no quoting.
data = read("list.tsv")
if data.startswith(b"\xef\xbb\xbf") or b"\r" in data or not data.endswith(b"\n"):
    problem("tsv: a mark, a CR or no final LF")


def unescaped(field):
    out, i = "", 0
    while i < len(field):
        if field[i] == "\\" and i + 1 < len(field):
            out += {"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}.get(field[i + 1], "?")
            i += 2
        else:
            out += field[i]
            i += 1
    return out


lines = data.decode("utf-8").split("\n")[:-1]
header = lines[0].split("\t")
if header != titles:
    problem("tsv: header %r" % header)
compare("tsv", [dict(zip(header, map(unescaped, line.split("\t")))) for line in lines[1:]])

# JSON Lines: one object a line, typed values.
data = read("list.json")
if data.startswith(b"\xef\xbb\xbf") or b"\r" in data or not data.endswith(b"\n"):
    problem("json: a mark, a CR or no final LF")
compare("json", [json.loads(line) for line in data.decode("utf-8").splitlines()], typed=True)
frame = pandas.read_json(os.path.join(folder, "list.json"), lines=True)
if list(frame.columns) != titles or frame.shape[0] != len(expected):
    problem("pandas.read_json: shape %r, columns %r" % (frame.shape, list(frame.columns)))
else:
    for column in ("Name", "Size"):
        got = list(frame[column])
        want = [int(row[column]) if column in NUMBER_TITLES else row[column] for row in expected]
        if got != want:
            problem("pandas.read_json %s: %r, the list has %r" % (column, got, want))

for text in problems:
    print(text)
print("done")
