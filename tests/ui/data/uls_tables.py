#!/usr/bin/env python3
"""Reads exported files with each format's own reader and prints the table each holds: a line
"== NAME", then the header's names and each record's values, "|" between them. A null or missing
value is printed as nothing, a number that is whole as its digits. A file its reader refuses
prints "== NAME" and "refused: " with the reader's complaint.

usage: uls_tables.py MANIFEST.json
The manifest is a list of {"name", "format", "file"}; format is csv, json (one document, with or
without a name), jsonlines, jsonobjects (objects separated by commas), xml, html, xlsx, xls, or
postgres, which also takes "table" and "columns" ("name:kind,...", kind int or text): the table
is made, the script loaded by psql with ON_ERROR_STOP, and the table's rows printed in key order
(an earlier table of that name is dropped first).
"""
import csv
import html.parser
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))


class Refused(Exception):
    pass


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


def read_csv(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    if not rows:
        return [], []
    return rows[0], rows[1:]


def read_json(path):
    with open(path, encoding="utf-8-sig") as f:
        doc = json.load(f)
    if isinstance(doc, dict):
        (doc,) = doc.values()
    return from_records(doc)


def read_json_lines(path):
    with open(path, encoding="utf-8-sig") as f:
        return from_records([json.loads(line) for line in f if line.strip()])


def read_json_objects(path):
    text = open(path, encoding="utf-8-sig").read()
    decoder, pos, records = json.JSONDecoder(), 0, []
    while True:
        while pos < len(text) and text[pos] in " \t\r\n,":
            pos += 1
        if pos == len(text):
            return from_records(records)
        obj, pos = decoder.raw_decode(text, pos)
        records.append(obj)


def read_xml(path):
    r = subprocess.run(["xmllint", "--noout", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode:
        raise Refused("xmllint: " + r.stderr.decode("utf-8", "replace"))
    root = xml.etree.ElementTree.parse(path).getroot()
    records = []
    for record in root:
        fields = {c.tag: c.text for c in record} if len(record) else dict(record.attrib)
        records.append(fields)
    return from_records(records)


class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def read_html(path):
    r = subprocess.run(["xmllint", "--html", "--noout", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode:
        raise Refused("xmllint --html: " + r.stderr.decode("utf-8", "replace"))
    p = Cells()
    p.feed(open(path, encoding="utf-8-sig").read())
    p.close()
    if not p.rows:
        return [], []
    return p.rows[0], p.rows[1:]


def read_xlsx(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path, read_only=True).worksheets[0]
    rows = [[shown(v) for v in row] for row in sheet.iter_rows(values_only=True)]
    return (rows[0], rows[1:]) if rows else ([], [])


def read_xls(path):
    import xlrd
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    rows = [[shown(c.value if c.ctype != xlrd.XL_CELL_EMPTY else None) for c in sheet.row(r)]
            for r in range(sheet.nrows)]
    return (rows[0], rows[1:]) if rows else ([], [])


def read_postgres(engine, entry):
    import sql_judge as sj
    table = entry["table"]
    columns = [c.split(":") for c in entry["columns"].split(",")]
    engine.execute('DROP TABLE IF EXISTS "%s"' % table)
    engine.execute('CREATE TABLE "%s" (%s)' % (table, ", ".join(
        '"%s" %s' % (n, "BIGINT" if k == "int" else "TEXT") for n, k in columns)))
    code, out, err = engine.run_script(sj.utf8_copy(entry["file"], engine.folder))
    if code != 0 or err.strip():
        raise Refused("psql (exit %d): %s%s" % (code, out, err))
    names = [n for n, _ in columns]
    got = engine.rows('SELECT %s FROM "%s" ORDER BY 1' % (", ".join('"%s"' % n for n in names), table))
    return names, [[shown(v) for v in row] for row in got]


READERS = {"csv": read_csv, "json": read_json, "jsonlines": read_json_lines, "jsonobjects": read_json_objects,
           "xml": read_xml, "html": read_html, "xlsx": read_xlsx, "xls": read_xls}


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    engine = None
    folder = None
    try:
        for entry in manifest:
            print("== " + entry["name"])
            try:
                if entry["format"] == "postgres":
                    if engine is None:
                        import sql_judge as sj
                        folder = tempfile.mkdtemp(prefix="lds_uls_tables_")
                        os.chmod(folder, 0o755)
                        engine = sj.Postgres(folder)
                    header, rows = read_postgres(engine, entry)
                else:
                    header, rows = READERS[entry["format"]](entry["file"])
            except Exception as e:  # each file is read; a refusal is what the test shows
                print("refused: %s" % str(e).replace("\n", " "))
                continue
            for row in [header] + rows:
                print("|".join(row))
    finally:
        if engine:
            engine.stop()
        if folder:
            import shutil
            shutil.rmtree(folder, ignore_errors=True)


main()
