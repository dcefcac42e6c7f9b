#!/usr/bin/env python3
"""Opens an output file with the format's own reader and prints the _id of each record it holds,
comma-separated. Exits non-zero (with the reader's complaint) when the reader cannot open it.

usage: count_records.py csv|tsv|xml|json|jsonlines|jsonobjects|html|sqlite FILE [TABLE]
"""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402


def ids_of_rows(rows):
    # The _id column, else the name column (a query's output has no _id).
    header, records = rows[0], rows[1:]
    column = header.index("_id") if "_id" in header else header.index("name")
    return [r[column] for r in records]


def read_delimited(path, delimiter):
    return ids_of_rows(file_readers.csv_rows(path, delimiter=delimiter))


def read_xml(path):
    # xmllint refuses a file that is not well-formed; the records are the root's children.
    return [dict(r)["_id"] for r in file_readers.xml_records(path, attributes=True)]


def read_json(path, layout):
    with open(path, encoding="utf-8") as f:
        return [str(r["_id"]) for r in file_readers.json_records(f.read(), layout)]


def read_html(path):
    with open(path, encoding="utf-8") as f:
        parser = file_readers.html_cells(f.read())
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
        "json": lambda: read_json(path, "either"),
        "jsonlines": lambda: read_json(path, "lines"),
        "jsonobjects": lambda: read_json(path, "objects"),
        "html": lambda: read_html(path),
        "sqlite": lambda: read_sqlite(path, sys.argv[3]),
    }
    print(",".join(readers[kind]()))


main()
