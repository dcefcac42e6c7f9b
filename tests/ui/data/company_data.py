#!/usr/bin/python3
"""A small company-like data set for the export tests: customers and products with every kind of
value a collection holds (32- and 64-bit integers, doubles at the edges of their digits, strings of
many scripts and emoji, digit strings, dates from year 1 to 9999, Booleans, nulls, embedded
documents, arrays) and fields that the first documents lack or that appear only late.

usage: company_data.py DATA_FOLDER
writes DATA_FOLDER/company/customers.json and products.json (Extended JSON, one document a line)
for lds-test-mongod. The tests import this module for the documents themselves.
"""
import datetime
import json
import os
import sys

# Documents of the reader's sample: fields first met after it are reported, not exported.
SAMPLE = 100
CUSTOMERS = 130
PRODUCTS = 12

NAMES = ["Ann O'Brien", "Иван Петров", "王芳", "محمد علي", "Zoë 😀 Smith", "Ελένη", "שרה לוי", "तनवीर",
         "Jean \"Jack\" <Dupont> & Co", "Łukasz Żółć"]
# Doubles whose shortest text needs up to 17 digits, the largest and the smallest.
DOUBLES = [48.100010000000005, 1.7976931348623157e308, 0.1, -2.5e-7, 5e-324, 123456789.125,
           1e15, 0.30000000000000004, 2.2250738585072014e-308, -9007199254740993.0, 1234567890123456.8, -0.0]
# Strings that a format's rules for texts would take for something else: SQL's null word, "'&".
LABELS = ["null", "Tom'&Jerry", "NULL", " null "]
# Line breaks of every kind, a tab, the delimiter, C0 control characters and DEL inside values.
MEMOS = ["line 1\r\nline 2", "a\nb\n\nc", "c\rd", "tab\there, comma", "ctl\x01\x1f end", "del\x7f", "plain"]
YEARS = [1, 1899, 1900, 1970, 2000, 2024, 9999]
INT64_FIELDS = {"_id", "number", "sku_id"}


def customer(i):
    year = YEARS[i % len(YEARS)]
    since = datetime.datetime(year, 12 if year == 9999 else 1 + i % 12, 28, i % 24, i % 60, i % 60,
                              (i * 37 % 1000) * 1000)
    doc = {
        "_id": 1000000000001 + i,                 # 13 digits, never a date
        "number": 10000000000000 + 7 * i,         # 14 digits, never a date
        "seq": i,
        "name": NAMES[i % len(NAMES)],
        "zip": "%05d" % (7 * i % 100000),         # "00007": a string that keeps its zeros
        "code": "20240101%06d" % i,               # 14 digits in a string: text, not a date
        "balance": DOUBLES[i % len(DOUBLES)],
        "manager": None,
        "since": since,
        "address": {"city": NAMES[(i + 3) % len(NAMES)], "zip": "0%04d" % i,
                    "geo": {"lat": DOUBLES[(i + 1) % len(DOUBLES)], "lng": -122.4194}},
        "tags": ["t%d" % (i % 3), "vip" if i % 2 else "std"],
        "scores": [DOUBLES[i % len(DOUBLES)], 0.1, i],
        "mixed": i if i % 2 else "m%d" % i,       # kinds mixed in the sample: text
        "remark": '{"k": true}' if i % 2 else "[1,2]",  # strings that look like JSON stay strings
        "label": LABELS[i % len(LABELS)],
        "memo": MEMOS[i % len(MEMOS)],
    }
    if i % 5:
        doc["vip"] = i % 3 == 0                  # missing from every fifth document
    if i >= 20 and i % 3 == 0:
        doc["note"] = "first met in document %d" % (i + 1)   # inside the sample: a column
    if i >= SAMPLE + 10 and i % 2 == 0:
        doc["late"] = "after the sample"          # only after the sample: reported
    return doc


def product(i):
    return {
        "_id": 2000000000001 + i,
        "name": "Product %d ✓" % i,
        "sku": "%06d" % (i * 11),
        "price": DOUBLES[(i + 2) % len(DOUBLES)],
        "stock": i * 3,
    }


def odd():
    """Documents with a key that is the empty string."""
    return [{"_id": 3000000000001 + i, "": "empty key %d" % i, "n": i} for i in range(5)]


def customers():
    return [customer(i) for i in range(CUSTOMERS)]


def products():
    return [product(i) for i in range(PRODUCTS)]


def ext(value, field=""):
    """The Extended JSON of a value; integers of INT64_FIELDS are 64-bit, others 32-bit."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, int):
        return {"$numberLong" if field in INT64_FIELDS else "$numberInt": str(value)}
    if isinstance(value, float):
        return {"$numberDouble": repr(value)}
    if isinstance(value, datetime.datetime):
        epoch = datetime.datetime(1970, 1, 1)
        ms = (value - epoch) // datetime.timedelta(milliseconds=1)
        return {"$date": {"$numberLong": str(ms)}}
    if isinstance(value, dict):
        return {k: ext(v, k) for k, v in value.items()}
    if isinstance(value, list):
        return [ext(v) for v in value]
    raise TypeError(type(value))


def write(folder):
    db = os.path.join(folder, "company")
    os.makedirs(db, exist_ok=True)
    for name, docs in (("customers", customers()), ("products", products()), ("odd", odd())):
        with open(os.path.join(db, name + ".json"), "w", encoding="utf-8") as f:
            for d in docs:
                f.write(json.dumps(ext(d), ensure_ascii=False) + "\n")


if __name__ == "__main__":
    write(sys.argv[1])
