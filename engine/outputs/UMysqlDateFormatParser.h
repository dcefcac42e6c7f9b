// TMysqlDateFormatParser: date formats and values of the MySQL dialect.
#pragma once

#include "core/UDateFormatParser.h"

namespace lds {

class TMysqlDateFormatParser : public TDateFormatParser {
public:
  const char* ClassName() const override { return "TMysqlDateFormatParser"; }
  void InitConvertibleFormats() override;
  void ConvertByKnownFormat() override;
  void NormalizeValue() override;
  std::string TranslateFormat(const std::string& format) override;
  std::string GetSqlDateFormat(const std::string& format, TFieldType fieldType) override;
};

}  // namespace lds
