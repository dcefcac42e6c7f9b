// TDBFDBHelper: quoting, escaping and statements of the DBF dialect.
#pragma once

#include "engine/outputs/UDBHelper.h"

namespace lds {

class TDBFDBHelper : public TDBHelper {
public:
  const char* ClassName() const override { return "TDBFDBHelper"; }
  /// dBASE field names hold at most 10 characters.
  /// The most columns a table of the dialect holds: a dBASE table holds at most 255 fields.
  int MaxColumns() const override { return 255; }
  TNameLimits NameLimits() const override {
    TNameLimits limits;
    limits.MaxLength = 10;
    limits.Text = "DBF takes no field name longer than 10 characters or holding U+0000";
    return limits;
  }
  std::string GetUpsertSql(const std::string& schema, const std::string& table, const TStringList& tokens,
                           const TStringList& columns, const std::string& updateKey) const override;
  bool NeedStringToDateFunction() const override { return false; }
  bool KeepsMilliseconds() const override { return false; }
  bool HoldsNul() const override { return false; }
  std::string GetBlobTypeName() const override { return "General"; }
  std::string GetMemoTypeName() const override { return "Memo"; }
};

}  // namespace lds
