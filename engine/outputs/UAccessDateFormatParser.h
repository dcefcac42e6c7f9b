// TAccessDateFormatParser: date formats and values of the Access dialect.
#pragma once

#include "core/UDateFormatParser.h"

namespace lds {

class TAccessDateFormatParser : public TDateFormatParser {
public:
  const char* ClassName() const override { return "TAccessDateFormatParser"; }
  void InitConvertibleFormats() override;
  void ConvertByKnownFormat() override;
  void NormalizeValue() override;
  std::string TranslateFormat(const std::string& format) override;

  /// Rewrites a value of one of the Access formats; false when the format is not one of them.
  static bool RewriteAccessValue(const std::string& format, std::string& value);
};

}  // namespace lds
