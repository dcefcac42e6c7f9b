"""The formats' own readers as the judges of several test folders use them: each gives what a real
reader finds in an exported file and leaves the verdict to its caller.

Import it after putting tests/support on sys.path; it runs nothing by itself.
"""
import csv
import json
import subprocess
import xml.etree.ElementTree as ElementTree
from html.parser import HTMLParser


class Refused(Exception):
    """A reader does not take the file; the message is its complaint."""


def xmllint(path, *options):
    """xmllint --noout with the options (--html for a page): a complaint or a failure is Refused."""
    done = subprocess.run(["xmllint", *options, "--noout", path], capture_output=True)
    if done.returncode or done.stderr:
        raise Refused("xmllint %s(status %d): %s" % ("".join(o + " " for o in options), done.returncode,
                                                      done.stderr.decode("utf-8", "replace")[:2000]))


def csv_rows(path, encoding="utf-8", **options):
    """The rows python's csv reads, with the reader's options (delimiter, quoting, ...)."""
    with open(path, newline="", encoding=encoding) as f:
        return list(csv.reader(f, **options))


def json_records(text, layout):
    """The records of a JSON text: layout "named" (one object holding the array), "array", "either"
    of those two, "objects" (the objects one after another, a comma between two) or "lines" (one
    document a line)."""
    if layout == "objects":
        return json.loads("[" + text + "]")
    if layout == "lines":
        return [json.loads(line) for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
                if line.strip()]
    doc = json.loads(text)
    if layout == "named" or (layout == "either" and isinstance(doc, dict)):
        (doc,) = doc.values()
    return doc


def xml_records(path, attributes=False):
    """The records of an XML file xmllint takes, as xml.etree reads them: each child of the root a
    record, a list of (name, text) pairs of its child elements (with `attributes`, of its attributes
    where it has no child elements)."""
    xmllint(path)
    root = ElementTree.parse(path).getroot()
    return [list(r.attrib.items()) if attributes and not len(r) else [(field.tag, field.text) for field in r]
            for r in root]


class Cells(HTMLParser):
    """html.parser's view of a page: the text of each table cell row by row (the tags in `cell_tags`
    make a cell), the charset a <meta> declares, and the end tags in their order."""

    def __init__(self, cell_tags=("td",)):
        super().__init__(convert_charrefs=True)
        self.cell_tags = cell_tags
        self.rows, self.cell, self.charset, self.closed = [], None, None, []

    def handle_starttag(self, tag, attrs):
        content = dict(attrs).get("content") or ""
        if tag == "meta" and "charset=" in content:
            self.charset = content.split("charset=", 1)[1].strip()
        if tag == "tr":
            self.rows.append([])
        elif tag in self.cell_tags:
            self.cell = ""

    def handle_endtag(self, tag):
        self.closed.append(tag)
        if tag in self.cell_tags:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def html_cells(text, cell_tags=("td",)):
    """The page read whole by Cells."""
    parser = Cells(cell_tags)
    parser.feed(text)
    parser.close()
    return parser


def is_zip(path):
    with open(path, "rb") as f:
        return f.read(4) == b"PK\x03\x04"


def book_sheets(path, kind=None):
    """Each sheet's name and rows of cell values: openpyxl's (cached values of formulas) for "xlsx",
    xlrd's for "xls" (an empty or blank cell None); without a kind, by what the file holds."""
    if kind == "xlsx" or (kind is None and is_zip(path)):
        from openpyxl import load_workbook
        with open(path, "rb") as f:
            book = load_workbook(f, data_only=True)
        return [(ws.title, [list(r) for r in ws.iter_rows(values_only=True)]) for ws in book.worksheets]
    import xlrd
    book = xlrd.open_workbook(path)
    out = []
    for sh in book.sheets():
        rows = [[None if sh.cell(r, c).ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) else sh.cell(r, c).value
                 for c in range(sh.ncols)] for r in range(sh.nrows)]
        out.append((sh.name, rows))
    return out
