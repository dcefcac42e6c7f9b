// Helpers of the element tests: parse a part, write it back, copy one element through its XML.
#pragma once

#include <string>
#include <vector>

#include "xlsx/xbParserXLSX.h"

namespace lds::test {

/// A document that records every message of its error list.
struct TTestDoc {
  TXBDocXLSX Doc;
  std::vector<std::string> Errors;
  TTestDoc() {
    Doc.Errors().SetOnError([this](TXbPErrors& e) { Errors.push_back(e.LastError); });
  }
  void Load(const std::string& xml) {
    TMemoryStream s{xml};
    Doc.LoadFromStream(s);
  }
  /// The part written for the class, without its XML declaration.
  std::string Save(const char* className) {
    TMemoryStream s;
    Doc.SaveToStream(s, className);
    std::string x = s.DataString();
    return x.substr(x.find('\r') + 1);
  }
};

/// Receives the first element of a text into a given element object.
class TInto : public TXBBase {
public:
  TInto(TXBDocBase* doc, TXBBase& target) : TXBBase(doc), FTarget(target) {}
  TXBBase* HandleElement(TXbReadXML& reader) override {
    (void)reader;
    return Enter(&FTarget);
  }

private:
  TXBBase& FTarget;
};

/// The element written by the element rule under `name`, as text.
inline std::string ElementXml(TXBBase& e, std::string_view name) {
  TMemoryStream s;
  TXbWriteXML w;
  w.BeginWrite(s);
  e.CheckAssigned();
  XbWriteElement(w, e, name);
  std::string x = s.DataString();
  return x.substr(x.find('\r') + 1);
}

/// Reads one element's XML text into an element object.
inline void LoadElementXml(TXBDocBase* doc, const std::string& xml, TXBBase& into) {
  TInto root(doc, into);
  TXbPErrors errors;
  TXBReader reader(errors, root);
  TMemoryStream s{xml};
  reader.LoadFromStream(s);
}

}  // namespace lds::test

namespace lds::test {

/// Reads the styles, shared strings, workbook and worksheet parts of a package through the element
/// classes and writes them back (streamed items are held in memory between reading and writing, as a
/// reader and writer of the workbook model would hold them); every other part is copied. Returns the
/// text of each part written through the elements.
std::vector<std::pair<std::string, std::string>> RoundTripPackage(const std::string& inPath,
                                                                  const std::string& outPath);

/// A part's XML text read and written back through a fresh document.
std::string RoundTripPart(const std::string& partName, const std::string& xml);

}  // namespace lds::test
