#!/usr/bin/env python3
"""Reads exported files with each format's own reader and prints the table each holds: a line
"== NAME", then the header's names and each record's values, "|" between them. A null or missing
value is printed as nothing, a number that is whole as its digits. A file its reader refuses
prints "== NAME" and "refused: " with the reader's complaint.

usage: uls_tables.py MANIFEST.json
The manifest is a list of {"name", "format", "file"}; format is csv, json (one document, with or
without a name), jsonlines, jsonobjects (objects separated by commas), xml, html, xlsx, xls, or
postgres or sqlite, which also take "table" and "columns" ("name:kind,...", kind int or text): the
table is made, the script loaded (psql with ON_ERROR_STOP, sqlite3 with -bail), and the table's rows
printed in key order (an earlier table of that name is dropped first). "keys", where given, are rows
the table holds before the script, each with only its first column (for Update scripts).
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402
from file_readers import Refused  # noqa: E402


def shown(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def from_records(records):
    """Header and rows of a list of dicts; every record must have the first one's names."""
    if not records:
        return [], []
    header = list(records[0].keys())
    for i, r in enumerate(records):
        if list(r.keys()) != header:
            raise Refused("record %d has the names %s, the first %s" % (i + 1, list(r.keys()), header))
    return header, [[shown(r[n]) for n in header] for r in records]


def header_and_rows(rows):
    return (rows[0], rows[1:]) if rows else ([], [])


def read_text(path):
    with open(path, encoding="utf-8-sig") as f:
        return f.read()


def read_json(layout):
    return lambda path: from_records(file_readers.json_records(read_text(path), layout))


def read_xml(path):
    return from_records([dict(r) for r in file_readers.xml_records(path, attributes=True)])


def read_html(path):
    file_readers.xmllint(path, "--html")
    return header_and_rows(file_readers.html_cells(read_text(path), ("td", "th")).rows)


def read_book(kind):
    return lambda path: header_and_rows(
        [[shown(v) for v in row] for row in file_readers.book_sheets(path, kind)[0][1]])


def read_sql(engine, entry, folder):
    import sql_judge as sj
    table = entry["table"]
    columns = [c.split(":") for c in entry["columns"].split(",")]
    engine.execute('DROP TABLE IF EXISTS "%s"' % table)
    engine.execute('CREATE TABLE "%s" (%s)' % (table, ", ".join(
        '"%s" %s' % (n, "BIGINT" if k == "int" else "TEXT") for n, k in columns)))
    for key in entry.get("keys", []):
        engine.execute('INSERT INTO "%s" ("%s") VALUES (%s)' % (table, columns[0][0], engine.placeholder), (key,))
    code, out, err = engine.run_script(sj.utf8_copy(entry["file"], folder))
    if code != 0 or err.strip():
        raise Refused("%s (exit %d): %s%s" % (entry["format"], code, out, err))
    names = [n for n, _ in columns]
    got = engine.rows('SELECT %s FROM "%s" ORDER BY 1' % (", ".join('"%s"' % n for n in names), table))
    return names, [[shown(v) for v in row] for row in got]


READERS = {"csv": lambda path: header_and_rows(file_readers.csv_rows(path, "utf-8-sig")),
           "json": read_json("either"), "jsonlines": read_json("lines"), "jsonobjects": read_json("objects"),
           "xml": read_xml, "html": read_html, "xlsx": read_book("xlsx"), "xls": read_book("xls")}


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    engines = {}
    folder = None
    try:
        for entry in manifest:
            print("== " + entry["name"])
            try:
                kind = entry["format"]
                if kind in ("postgres", "sqlite"):
                    if kind not in engines:
                        import sql_judge as sj
                        if folder is None:
                            folder = tempfile.mkdtemp(prefix="lds_uls_tables_")
                            os.chmod(folder, 0o755)
                        engines[kind] = sj.Postgres(folder) if kind == "postgres" else sj.Sqlite(folder)
                    header, rows = read_sql(engines[kind], entry, folder)
                else:
                    header, rows = READERS[entry["format"]](entry["file"])
            except Exception as e:  # each file is read; a refusal is what the test shows
                print("refused: %s" % str(e).replace("\n", " "))
                continue
            for row in [header] + rows:
                print("|".join(row))
    finally:
        for engine in engines.values():
            engine.stop()
        if folder:
            import shutil
            shutil.rmtree(folder, ignore_errors=True)


main()
