// The records of the engine benchmarks: 1,000,000 rows x 10 columns, numbers and short texts, in an
// in-memory table; and the thread's CPU clock, since the machine may be busy with other work.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

namespace lds::test {

constexpr int kBenchRecords = 1000000;
constexpr int kBenchColumns = 10;

/// Even columns hold numbers, odd ones a word of `words` (five of them) with the column number.
inline TMemoryTable MakeBenchTable(const char* const (&words)[5]) {
  TMemoryTable t;
  for (int c = 0; c < kBenchColumns; ++c) t.Columns.push_back("col" + std::to_string(c));
  t.Rows.reserve(kBenchRecords);
  for (int r = 0; r < kBenchRecords; ++r) {
    std::vector<std::string> row;
    row.reserve(kBenchColumns);
    for (int c = 0; c < kBenchColumns; ++c) {
      if (c % 2 == 0)
        row.push_back(std::to_string(r * 7 + c));
      else
        row.push_back(std::string(words[(r + c) % 5]) + std::to_string(c));
    }
    t.Rows.push_back(std::move(row));
  }
  return t;
}

/// CPU seconds of this thread.
inline double BenchThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace lds::test
