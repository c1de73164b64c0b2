"""Reads textrel-send's CSV or JSON history with Python's own parsers and
prints its rows, fields split by U+001F and rows by U+001E, header first."""

import csv
import json
import sys

KEYS = ["prefix", "number", "slot", "date", "time", "message", "name"]

kind, path = sys.argv[1], sys.argv[2]
with open(path, newline="", encoding="utf-8") as source:
    if kind == "csv":
        rows = list(csv.reader(source, strict=True))
    else:
        rows = [KEYS]
        for item in json.load(source):
            assert sorted(item) == sorted(KEYS), item
            assert isinstance(item["slot"], int), item
            rows.append(["" if item[key] is None else str(item[key]) for key in KEYS])
sys.stdout.write("\x1e".join("\x1f".join(row) for row in rows))
