#!/usr/bin/python3
"""Runs xls_bench's BM_OurXLSWriter (65,000 rows x 10 cells stored and written to .xls by our BIFF8
writer) and writes the same rows with python's xlwt; prints rows/s of both and the ratio.
Usage: xls_side_by_side.py <path of xls_bench> [folder for the files]"""
import json
import os
import subprocess
import sys
import tempfile
import time

ROWS, COLS = 65000, 10


def xlwt_write(path):
    import xlwt
    t = time.time()
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Data")
    for r in range(ROWS):
        row = ws.row(r)
        for c in range(COLS):
            if c < 4:
                row.write(c, r * 1.25 + c)
            elif c < 7:
                row.write(c, "txt%d" % ((r * 7 + c) % 5000))
            else:
                row.write(c, 40000 + r % 3650)
    fill = time.time() - t
    t = time.time()
    wb.save(path)
    return fill, time.time() - t


def check(path):
    import xlrd
    sh = xlrd.open_workbook(path).sheet_by_index(0)
    assert (sh.nrows, sh.ncols) == (ROWS, COLS), (sh.nrows, sh.ncols)
    assert sh.cell_value(ROWS - 1, 4) == "txt%d" % (((ROWS - 1) * 7 + 4) % 5000)
    assert sh.cell_value(ROWS - 1, 3) == (ROWS - 1) * 1.25 + 3


def main():
    bench = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp()
    env = dict(os.environ, LDS_BENCH_DIR=folder)
    out = subprocess.run([bench, "--benchmark_filter=BM_OurXLSWriter", "--benchmark_format=json"], env=env,
                         check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b["name"].startswith("BM_OurXLSWriter")]
    ours = min(runs, key=lambda b: b["fill_s"] + b["write_s"])
    ours_total = ours["fill_s"] + ours["write_s"]
    check(os.path.join(folder, "lds_bench_ours.xls"))
    best = None
    for _ in range(3):
        fill, save = xlwt_write(os.path.join(folder, "lds_bench_xlwt.xls"))
        if best is None or fill + save < sum(best):
            best = (fill, save)
    check(os.path.join(folder, "lds_bench_xlwt.xls"))
    peer_total = sum(best)
    print("%d rows x %d cells (numbers, short texts, whole numbers) to .xls, best of 3" % (ROWS, COLS))
    print("ours   fill %6.3f s  write %6.3f s  %9.0f rows/s" % (ours["fill_s"], ours["write_s"], ROWS / ours_total))
    print("xlwt   fill %6.3f s  write %6.3f s  %9.0f rows/s" % (best[0], best[1], ROWS / peer_total))
    print("ratio ours/xlwt rows/s = %.1f (aim >= 10)" % (peer_total / ours_total))
    print("write only: ours %.3f s, xlwt save %.3f s, ratio %.1f" % (ours["write_s"], best[1], best[1] / ours["write_s"]))


if __name__ == "__main__":
    main()
