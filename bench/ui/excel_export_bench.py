#!/usr/bin/python3
"""Excel export speed, side by side: lodestrand and two python peers (Debian's pymongo reading the same
collection from the same lds-test-mongod, writing with openpyxl's write-only mode and with xlsxwriter's
constant-memory mode) export the documents of bench/ui/export_bench.py to .xlsx, at a tenth of the documents
and at all of them. Prints wall time, documents per second, the ratios against the faster peer and each
client's peak memory with lodestrand's bytes per cell and per row; at the end the memory per row, the growth
of lodestrand's peak between the two sizes over the rows between them (flat memory: near 0); at the tenth openpyxl reads lodestrand's workbook back
and a sample of rows is compared with the source documents.
Run after a release build in build/ (./run.sh, or cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release):
  bench/ui/excel_export_bench.py [N] [--baseline PATH]
(--baseline also times another lodestrand executable, such as an older build, right after lodestrand.)
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_bench as eb  # noqa: E402  (documents, timing and the server's CPU)

FIELDS = 10


def lodestrand(work, port, count, program=None):
    tag = "base" if program else "lds"
    out = os.path.join(work, "%s%d.xlsx" % (tag, count))
    session = os.path.join(work, "%s%d.uld" % (tag, count))
    with open(session, "w", newline="\r\n") as f:
        f.write("[Export]\nConvertType=MongoCollectionToFile\nSourceType=MongoCollection\nDestType=Excel\n"
                "SourceCollection=c%d\nDestFile=%s\nSheetName=Data\nSaveType=Replace\nRecordLimit=0\n" % (count, out))
    figures = eb.run([program or os.path.join(eb.BIN, "lodestrand"), "session=" + session, "logfile=" + session + ".log",
                      "Host=127.0.0.1", "Port=%d" % port, "Database=bench"], eb.port_owner(port), work)
    return figures, out


def peer(work, port, count, kind):
    out = os.path.join(work, "%s%d.xlsx" % (kind, count))
    figures = eb.run(["/usr/bin/python3", os.path.abspath(__file__), "--peer", kind, str(port), "c%d" % count, out],
                     eb.port_owner(port), work)
    os.remove(out)
    return figures


def peer_export(kind, port, collection, out):
    """A python peer: every document of the collection to one sheet, numbers as numbers, the rest as text."""
    import pymongo

    def value(v):
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, (int, float)):
            return v
        if isinstance(v, (dict, list)):
            return json.dumps(v, separators=(",", ":"), ensure_ascii=False, default=str)
        if hasattr(v, "isoformat"):
            return v.isoformat(timespec="milliseconds")
        return str(v)

    client = pymongo.MongoClient("127.0.0.1", port)
    cursor = client.bench[collection].find({})
    if kind == "openpyxl":
        from openpyxl import Workbook
        wb = Workbook(write_only=True)
        ws = wb.create_sheet("Data")
        header = None
        for doc in cursor:
            if header is None:
                header = list(doc)
                ws.append(header)
            ws.append([value(doc.get(k)) for k in header])
        wb.save(out)
    else:
        import xlsxwriter
        wb = xlsxwriter.Workbook(out, {"constant_memory": True})
        ws = wb.add_worksheet("Data")
        header, r = None, 0
        for doc in cursor:
            if header is None:
                header = list(doc)
                ws.write_row(0, 0, header)
            r += 1
            ws.write_row(r, 0, [value(doc.get(k)) for k in header])
        wb.close()
    client.close()


def check_output(path, count, rng):
    """openpyxl reads lodestrand's workbook; a sample of rows is compared with the source documents."""
    from openpyxl import load_workbook
    sample = {0, count - 1} | {rng.randrange(count) for _ in range(1000)}
    rows = load_workbook(path, read_only=True).worksheets[0].iter_rows(values_only=True)
    header = list(next(rows))
    seen = 0
    for r, row in enumerate(rows):
        seen += 1
        if r not in sample:
            continue
        got, want = dict(zip(header, row)), eb.source_document(r + 1)
        # dates are date cells: openpyxl gives a datetime
        joined = got["joined"].isoformat(timespec="milliseconds") if hasattr(got["joined"], "isoformat") else None
        if got["n"] != want["n"] or got["amount"] != want["amount"] or got["name"] != want["name"] \
                or json.loads(got["address"]) != want["address"] or joined != want["joined"]:
            sys.exit("%s row %d differs from its document:\n  got  %s\n  want %s" % (path, r + 1, got, want))
    if seen != count:
        sys.exit("%s: %d rows for %d documents" % (path, seen, count))
    return len(sample)


def main():
    args = sys.argv[1:]
    baseline = eb.option(args, "--baseline", None, os.path.abspath)
    count = int(args[0]) if args else 1000000
    work = tempfile.mkdtemp(prefix="lds-excel-bench-")
    rng = random.Random(7)
    try:
        os.makedirs(os.path.join(work, "data", "bench"))
        sizes = [count // 10, count]
        for n in sizes:
            eb.write_documents(os.path.join(work, "data", "bench", "c%d.json" % n), n)
        server, port = eb.start_server(os.path.join(work, "data"))
        try:
            line = "%-10s %9d docs: wall %7.2f s %9.0f docs/s | CPU client %7.2f s | peak RSS %7.1f MiB"
            peaks = []
            for n in sizes:
                (lw, lc, _, lr), lout = lodestrand(work, port, n)
                peaks.append(lr * 1024.0)
                print(line % ("lodestrand", n, lw, n / lw, lc, lr / 1024.0) +
                      " (%.1f bytes per cell, %.1f per row)" % (lr * 1024.0 / (n * FIELDS), lr * 1024.0 / n))
                if baseline:
                    (bw, bc, _, br), bout = lodestrand(work, port, n, baseline)
                    os.remove(bout)
                    print(line % ("baseline", n, bw, n / bw, bc, br / 1024.0) +
                          " (%.1f bytes per cell) | lodestrand %.2fx" % (br * 1024.0 / (n * FIELDS), bw / lw))
                best = None
                for kind in ("openpyxl", "xlsxwriter"):
                    pw, pc, _, pr = peer(work, port, n, kind)
                    print(line % (kind, n, pw, n / pw, pc, pr / 1024.0) + " | lodestrand %.2fx" % (pw / lw))
                    best = pw if best is None else min(best, pw)
                print("%-10s %9d docs: lodestrand %.2fx the faster python peer in wall time" % ("ratio", n, best / lw))
                if n == sizes[0]:
                    print("%-10s %9d docs: %d rows read by openpyxl match their documents"
                          % ("check", n, check_output(lout, n, rng)))
                os.remove(lout)
            print("%-10s %9d docs: lodestrand's peak grows %.1f bytes per row from %d to %d documents"
                  % ("memory", sizes[1], (peaks[1] - peaks[0]) / (sizes[1] - sizes[0]), sizes[0], sizes[1]))
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "--peer":
        peer_export(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5])
    else:
        main()
