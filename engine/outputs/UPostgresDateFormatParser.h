// TPostgresDateFormatParser: date formats and values of the PostgreSQL dialect.
#pragma once

#include "core/UDateFormatParser.h"

namespace lds {

class TPostgresDateFormatParser : public TDateFormatParser {
public:
  const char* ClassName() const override { return "TPostgresDateFormatParser"; }
  void NormalizeValue() override;
  std::string TranslateFormat(const std::string& format) override;
  std::string GetSqlDateFormat(const std::string& format, TFieldType fieldType) override;
};

}  // namespace lds
