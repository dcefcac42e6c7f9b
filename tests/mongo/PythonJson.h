// Lets python's json module judge JSON texts the tests produce.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempHome.h"

namespace lds {

/// True when python reads `ours` as strict JSON (no NaN or Infinity constants, no raw control
/// characters) and finds the same value as in `expected`; numbers compare as doubles.
inline bool PythonJsonEqual(const std::string& ours, const std::string& expected) {
  namespace fs = std::filesystem;
  const fs::path dir = lds::testing::NewTempFolder("pyjson");
  auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; };
  write("ours.json", ours);
  write("expected.json", expected);
  write("judge.py",
        "import json, sys\n"
        "def reject(c): raise ValueError('constant ' + c)\n"
        "def load(p): return json.loads(open(p, encoding='utf-8').read(), parse_int=float, parse_constant=reject)\n"
        "a = load(sys.argv[1]); b = load(sys.argv[2])\n"
        "if a != b: print('python read', a, 'expected', b); sys.exit(1)\n");
  std::string cmd = "/usr/bin/python3 " + (dir / "judge.py").string() + " " + (dir / "ours.json").string() + " " +
                    (dir / "expected.json").string();
  int rc = std::system(cmd.c_str());
  return rc == 0;
}

}  // namespace lds
