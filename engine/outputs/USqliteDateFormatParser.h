// TSqliteDateFormatParser: date formats and values of the SQLite dialect.
#pragma once

#include "core/UDateFormatParser.h"

namespace lds {

class TSqliteDateFormatParser : public TDateFormatParser {
public:
  const char* ClassName() const override { return "TSqliteDateFormatParser"; }
  void InitConvertibleFormats() override;
  void ConvertByKnownFormat() override;
  void NormalizeValue() override;
};

}  // namespace lds
