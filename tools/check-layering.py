#!/usr/bin/env python3
"""Fails when a C++ file includes a file of a layer it may not use.

Layers, lowest first: core < engine < mongo; core < package (zip, XML, OPC, the binding framework) <
workbook (the model) < xls (compound file, BIFF) < xlsx, which stands on engine too; the scheduler stands
on core and engine; the command-line shell (ui/shell) on all of these; the windows (the rest of ui/, their tests in
tests/ui_qt and the screenshot tool) on the shell. A subsystem's Qt forms (<folder>/ui/) stand on their
subsystem and on core/ui (dialog service, slot guard) and engine/ui (the page framework); only the windows
include them.
The test server (tools/lds-test-mongod) and the real-screen probe (tests/screen) include no product code. Tests and benchmarks of a folder may
include what that folder may include, plus the test equipment of those layers (tests/support); no test
includes a file from fuzz/, and no benchmark a test's own file.

usage: check-layering.py [ROOT]      check the tree (default: the repository holding this script)
       check-layering.py --self-test check that a wrong include is caught
"""
import os
import re
import sys
import tempfile

# layer -> the layers its files may include (itself always included)
PRODUCT = {
    "core": {"core"},
    "engine": {"core", "engine"},
    "mongo": {"core", "engine", "mongo"},
    "package": {"core", "package"},
    "workbook": {"core", "package", "workbook"},
    "xls": {"core", "package", "workbook", "xls"},
    "xlsx": {"core", "engine", "package", "workbook", "xls", "xlsx"},
    "scheduler": {"core", "engine", "scheduler"},
    "shell": {"core", "engine", "mongo", "package", "workbook", "xls", "xlsx", "scheduler", "shell"},
    # a subsystem's Qt forms (<folder>/ui/) stand on their subsystem and the window basics of core/ui
    "core-ui": {"core"},
    # the page framework over the engine's models, which every subsystem's pages stand on
    "engine-ui": {"core", "engine", "core-ui"},
    "mongo-ui": {"core", "engine", "mongo", "core-ui", "engine-ui"},
    "xlsx-ui": {"core", "engine", "package", "workbook", "xls", "xlsx", "core-ui", "engine-ui"},
    "scheduler-ui": {"core", "engine", "scheduler", "core-ui"},
    "windows": {"core", "engine", "mongo", "package", "workbook", "xls", "xlsx", "scheduler", "shell", "windows",
                "core-ui", "engine-ui", "mongo-ui", "xlsx-ui", "scheduler-ui"},
    "test-server": {"test-server"},
    # fuzz targets and their replay test: every parser, nothing of the shell or the windows
    "fuzz": {"core", "engine", "mongo", "package", "workbook", "xls", "xlsx"},
}

# test equipment: file name -> the product layers it stands on
SUPPORT = {
    "EngineTestSupport": {"core", "engine"},
    "SqlTestSupport": {"core", "engine"},
    "PackageTestSupport": {"core", "package"},
    "WorkbookModelFixture": {"core", "package", "workbook"},
    "XlsTestSupport": {"core", "package", "workbook", "xls"},
    "MongoFuzzEntries": {"core", "engine", "mongo"},
    "PackageFuzzEntries": {"core", "package"},
    "WorkbookFuzzEntries": {"core", "package", "workbook"},
    "XlsFuzzEntries": {"core", "package", "workbook", "xls"},
}
SUPPORT_DEFAULT = {"core"}

SOURCE_EXT = (".cpp", ".h", ".hpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SKIP_DIRS = {"build", ".git", "data"}


def product_layer(rel):
    """The product layer of a path relative to the root, or None."""
    parts = rel.split("/")
    top = parts[0]
    if top in ("core", "engine", "mongo", "package", "workbook", "xls", "xlsx", "scheduler"):
        if len(parts) > 2 and parts[1] == "ui":
            return top + "-ui"
        return top
    if top == "ui":
        return "shell" if len(parts) > 1 and parts[1] == "shell" else "windows"
    if top == "tools" and len(parts) > 1 and parts[1] == "lds-test-mongod":
        return "test-server"
    if top == "tools" and len(parts) > 1 and parts[1] == "lds-screenshots":
        return "windows"
    return None


def layer_of(rel):
    """(layer name, allowed set) of a file; None for files that belong to no layer."""
    layer = product_layer(rel)
    if layer:
        return layer, (PRODUCT[layer] | {layer}) if layer in PRODUCT else None
    parts = rel.split("/")
    if parts[0] == "tests" and len(parts) > 2 and parts[1] == "support":
        stem = os.path.splitext(parts[-1])[0]
        base = SUPPORT.get(stem, SUPPORT_DEFAULT)
        return "support:" + stem, set(base) | support_layers_within(base)
    if parts[0] == "fuzz":
        return "fuzz", PRODUCT["fuzz"] | {"fuzz"} | support_layers_within(PRODUCT["fuzz"])
    if parts[0] in ("tests", "bench"):
        if len(parts) < 3:  # files right in tests/, bench/ or fuzz/
            return parts[0], {"core"} | support_layers_within({"core"})
        folder = parts[1]
        # the real-screen probe looks at the windows through Qt alone: no product code
        under = {"ui": "shell", "ui_qt": "windows", "screen": "test-server"}.get(folder, folder)
        base = PRODUCT.get(under)
        if base is None:
            return parts[0] + "/" + folder, None
        allowed = set(base) | {under} | support_layers_within(base | {under})
        allowed.add(parts[0] + "/" + folder)  # the folder's own helpers
        return parts[0] + "/" + folder, allowed
    return None


def support_layers_within(base):
    names = {"support:" + n for n, deps in SUPPORT.items() if deps <= base}
    names.add("support:*")  # the core-level equipment
    return names


def target_layer(rel):
    """The layer an included file counts as."""
    layer = product_layer(rel)
    if layer:
        return layer
    parts = rel.split("/")
    if parts[0] == "tests" and len(parts) > 2 and parts[1] == "support":
        stem = os.path.splitext(parts[-1])[0]
        return "support:" + stem if stem in SUPPORT else "support:*"
    if parts[0] in ("tests", "bench") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0] if len(parts) > 1 else "root"


def resolve(root, including, name):
    """The included file relative to the root, or None for a header outside the repository."""
    for base in (os.path.dirname(including), root, os.path.join(root, "tests", "support")):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path) and not os.path.relpath(path, root).startswith(".."):
            return os.path.relpath(path, root).replace(os.sep, "/")
    return None


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS and not (rel_dir == "." and d.startswith(".")))
        for f in sorted(filenames):
            if f.endswith(SOURCE_EXT):
                yield os.path.join(dirpath, f)


def check(root):
    root = os.path.abspath(root)
    errors = []
    for path in sources(root):
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        info = layer_of(rel)
        if info is None:
            errors.append(f"{rel}: belongs to no layer; add its folder to tools/check-layering.py")
            continue
        layer, allowed = info
        if allowed is None:
            errors.append(f"{rel}: folder {layer} has no layer; add it to tools/check-layering.py")
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, path, m.group(1))
                if target is None:
                    continue
                to = target_layer(target)
                if to == layer or to in allowed:
                    continue
                errors.append(f"{rel}:{number}: {layer} may not include {target} ({to})")
    return errors


def self_test():
    """A tree with one wrong include of each kind must fail, a right one must pass."""
    cases = {
        "core/A.cpp": '#include "engine/B.h"\n',
        "engine/B.h": '#include "mongo/C.h"\n',
        "workbook/D.cpp": '#include "engine/B.h"\n',
        "xlsx/E.cpp": '#include "mongo/C.h"\n',
        "scheduler/F.cpp": '#include "ui/shell/G.h"\n',
        "ui/shell/G.h": '#include "ui/W.h"\n',
        "tools/lds-test-mongod/S.cpp": '#include "core/OK.h"\n',
        "tests/engine/T_test.cpp": '#include "fuzz/x/Y.h"\n',
        "tests/fuzz/Replay_test.cpp": '#include "ui/shell/G.h"\n',
        "fuzz/x/Z.cpp": '#include "tests/engine/Own.h"\n',
        "tests/core/U_test.cpp": '#include "EngineTestSupport.h"\n',
        "bench/engine/V_bench.cpp": '#include "tests/engine/Own.h"\n',
        "core/ui/H.cpp": '#include "engine/B.h"\n',
        "engine/I.cpp": '#include "core/ui/J.h"\n',
        "mongo/ui/K.cpp": '#include "xlsx/ui/M.h"\n',
        "workbook/ui/N.cpp": '#include "core/OK.h"\n',
        "package/P.cpp": '#include "workbook/Q.h"\n',
        "workbook/Q.h": '#include "xls/R.h"\n',
        "xls/S.cpp": '#include "xlsx/E.h"\n',
        "tests/package/P_test.cpp": '#include "XlsTestSupport.h"\n',
        "tests/workbook/Q_test.cpp": '#include "XlsFuzzEntries.h"\n',
        # a page reaches the wizard, a subsystem's page the windows
        "engine/ui/Page.cpp": '#include "ui/windows/UConvertWizard.h"\n',
        "mongo/ui/MongoPage.cpp": '#include "ui/windows/UConvertWizard.h"\n',
        "xlsx/ui/ExcelPage.cpp": '#include "ui/W.h"\n',
    }
    fine = {
        "core/OK.h": "#include <string>\n",
        "mongo/C.h": '#include "engine/Base.h"\n',
        "engine/Base.h": '#include "core/OK.h"\n',
        "ui/W.h": '#include "ui/shell/G.h"\n',
        "fuzz/x/Y.h": '#include "MongoFuzzEntries.h"\n#include "core/OK.h"\n',
        "tests/support/MongoFuzzEntries.h": '#include "mongo/C.h"\n',
        "tests/fuzz/Fine_test.cpp": '#include "MongoFuzzEntries.h"\n',
        "tests/support/EngineTestSupport.h": '#include "engine/Base.h"\n',
        "tests/engine/Own.h": '#include "EngineTestSupport.h"\n',
        "tests/engine/W_test.cpp": '#include "Own.h"\n#include "TestSupport.h"\n',
        "tests/support/TestSupport.h": '#include "core/OK.h"\n',
        "core/ui/J.h": '#include "core/OK.h"\n',
        "xlsx/ui/M.h": '#include "core/ui/J.h"\n',
        "mongo/ui/L.cpp": '#include "core/ui/J.h"\n#include "mongo/C.h"\n',
        "ui/X.cpp": '#include "mongo/ui/L.h"\n#include "core/ui/J.h"\n',
        "mongo/ui/L.h": '#include "mongo/C.h"\n',
        "engine/ui/Frame.h": '#include "core/ui/J.h"\n#include "engine/Base.h"\n',
        "mongo/ui/SourcePage.cpp": '#include "engine/ui/Frame.h"\n#include "mongo/ui/L.h"\n',
        "ui/windows/UConvertWizard.h": '#include "engine/ui/Frame.h"\n#include "mongo/ui/L.h"\n',
        "package/T.h": '#include "core/OK.h"\n',
        "workbook/U.h": '#include "package/T.h"\n',
        "xls/R.h": '#include "workbook/U.h"\n#include "package/T.h"\n',
        "xlsx/E.h": '#include "xls/R.h"\n#include "engine/Base.h"\n',
        "tests/support/PackageTestSupport.h": '#include "package/T.h"\n',
        "tests/support/XlsTestSupport.h": '#include "PackageTestSupport.h"\n#include "xls/R.h"\n',
        "tests/support/XlsFuzzEntries.h": '#include "xls/R.h"\n',
        "tests/package/V_test.cpp": '#include "PackageTestSupport.h"\n',
        "tests/xls/W_test.cpp": '#include "XlsTestSupport.h"\n#include "XlsFuzzEntries.h"\n',
    }
    with tempfile.TemporaryDirectory() as tree:
        for rel, text in {**cases, **fine}.items():
            os.makedirs(os.path.join(tree, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(tree, rel), "w") as f:
                f.write(text)
        errors = check(tree)
        caught = {e.split(":")[0] for e in errors}
        missed = sorted(set(cases) - caught)
        wrong = sorted(caught - set(cases))
        for e in errors:
            print("caught:", e)
        if missed or wrong:
            print("not caught:", missed, "wrongly caught:", wrong)
            return 1
    print(f"self-test: {len(cases)} wrong includes caught, {len(fine)} right ones passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    errors = check(root)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} includes break the layering")
        return 1
    print("layering: every include goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
