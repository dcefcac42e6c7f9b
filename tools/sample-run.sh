#!/usr/bin/env bash
# The sample export: starts lds-test-mongod on tools/sample-data on a free port, runs the sessions of
# tools/sample-sessions from the command line, shows where outputs and logs are, stops the server.
# Expects a built tree in build/ (run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/bin
out=$root/build/sample-run
rm -rf "$out"
mkdir -p "$out"

source "$root/tools/sample-server.sh"
start_sample_server "$bin" "$out"
echo "lds-test-mongod serves tools/sample-data on 127.0.0.1:$port"

status=0
run_session() {  # session file, database
  local session=$1 database=$2 name
  name=$(basename "$session")
  local rc=0
  (cd "$out" && "$bin/lodestrand" "session=$root/tools/sample-sessions/$session" "logfile=$out/$name.log" \
     Host=127.0.0.1 "Port=$port" "Database=$database") || rc=$?
  echo
  echo "== $name (database $database): exit status $rc, log $out/$name.log"
  sed 's/^/   /' "$out/$name.log"
  [ $rc -eq 0 ] || status=1
}
run_session customers.uld shop
run_session shipped-orders.ulq shop
run_session visits.uls archive
run_session all-collections.ula shop
run_session products-sqlite.uld shop
run_session products.xml.uld shop
run_session orders.json.ulq shop
run_session customers.html.uld shop
run_session customers.xlsx.uld shop
run_session visits.xlsx.uls archive
run_session all-collections.xls.ula shop

echo
echo "Output files (in $out):"
for f in $(cd "$out" && find . -type f \( -name '*.csv' -o -name '*.tsv' -o -name '*.sql' -o -name '*.xml' -o -name '*.json' -o -name '*.html' \) | sort); do
  echo "-- ${f#./}"
  head -n 3 "$out/$f" | sed 's/^/   /'
done
# Workbooks: their sheets and first rows, when python3 can read them (tools/setup.sh --tests installs the readers).
for f in $(cd "$out" && find . -type f \( -name '*.xlsx' -o -name '*.xls' \) | sort); do
  echo "-- ${f#./} ($(stat -c %s "$out/$f") bytes)"
  /usr/bin/python3 - "$out/$f" 2>/dev/null <<'PY' | sed 's/^/   /' || echo "   (python3 with openpyxl and xlrd shows the sheets)"
import sys
path = sys.argv[1]
if open(path, "rb").read(4) == b"PK\x03\x04":
    from openpyxl import load_workbook
    sheets = [(ws.title, list(ws.iter_rows(max_row=3, values_only=True))) for ws in load_workbook(path).worksheets]
else:
    import xlrd
    book = xlrd.open_workbook(path)
    sheets = [(sh.name, [sh.row_values(r) for r in range(min(3, sh.nrows))]) for sh in book.sheets()]
for name, rows in sheets:
    print("sheet", name)
    for row in rows:
        print("  ", ", ".join("" if v is None else str(v) for v in row)[:110])
PY
done
if command -v sqlite3 >/dev/null && [ -s "$out/products.sql" ]; then
  # SQL scripts carry no table definitions: make the table, then load the script.
  echo
  echo "-- products.sql loaded into SQLite:"
  (printf 'CREATE TABLE products ("_id" PRIMARY KEY, title, price, stock, weight, categories, added, supplier, discontinued, image, pattern);\n'
   cat "$out/products.sql"
   printf 'SELECT "_id", title, price, added FROM products ORDER BY 1;\n') | sqlite3 -bail "$out/products.db" | sed 's/^/   /' \
    || { echo "sqlite3 could not load products.sql" >&2; status=1; }
fi
echo
echo "Outputs and logs: $out"
exit $status
