// Test equipment of the XML, JSON and HTML writer tests: a fixture of hostile names and values,
// a driver that writes records through a format's options, and the python judge of the files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/FieldType.h"
#include "engine/UDestOptions.h"
#include "TestSupport.h"

namespace lds::test {

struct TRecords {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;
};

/// Field names and values that break naive output: quotes, markup, "]]>", control characters,
/// line breaks, blanks, dots, "$", digits first, non-ASCII, empty texts, near-JSON texts.
const TRecords& HostileRecords();

/// The encodings of the flat file writer.
const std::vector<std::string>& AllEncodings();

/// Writes the records through the options' writer into `path`; `numeric` names fields the options'
/// table structure marks numeric, `types` are the writer's field types.
void WriteRecords(TFileExportOptions& options, const std::string& path, const std::string& encoding,
                  const TRecords& records, const std::vector<std::string>& numeric = {},
                  const std::map<std::string, TFieldType>& types = {});

/// Runs tests/engine/data/judge_outputs.py on the file; "" when the readers accepted it and found
/// the records, otherwise what they said.
std::string Judge(const std::string& format, const std::string& path, const std::string& encoding,
                  const TRecords& records, const std::vector<std::string>& args = {});

}  // namespace lds::test
