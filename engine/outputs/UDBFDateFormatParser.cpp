// DBF dates: the Access rewrites, without four formats its files do not take.
#include "engine/outputs/UDBFDateFormatParser.h"

namespace lds {

void TDBFDateFormatParser::InitConvertibleFormats() {
  TAccessDateFormatParser::InitConvertibleFormats();
  for (const char* f :
       {"yyyy_mm_dd hh24:mi:ss", "yyyy_mm_dd hh24_mi_ss", "dd/mon/yyyy:hh24:mi:ss TZR", "yyyy-mm-dd hh24:mi:ss UTC"})
    convertibleFormats_.Delete(convertibleFormats_.IndexOf(f));
}

}  // namespace lds
