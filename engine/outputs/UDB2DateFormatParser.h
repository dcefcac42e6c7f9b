// TDB2DateFormatParser: date formats and values of the DB2 dialect.
#pragma once

#include "core/UDateFormatParser.h"

namespace lds {

class TDB2DateFormatParser : public TDateFormatParser {
public:
  const char* ClassName() const override { return "TDB2DateFormatParser"; }
  void NormalizeValue() override;
  std::string TranslateFormat(const std::string& format) override;
  std::string GetSqlDateFormat(const std::string& format, TFieldType fieldType) override;
};

}  // namespace lds
