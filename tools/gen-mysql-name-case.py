#!/usr/bin/env python3
"""Writes engine/outputs/UMysqlNameCase.inc: the letters MariaDB takes for one in a column name.

usage: tools/gen-mysql-name-case.py [OUTPUT]

MariaDB compares column names through the lower case of its name character set (utf8mb3,
general_ci), an older table than Unicode's own folding: Georgian capitals and the capital sharp s
keep their names apart, the Kelvin sign and the dotted capital I do not. The table is asked of a
real server (started on a Unix socket in a temporary folder, as the SQL judge starts it) and every
pair is checked there: the two letters as two columns of one table are refused as a duplicate.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import sql_judge  # noqa: E402


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                               "engine", "outputs", "UMysqlNameCase.inc")
    folder = tempfile.mkdtemp(prefix="lds_name_case_")
    os.chmod(folder, 0o755)
    server = None
    try:
        server = sql_judge.Mariadb(folder)
        version = server.rows("SELECT VERSION()")[0][0]
        points = [cp for cp in range(1, 0x10000) if not 0xD800 <= cp <= 0xDFFF]
        pairs = []
        for i in range(0, len(points), 2000):
            chunk = points[i:i + 2000]
            text = "".join(chr(cp) for cp in chunk)
            lower = server.rows("SELECT LOWER(CONVERT('%s' USING utf8mb3) COLLATE utf8mb3_general_ci)" %
                                text.replace("\\", "\\\\").replace("'", "''"))[0][0]
            if len(lower) != len(text):
                raise SystemExit("the server's lower case changes the length of a text")
            pairs += [(cp, ord(low)) for cp, low in zip(chunk, lower) if ord(low) != cp]
        for cp, low in pairs:
            server.execute("DROP TABLE IF EXISTS t")
            try:
                server.execute("CREATE TABLE t (`%s` INT, `%s` INT)" % (chr(cp), chr(low)))
            except Exception as e:  # the duplicate is what the pair says
                if "Duplicate column" in str(e):
                    continue
                raise
            raise SystemExit("U+%04X and U+%04X are two columns to the server" % (cp, low))
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("// Made by tools/gen-mysql-name-case.py from MariaDB %s: each code point of the\n" % version)
        f.write("// Basic Multilingual Plane and the one a column name compares as, where they differ.\n")
        for i in range(0, len(pairs), 6):
            f.write(" ".join("{0x%04X, 0x%04X}," % p for p in pairs[i:i + 6]) + "\n")
    print("%d pairs written to %s" % (len(pairs), out))


if __name__ == "__main__":
    main()
