// TDateFormatMatcher: decides per column whether a detected date format is offered.
#pragma once

#include <string>

#include "core/StringList.h"
#include "core/URttiUtil.h"
#include "core/UDateFormatParser.h"

namespace lds {

class TDateFormatMatcher : public TObject {
public:
  TDateFormatMatcher() = default;
  explicit TDateFormatMatcher(TDateFormatParser* parser) : Parser(parser) {}

  const char* ClassName() const override { return "TDateFormatMatcher"; }

  // Virtual operations, in slot order.
  virtual TDateFormatParser* GetParser() { return Parser; }
  /// The parser's DetectColumnFormatOrDefault.
  virtual std::string DetectColumnFormat(int index, const TSampleRows& rows);
  virtual bool IsEnabled() { return false; }
  virtual bool IsDateColumn(const std::string& /*name*/) { return false; }

  /// Empty unless enabled, a date column and a parser is there; else DetectColumnFormat.
  std::string GetColumnFormat(const std::string& name, int index, const TSampleRows& rows);
  /// The parser's format names, or an empty list without a parser.
  TStringList GetFormatNames();

  TDateFormatParser* Parser = nullptr;  ///< not owned
};

}  // namespace lds
