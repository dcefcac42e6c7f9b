#!/usr/bin/env python3
"""Opens an output file with the format's own reader and prints the _id of each record it holds,
comma-separated. Exits non-zero (with the reader's complaint) when the reader cannot open it.

usage: count_records.py csv|tsv|xml|json|jsonlines|jsonobjects|html|sqlite FILE [TABLE]
"""
import csv
import json
import os
import sqlite3
import subprocess
import sys
import xml.etree.ElementTree

# The HTML cell reader of the engine's judge.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "data"))
from judge_outputs import Cells  # noqa: E402


def ids_of_rows(rows):
    # The _id column, else the name column (a query's output has no _id).
    header, records = rows[0], rows[1:]
    column = header.index("_id") if "_id" in header else header.index("name")
    return [r[column] for r in records]


def read_delimited(path, delimiter):
    with open(path, newline="", encoding="utf-8") as f:
        return ids_of_rows(list(csv.reader(f, delimiter=delimiter)))


def read_xml(path):
    # xmllint refuses a file that is not well-formed; the records are the root's children.
    subprocess.run(["xmllint", "--noout", path], check=True)
    root = xml.etree.ElementTree.parse(path).getroot()
    return [r.get("_id") if r.get("_id") is not None else r.findtext("_id") for r in root]


def read_json(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    if isinstance(doc, dict):
        (doc,) = doc.values()
    return [str(r["_id"]) for r in doc]


def read_json_lines(path):
    with open(path, encoding="utf-8") as f:
        return [str(json.loads(line)["_id"]) for line in f if line.strip()]


def read_json_objects(path):
    # Objects one after the other, separated by commas.
    text = open(path, encoding="utf-8").read()
    decoder, pos, ids = json.JSONDecoder(), 0, []
    while True:
        while pos < len(text) and text[pos] in " \t\r\n,":
            pos += 1
        if pos == len(text):
            return ids
        obj, pos = decoder.raw_decode(text, pos)
        ids.append(str(obj["_id"]))


class Table(Cells):
    """The cells of every row, and the end tags in their order."""

    def __init__(self):
        super().__init__()
        self.closed = []

    def handle_endtag(self, tag):
        super().handle_endtag(tag)
        self.closed.append(tag)


def read_html(path):
    parser = Table()
    parser.feed(open(path, encoding="utf-8").read())
    parser.close()
    if parser.closed[-3:] != ["table", "body", "html"]:
        sys.exit("the page does not end with </table></body></html>: %s" % parser.closed[-3:])
    return ids_of_rows(parser.rows)


def read_sqlite(path, table):
    db = sqlite3.connect(":memory:")
    db.execute('create table "%s" ("_id" integer, "name" text, "qty" integer)' % table)
    db.executescript(open(path, encoding="utf-8").read())
    return [str(r[0]) for r in db.execute('select "_id" from "%s" order by rowid' % table)]


def main():
    kind, path = sys.argv[1], sys.argv[2]
    readers = {
        "csv": lambda: read_delimited(path, ","),
        "tsv": lambda: read_delimited(path, "\t"),
        "xml": lambda: read_xml(path),
        "json": lambda: read_json(path),
        "jsonlines": lambda: read_json_lines(path),
        "jsonobjects": lambda: read_json_objects(path),
        "html": lambda: read_html(path),
        "sqlite": lambda: read_sqlite(path, sys.argv[3]),
    }
    print(",".join(readers[kind]()))


main()
