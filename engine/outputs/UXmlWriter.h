// XML writer: a prolog, one root element and one element per record.
#pragma once

#include <string>
#include <vector>

#include "engine/UDataWriter.h"

namespace lds {

/// Fields become child elements ("Child Element") or attributes (any other node type).
class TXmlWriter : public TFlatFileWriter {
public:
  const char* ClassName() const override { return "TXmlWriter"; }

  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  void SetFieldNames(const TStringList& names) override;
  void BeforeWork() override;
  void BeginRecord() override;
  void SetValue(int column, const std::string& text) override;
  bool TakesDateForms() const override { return true; }
  bool WritesDateFormsAsText() const override { return true; }
  void Write() override;
  void AfterWork() override;
  void EndFailedWork() override;

  /// Markup characters as entities, CR (and in attributes tab and LF) as character references,
  /// characters XML cannot hold dropped, invalid UTF-8 as U+FFFD.
  static std::string EscapeText(const std::string& text, bool attribute = false);
  /// An empty value stays empty; otherwise a CDATA section, split where the value holds "]]>".
  static std::string WrapCData(const std::string& text);
  /// A valid XML name for a field, root or record name (the same name always gives the same result);
  /// `ansi` keeps only letters that Windows-1252 holds.
  static std::string MakeXmlName(const std::string& name, bool ansi = false);
  /// The prolog's encoding name for an encoding of the flat file writer.
  static std::string DeclaredEncoding(const std::string& encoding);

  std::string RootName;
  std::string RecordName;
  std::string NodeType;

private:
  void BuildFieldTags();
  struct TFieldTag {
    std::string Open;   ///< child element: 4 blanks, "<name>"; attribute: "name=\""
    std::string Close;  ///< child element: "</name>" CR LF; attribute: "\" "
    bool CData = false;
  };
  std::vector<TFieldTag> FieldTags;
  bool FieldTagsValid = false;
  bool ChildElements = true;
  std::string RecordOpen, RecordClose;

protected:
  void WriteFooter() override;
};

}  // namespace lds
