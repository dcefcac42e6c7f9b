// JSON writer: records as objects in one of four layouts.
#pragma once

#include <string>
#include <vector>

#include "engine/UDataWriter.h"

namespace lds {

/// "Array With Name", "Array Without Name", "One By One" or, for any other text, "MongoDB Export
/// Format" (one object per line).
class TJsonWriter : public TFlatFileWriter {
public:
  const char* ClassName() const override { return "TJsonWriter"; }

  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  void SetFieldNames(const TStringList& names) override;
  bool NeedReadSourceSample() const override { return true; }
  void ReadSourceSample(const TSampleRows& rows) override;
  void BeforeWork() override;
  void BeginRecord() override;
  void SetValue(int column, const std::string& text) override;
  void SetNull(int column) override;
  /// The value's own kind decides, whatever its column's sample held: numbers and Booleans bare,
  /// strings quoted, documents and arrays as JSON.
  void SetTypedValue(int column, const TValue& value) override;
  bool TakesValueKinds() const override { return true; }
  void Write() override;

  /// A JSON string literal of the text, quotes included; invalid UTF-8 becomes U+FFFD.
  static std::string QuoteText(const std::string& text);
  /// A key as QuoteText gives it; in Windows-1252 each character it cannot hold as its escape.
  std::string QuoteKey(const std::string& name) const;

  TTableStruct* TableStruct = nullptr;  ///< the options' table structure, not owned
  int FieldCount = 0;
  std::string Layout;
  std::string ArrayName;

private:
  enum class TMemberKind : unsigned char { Text, Numeric, Boolean, Structured };
  struct TMember {
    std::string Prefix;      ///< indentation, the quoted name and ":"
    std::string DateFormat;  ///< the column's date format, empty for none
    TMemberKind Kind = TMemberKind::Text;
  };
  enum class TLayout { WithName, WithoutName, OneByOne, Lines };
  void BuildMembers();
  char* PutValue(char* out, const TMember& member, const std::string& text);

  TLayout Form = TLayout::Lines;
  std::vector<TMember> Members;
  bool MembersValid = false;
  bool AnyRecord = false;
  std::string RecordOpen, RecordClose, MemberEnd, LastMemberEnd;
  std::string DateScratch;

protected:
  void WriteFooter() override;
};

}  // namespace lds
