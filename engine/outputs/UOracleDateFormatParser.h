// TOracleDateFormatParser: date formats and values of the Oracle dialect.
#pragma once

#include "core/UDateFormatParser.h"

namespace lds {

class TOracleDateFormatParser : public TDateFormatParser {
public:
  const char* ClassName() const override { return "TOracleDateFormatParser"; }
  void InitConvertibleFormats() override;
  void ConvertByKnownFormat() override;
  void NormalizeValue() override;
  std::string TranslateFormat(const std::string& format) override;
  std::string GetSqlDateFormat(const std::string& format, TFieldType fieldType) override;
};

}  // namespace lds
