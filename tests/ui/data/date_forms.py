#!/usr/bin/python3
"""Reads an exported file with the format's own python reader and prints one column's values, one a line.

usage: date_forms.py csv|html|xml FILE COLUMN
  csv: python's csv (the first row the header); html: html.parser (the first row of the table the
  header, each row's cells); xml: xml.etree (each child of the root a record, its children the fields).
"""
import csv
import sys
import xml.etree.ElementTree as ElementTree
from html.parser import HTMLParser


class Rows(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td":
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def table(kind, path):
    if kind == "csv":
        with open(path, newline="", encoding="utf-8") as f:
            return list(csv.reader(f))
    if kind == "html":
        parser = Rows()
        with open(path, encoding="utf-8") as f:
            parser.feed(f.read())
        parser.close()
        return parser.rows
    if kind == "xml":
        records = list(ElementTree.parse(path).getroot())
        if not records:
            return [[]]
        return [[field.tag for field in records[0]]] + [[field.text or "" for field in r] for r in records]
    sys.exit("unknown kind " + kind)


def main():
    kind, path, column = sys.argv[1:4]
    rows = table(kind, path)
    at = rows[0].index(column)
    for row in rows[1:]:
        print(row[at])


main()
