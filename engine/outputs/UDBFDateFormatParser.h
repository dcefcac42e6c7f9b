// TDBFDateFormatParser: date formats and values of the DBF dialect.
#pragma once

#include "engine/outputs/UAccessDateFormatParser.h"

namespace lds {

class TDBFDateFormatParser : public TAccessDateFormatParser {
public:
  const char* ClassName() const override { return "TDBFDateFormatParser"; }
  /// The Access formats without the four that DBF files do not take.
  void InitConvertibleFormats() override;
};

}  // namespace lds
