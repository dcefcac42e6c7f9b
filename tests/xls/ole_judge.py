#!/usr/bin/env python3
"""Judges compound files with olefile and walks their BIFF records.

  ole_judge.py expect FILE MANIFEST   the file holds exactly the streams of MANIFEST ("path<TAB>bytes file"
                                      per line, path parts joined by "/") with the same bytes
  ole_judge.py kept ORIG NEW          NEW holds every stream of ORIG; all but the workbook stream byte for byte
  ole_judge.py records FILE           no record over 8224 data bytes; every CONTINUE follows a record that may continue
  ole_judge.py clsid FILE             prints the root CLSID
Prints "ok" and exits 0, or prints what differs and exits 1.
"""
import struct
import sys

import olefile

# Records whose data may go on in CONTINUE records (BIFF8).
MAY_CONTINUE = {0x0006, 0x0018, 0x0023, 0x003C, 0x005D, 0x007F, 0x00EB, 0x00EC, 0x00ED, 0x00FC, 0x01B6,
                0x01BE, 0x01B1, 0x0207, 0x0221, 0x04BC, 0x0866, 0x1066, 0x0092, 0x00E5}


def streams(ole):
    return {"/".join(p): p for p in ole.listdir(streams=True, storages=False)}


def fail(msg):
    print(msg)
    sys.exit(1)


def open_ole(path):
    if not olefile.isOleFile(path):
        fail(path + ": not an OLE file")
    return olefile.OleFileIO(path)


def expect(path, manifest):
    ole = open_ole(path)
    want = {}
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                name, data = line.split("\t")
                with open(data, "rb") as d:
                    want[name] = d.read()
    have = streams(ole)
    if set(have) != set(want):
        fail("streams differ: have %s, want %s" % (sorted(have), sorted(want)))
    for name, parts in have.items():
        got = ole.openstream(parts).read()
        if got != want[name]:
            fail("stream %s: %d bytes differ from the %d expected" % (name, len(got), len(want[name])))
    print("ok")


def kept(orig, new):
    a, b = open_ole(orig), open_ole(new)
    sa, sb = streams(a), streams(b)
    if set(sa) != set(sb):
        fail("streams differ: original %s, rewritten %s" % (sorted(sa), sorted(sb)))
    for name, parts in sa.items():
        if name in ("Workbook", "Book"):
            continue
        if a.openstream(parts).read() != b.openstream(sb[name]).read():
            fail("stream %s changed" % name)
    for name in sa:
        if a.getclsid(sa[name]) != b.getclsid(sb[name]):
            fail("CLSID of %s changed" % name)
    if a.root.clsid != b.root.clsid:
        fail("root CLSID changed: %s -> %s" % (a.root.clsid, b.root.clsid))
    print("ok")


def records(path):
    ole = open_ole(path)
    name = "Workbook" if ole.exists("Workbook") else "Book"
    data = ole.openstream(name).read()
    pos, prev, n = 0, None, 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        if size > 8224:
            fail("record %d (id %04X) at %d carries %d bytes" % (n, rid, pos, size))
        if rid == 0x003C and (prev is None or prev not in MAY_CONTINUE):
            fail("CONTINUE at %d follows record id %s" % (pos, "none" if prev is None else "%04X" % prev))
        if pos + 4 + size > len(data):
            fail("record %d (id %04X) at %d runs past the stream end" % (n, rid, pos))
        if rid != 0x003C:
            prev = rid
        pos += 4 + size
        n += 1
    if pos != len(data):
        fail("%d bytes left after the last record" % (len(data) - pos))
    print("ok")


def main():
    cmd = sys.argv[1]
    if cmd == "expect":
        expect(sys.argv[2], sys.argv[3])
    elif cmd == "kept":
        kept(sys.argv[2], sys.argv[3])
    elif cmd == "records":
        records(sys.argv[2])
    elif cmd == "clsid":
        print(open_ole(sys.argv[2]).root.clsid)
    else:
        fail("unknown command " + cmd)


main()
