// HTML writer: one table in a page with a fixed style block.
#pragma once

#include <string>

#include "engine/UDataWriter.h"

namespace lds {

/// A header row of field names, then one row per record.
class THtmlWriter : public TFlatFileWriter {
public:
  const char* ClassName() const override { return "THtmlWriter"; }

  void BeforeWork() override;
  void BeginRecord() override;
  void SetValue(int column, const std::string& text) override;
  bool TakesDateForms() const override { return true; }
  bool WritesDateFormsAsText() const override { return true; }
  void Write() override;

  /// Markup characters as entities, CR as a character reference; control characters HTML cannot
  /// hold dropped, invalid UTF-8 as U+FFFD.
  static std::string EscapeText(const std::string& text);

protected:
  void WriteFooter() override;
};

}  // namespace lds
