#!/usr/bin/python3
"""Reads an exported XML, JSON or HTML file with real readers and compares it with the records it
should hold.

Readers: xmllint --noout and xml.etree (XML); json and jq (JSON, by layout); html.parser, html5lib
(which reads as a browser does: CR and CR LF become LF before parsing) and xmllint --html --noout
(HTML). The expected records come either from a file of hex-encoded UTF-8 texts (--expected: first
line the field names, then one line per record, entries "x" + hex joined by ",") or from
extended-JSON data files rendered as the MongoDB reader renders columns (--data, using check_export.py
of the command-line tests).
"""
import argparse
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import file_readers  # noqa: E402


def fail(msg):
    print("judge: " + msg)
    sys.exit(1)


def load_expected(path):
    rows = []
    with open(path, encoding="ascii") as f:
        for line in f.read().split("\n"):
            if line == "":
                continue
            rows.append([bytes.fromhex(e[1:]).decode("utf-8") for e in line.split(",")])
    return rows[0], rows[1:]


def load_from_docs(paths, include_id):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "data"))
    import check_export as ce
    docs = [d for p in paths for d in ce.load_docs(p)]
    names = ce.columns(docs, include_id)
    # The BSON value of each cell: its kind decides how JSON writes it.
    global SOURCE_VALUES
    SOURCE_VALUES = [[d.get(c) for c in names] for d in docs]
    return names, [[ce.column_text(d.get(c)) for c in names] for d in docs]


SOURCE_VALUES = None


def decode(raw, encoding):
    boms = {"UTF-8 + BOM": b"\xef\xbb\xbf", "Unicode": b"\xff\xfe", "Unicode Big Endian": b"\xfe\xff"}
    bom = boms.get(encoding, b"")
    if not raw.startswith(bom):
        fail("file does not start with the byte order mark of " + encoding)
    body = raw[len(bom):]
    if encoding == "ANSI":
        return body.decode("cp1252")
    if "UTF-8" in encoding:
        if body.startswith(b"\xef\xbb\xbf"):
            fail("a second byte order mark")
        return body.decode("utf-8")
    if encoding == "Unicode Big Endian":
        return body.decode("utf-16-be")
    return body.decode("utf-16-le")


def in_encoding(text, encoding):
    """The text as the encoding can hold it: "ANSI" turns what Windows-1252 lacks into "?"."""
    if encoding == "ANSI":
        return text.encode("cp1252", errors="replace").decode("cp1252")
    return text


def xml_char(c):
    o = ord(c)
    return o in (9, 10, 13) or 0x20 <= o <= 0xD7FF or 0xE000 <= o <= 0xFFFD or o >= 0x10000


def html_char(c):
    o = ord(c)
    return o in (9, 10, 13) or (0x20 <= o < 0x7F) or (0xA0 <= o and o not in (0xFFFE, 0xFFFF))


def run_quiet(cmd, what, stdin=None):
    p = subprocess.run(cmd, input=stdin, capture_output=True)
    if p.returncode != 0 or p.stderr:
        fail("%s refused the file (status %d): %s" % (what, p.returncode, p.stderr.decode("utf-8", "replace")[:2000]))
    return p.stdout


def judge_xml(path, text, names, rows, args):
    run_quiet(["xmllint", "--noout", path], "xmllint")
    root = ET.parse(path).getroot()
    records = list(root)
    if len(records) != len(rows):
        fail("%d record elements, expected %d" % (len(records), len(rows)))
    tags = None
    for i, (rec, row) in enumerate(zip(records, rows)):
        if args.node_type == "Child Element":
            fields = list(rec)
            got_names = [f.tag for f in fields]
            values = [f.text or "" for f in fields]
            if args.cdata:
                values = [v[2:-6] if v.startswith("\n") else v for v in values]
        else:
            got_names = list(rec.attrib.keys())
            values = list(rec.attrib.values())
        if len(values) != len(names):
            fail("record %d has %d fields, expected %d" % (i + 1, len(values), len(names)))
        if args.record_name is not None and rec.tag != args.record_name:
            fail("record %d is read as %r, expected %r" % (i + 1, rec.tag, args.record_name))
        if tags is None:
            tags = got_names
            if args.field_names is not None and tags != json.loads(args.field_names):
                fail("fields read as %r, expected %s" % (tags, args.field_names))
            if len(set(tags)) != len(tags) and args.node_type != "Child Element":
                fail("attribute names repeat: %r" % tags)
        elif got_names != tags:
            fail("record %d names its fields %r, the first record %r" % (i + 1, got_names, tags))
        want = ["".join(c for c in in_encoding(v, args.encoding) if xml_char(c)) for v in row]
        if values != want:
            fail("record %d:\n  expected %r\n  read     %r" % (i + 1, want, values))
    print("ok: xml, %d records" % len(rows))


def strict_json(text):
    def reject(c):
        raise ValueError(c)
    return json.loads(text, parse_constant=reject)


def json_expected(v, kind):
    if (v.startswith("{") and v.endswith("}")) or (v.startswith("[") and v.endswith("]")):
        try:
            return strict_json(v)
        except ValueError:
            return v
    if kind == "n":
        if v == "":
            return None
        try:
            x = strict_json(v)
            if x is None or isinstance(x, (bool, int, float)):
                return x
        except ValueError:
            pass
    return v


def same_number_or_date(got, want):
    if not isinstance(want, str):
        return False
    if isinstance(got, (int, float)) and not isinstance(got, bool):
        try:
            return float(strict_json(want)) == float(got)
        except (ValueError, TypeError):
            return False
    return isinstance(got, str) and got == want + "Z" and len(want) == 23 and want[10] == "T"


def judge_json(path, text, names, rows, args):
    layout = args.layout
    utf8 = text.encode("utf-8")
    if layout == "Array With Name":
        doc = strict_json(text)
        if not isinstance(doc, dict) or len(doc) != 1:
            fail("not one object holding one array")
        (name, objs), = doc.items()
        if args.array_name is not None and name != args.array_name:
            fail("array name %r, expected %r" % (name, args.array_name))
        jq = run_quiet(["jq", "-e", ".[] | length"], "jq", utf8)
    elif layout == "Array Without Name":
        objs = strict_json(text)
        jq = run_quiet(["jq", "-e", "length"], "jq", utf8)
    elif layout == "One By One":
        objs = strict_json("[" + text + "]")
        jq = run_quiet(["jq", "-e", "length"], "jq", ("[" + text + "]").encode("utf-8"))
    else:
        lines = text.split("\r\n")
        if lines[-1] != "":
            fail("the last line has no line end")
        objs = [strict_json(line) for line in lines[:-1]]
        jq = run_quiet(["jq", "-c", "."], "jq", utf8)
        if len(jq.splitlines()) != len(rows):
            fail("jq read %d documents, expected %d" % (len(jq.splitlines()), len(rows)))
    if layout != "MongoDB Export Format" and int(jq.split()[0]) != len(rows):
        fail("jq counts %s records, expected %d" % (jq.split()[0], len(rows)))
    if not isinstance(objs, list) or len(objs) != len(rows):
        fail("%d objects, expected %d" % (len(objs) if isinstance(objs, list) else -1, len(rows)))
    kinds = (args.kinds or "s" * len(names))
    # Keys keep every character: what the encoding lacks goes as a \u escape.
    want_names = list(names)
    for i, (obj, row) in enumerate(zip(objs, rows)):
        if list(obj.keys()) != want_names:
            fail("record %d names %r, expected %r" % (i + 1, list(obj.keys()), want_names))
        want = [json_expected(in_encoding(v, args.encoding), k) for v, k in zip(row, kinds)]
        if SOURCE_VALUES is not None:
            # A BSON string stays a string whatever it looks like; a null or missing field is null;
            # a Boolean is JSON's own.
            source = SOURCE_VALUES[i]
            want = [b if b is None or isinstance(b, bool) else in_encoding(v, args.encoding) if isinstance(b, str)
                    else w for v, b, w in zip(row, source, want)]
        got = list(obj.values())
        if args.data:
            # Exports from MongoDB decide numeric and date columns from their sample rows: a number
            # text may come bare and a date text in its ISO form.
            got = [w if g != w and same_number_or_date(g, w) else g for g, w in zip(got, want)]
        if got != want:
            fail("record %d:\n  expected %r\n  read     %r" % (i + 1, want, got))
    print("ok: json (%s), %d records" % (layout, len(rows)))


def judge_html(path, text, names, rows, args):
    run_quiet(["xmllint", "--html", "--noout", path], "xmllint --html")
    p = file_readers.html_cells(text)
    # A browser opening the file from disk reads it in the encoding the page declares.
    charset = {"ANSI": "windows-1252", "UTF-8": "utf-8", "UTF-8 + BOM": "utf-8",
               "Unicode Big Endian": "utf-16be"}.get(args.encoding, "utf-16le")
    if p.charset != charset:
        fail("the page declares charset %r, the file is in %s" % (p.charset, charset))
    for reader, got_rows in (("html.parser", p.rows), ("html5lib", html5lib_rows(text))):
        if len(got_rows) != len(rows) + 1:
            fail("%s: %d table rows, expected %d" % (reader, len(got_rows), len(rows) + 1))
        for i, (got, want) in enumerate(zip(got_rows, [names] + rows)):
            if len(got) != len(names):
                fail("%s: row %d has %d cells, expected %d" % (reader, i, len(got), len(names)))
            # A header cell keeps every character (what the encoding lacks as a reference).
            want = ["".join(c for c in (v if i == 0 else in_encoding(v, args.encoding)) if html_char(c))
                    for v in want]
            if got != want:
                fail("%s: row %d:\n  expected %r\n  read     %r" % (reader, i, want, got))
    print("ok: html, %d records" % len(rows))


def html5lib_rows(text):
    """The table's cells as a browser reads them."""
    try:
        import html5lib
    except ImportError:
        fail("python3-html5lib is missing: tools/setup.sh --tests installs it")
    doc = html5lib.parse(text, namespaceHTMLElements=False)
    return [["".join(td.itertext()) for td in tr.iter("td")] for tr in doc.iter("tr")]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("format", choices=["xml", "json", "html"])
    p.add_argument("file")
    p.add_argument("--encoding", default="UTF-8")
    p.add_argument("--expected")
    p.add_argument("--data", action="append")
    p.add_argument("--include-id", action="store_true")
    p.add_argument("--layout", default="Array With Name")
    p.add_argument("--array-name")
    p.add_argument("--kinds", help="per field: s text, n number")
    p.add_argument("--node-type", default="Child Element")
    p.add_argument("--cdata", action="store_true", help="values are CDATA sections")
    p.add_argument("--record-name", help="XML: the name every record element is read by")
    p.add_argument("--field-names", help="XML: a JSON list of the names the fields are read by")
    a = p.parse_args()
    names, rows = load_expected(a.expected) if a.expected else load_from_docs(a.data, a.include_id)
    raw = open(a.file, "rb").read()
    text = decode(raw, a.encoding)
    {"xml": judge_xml, "json": judge_json, "html": judge_html}[a.format](a.file, text, names, rows, a)
    return 0


if __name__ == "__main__":
    sys.exit(main())
