// Style-sheet elements: the departures from the generated pattern.
#include "xlsx/xbParserXLSX.h"

namespace lds {

// Every border counts, so a list of empty borders keeps its items.
int TCT_Borders::CheckAssigned() {
  int children = 0;
  for (int i = 0; i < border.Count(); ++i) children += 1 + border.GetItems(i)->CheckAssigned();
  return SetFlags(children, count != 0 ? 1 : 0);
}

// An xf always writes its five ids, so the positions of the others stay.
int TCT_Xf::CheckAssigned() {
  int result = CheckAssignedGen();
  if (!(FElementFlags & 2)) {
    FElementFlags |= 2;
    ++result;
  }
  return result;
}

// A fill with nothing set is written as an empty pattern fill: readers refuse a fill without any.
int TCT_Fill::CheckAssigned() {
  int result = CheckAssignedGen();
  if (result == 0) FElementFlags = 1;
  return result;
}

void TCT_Fill::WriteElements(TXbWriteXML& writer) {
  if (!patternFill.Assigned() && !gradientFill.Assigned()) {
    writer.SimpleTag("patternFill");
    return;
  }
  WriteElementsGen(writer);
}

}  // namespace lds
