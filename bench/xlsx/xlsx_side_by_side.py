#!/usr/bin/python3
"""Runs xlsx_write_bench (our writer and reader, libxlsxwriter constant_memory) and times python's openpyxl
write-only and read-only modes on the same scenario; prints the times and the ratios.
Usage: xlsx_side_by_side.py <path of xlsx_write_bench> [folder for the files]"""
import json
import os
import subprocess
import sys
import tempfile
import time

ROWS, COLS = 1000000, 10


def openpyxl_write(path):
    from openpyxl import Workbook
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("Data")
    for r in range(ROWS):
        row = []
        for c in range(COLS):
            if c < 4:
                row.append(r * 1.25 + c)
            elif c < 7:
                row.append("txt%d" % ((r * 7 + c) % 5000))
            else:
                row.append(40000 + r % 3650)
        ws.append(row)
    wb.save(path)


def openpyxl_read(path):
    from openpyxl import load_workbook
    wb = load_workbook(path, read_only=True)
    n = 0
    for row in wb.worksheets[0].iter_rows(values_only=True):
        n += len(row)
    return n


def main():
    bench = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp()
    env = dict(os.environ, LDS_BENCH_DIR=folder)
    out = subprocess.run([bench, "--benchmark_format=json"], env=env, check=True, capture_output=True, text=True).stdout
    runs = {b["name"].split("/")[0]: b for b in json.loads(out)["benchmarks"]}
    ours = runs["BM_OurWriter"]["real_time"]
    peer = runs["BM_LibXlsxWriterConstantMemory"]["real_time"]
    reader = runs["BM_OurReader"]["real_time"]
    t = time.time()
    openpyxl_write(os.path.join(folder, "lds_bench_openpyxl.xlsx"))
    py_write = time.time() - t
    t = time.time()
    openpyxl_read(os.path.join(folder, "lds_bench_ours.xlsx"))
    py_read = time.time() - t
    cells = ROWS * COLS
    print("%d x %d cells (numbers, short texts, dates)" % (ROWS, COLS))
    print("write  ours            %7.2f s  %5.1f bytes/cell peak" % (ours, runs["BM_OurWriter"]["bytes/cell"]))
    print("write  libxlsxwriter   %7.2f s  (constant_memory)" % peer)
    print("write  ratio ours/libxlsxwriter = %.2f (aim <= 0.7)" % (ours / peer))
    print("write  openpyxl        %7.2f s  (write-only, for scale)" % py_write)
    print("read   ours            %7.2f s  %.1f M cells/s" % (reader, cells / reader / 1e6))
    print("read   openpyxl        %7.2f s  (read-only)" % py_read)
    print("read   ratio ours/openpyxl = %.2f" % (reader / py_read))


if __name__ == "__main__":
    main()
