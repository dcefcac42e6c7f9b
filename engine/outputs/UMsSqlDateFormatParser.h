// TMsSqlDateFormatParser: date formats and values of the SQL Server dialect.
#pragma once

#include "core/UDateFormatParser.h"

namespace lds {

class TMsSqlDateFormatParser : public TDateFormatParser {
public:
  const char* ClassName() const override { return "TMsSqlDateFormatParser"; }
  void InitConvertibleFormats() override;
  void ConvertByKnownFormat() override;
  void NormalizeValue() override;
  std::string TranslateFormat(const std::string& format) override;
};

}  // namespace lds
