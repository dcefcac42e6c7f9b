// TAccessDBHelper: quoting, escaping and statements of the Access dialect.
#pragma once

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TAccessDBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TAccessDBHelper"; }
  std::string QuoteName(std::string_view name) const override { return Enclose(name, '[', ']'); }
  /// Field names: at most 64 characters, no leading blank, control character, ".", "!", "`", "[" or "]".
  /// The most columns a table of the dialect holds: an Access table holds at most 255 fields.
  int MaxColumns() const override { return 255; }
  TNameLimits NameLimits() const override {
    TNameLimits limits;
    limits.MaxLength = 64;
    limits.NoLeadingBlanks = limits.NoControls = true;
    limits.Refused = ".!`[]";
    limits.Text =
        "Access takes no field name longer than 64 characters, beginning with a blank or holding a control "
        "character, \".\", \"!\", \"`\", \"[\" or \"]\"";
    return limits;
  }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  bool NeedStringToDateFunction() const override { return false; }
  bool KeepsMilliseconds() const override { return false; }
  /// Date/Time begins with year 100.
  TDateSpan HeldDates() const override { return {100, 1, 1, 9999}; }
  bool HoldsNul() const override { return false; }
  std::string GetLimitSql(const std::string& query, int count) const override;
  std::string GetBlobTypeName() const override { return "OLE Object"; }
  std::string GetMemoTypeName() const override { return "Memo"; }
};

}  // namespace lds
