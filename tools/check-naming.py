#!/usr/bin/env python3
"""Names that break ARCHITECTURE.md's naming rule in the lines a change adds (.clang-tidy's check).

usage: tools/check-naming.py [--base REV] [--all-lines] [--build DIR] [-j N] [FILE ...]

Without files: the C++ files the change touches, that is the ones that differ from REV (default HEAD:
the uncommitted change; `--base main` for a whole branch) and the new ones git does not ignore. Only
names on the lines the change adds count, since older files keep their own style until rewritten;
--all-lines reports every name of the files. A header is checked through a source file of the build
that includes it. Needs clang-tidy (tools/setup.sh --tests) and a configured build for its
compile_commands.json (build/test by default). Exits 1 when it found names to mend, 2 when it could
not check.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
SOURCES = (".cpp", ".h")
WARNING = re.compile(r"^(?P<path>[^:\s][^:]*):(?P<line>\d+):(?P<col>\d+): warning: (?P<text>.*) \[readability-identifier-naming\]$")


class GitError(Exception):
    pass


def git(*args):
    run = subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True)
    if run.returncode != 0:
        raise GitError(f"git {' '.join(args)}: {run.stderr.strip()}")
    return run.stdout


def change(base):
    """{file: the line numbers the change adds to it}, for the C++ files changed since base (since
    where this branch left it); a moved file counts only its changed lines, a new one all of them."""
    base = git("merge-base", base, "HEAD").strip()
    added, name = {}, None
    for text in git("diff", "-U0", "-M", "--diff-filter=AMR", base, "--").splitlines():
        if text.startswith("+++ "):
            name = text[6:] if text.startswith("+++ b/") else None
            if name:
                added.setdefault(name, set())
        elif name and (hunk := re.match(r"^@@ -\S+ \+(\d+)(?:,(\d+))? @@", text)):
            start, count = int(hunk.group(1)), int(hunk.group(2) or 1)
            added[name].update(range(start, start + count))
    for name in git("ls-files", "--others", "--exclude-standard").splitlines():
        added[name] = None
    return {n: lines for n, lines in added.items() if n.endswith(SOURCES) and not n.startswith("build")}


def repo_path(path):
    """The repository-relative name of a reported file: the build's include folders link to it."""
    real = os.path.realpath(path if os.path.isabs(path) else os.path.join(ROOT, path))
    return os.path.relpath(real, ROOT) if real.startswith(ROOT + os.sep) else None


def translation_units(files, database):
    units = {}
    for entry in database:
        source = repo_path(os.path.join(entry["directory"], entry["file"]))
        if source:
            units.setdefault(source, entry)
    chosen, missing = set(), []
    for name in files:
        if name.endswith(".cpp"):
            (chosen.add(name) if name in units else missing.append(name))
            continue
        sibling = name[:-2] + ".cpp"
        if sibling in units:
            chosen.add(sibling)
            continue
        include = re.compile(r'#include\s+"' + re.escape(name) + '"')
        user = next((s for s in sorted(units) if include.search(open(os.path.join(ROOT, s), errors="replace").read())), None)
        (chosen.add(user) if user else missing.append(name))
    return sorted(chosen), missing


def tidy(build, unit):
    run = subprocess.run(["clang-tidy", "-p", build, "--quiet", "--header-filter=.*", os.path.join(ROOT, unit)],
                         cwd=ROOT, capture_output=True, text=True)
    return run.stdout.splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--base", default="HEAD")
    parser.add_argument("--all-lines", action="store_true")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "test"))
    parser.add_argument("-j", type=int, default=2)
    args = parser.parse_args()

    try:
        changed = change(args.base)
    except GitError as error:
        print(f"naming: {error}", file=sys.stderr)
        return 2
    if args.files:
        files = [os.path.relpath(os.path.realpath(f), ROOT) for f in args.files]
    else:
        files = sorted(changed)
    files = [f for f in files if f.endswith(SOURCES) and os.path.isfile(os.path.join(ROOT, f))]
    if not files:
        print("naming: no C++ file changed")
        return 0
    database_file = os.path.join(args.build, "compile_commands.json")
    if not os.path.isfile(database_file):
        print(f"naming: {database_file} is missing; configure the build first (see README.md)", file=sys.stderr)
        return 2
    with open(database_file) as f:
        units, missing = translation_units(files, json.load(f))
    for name in missing:
        print(f"naming: {name} is in no source file of the build; not checked", file=sys.stderr)

    wanted = {name: None if args.all_lines else changed.get(name, set()) for name in files}
    found = set()
    with concurrent.futures.ThreadPoolExecutor(max(1, args.j)) as pool:
        for output in pool.map(lambda unit: tidy(args.build, unit), units):
            for text in output:
                m = WARNING.match(text)
                name = m and repo_path(m.group("path"))
                if not name or name not in wanted:
                    continue
                line, lines = int(m.group("line")), wanted[name]
                if lines is None or line in lines:
                    found.add((name, line, int(m.group("col")), m.group("text")))
    for name, line, col, text in sorted(found):
        print(f"{name}:{line}:{col}: {text}")
    scope = "the files" if args.all_lines else "the lines the change adds"
    if found:
        print(f"naming: {len(found)} names in {scope} break the rule of ARCHITECTURE.md (Naming)", file=sys.stderr)
        return 1
    print(f"naming: {len(files)} files checked, {scope} follow ARCHITECTURE.md (Naming)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
