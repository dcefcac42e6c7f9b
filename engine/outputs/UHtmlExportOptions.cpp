// HTML format options.
#include "engine/outputs/UHtmlExportOptions.h"

namespace lds {

void THtmlExportOptions::CreateWriter() {
  auto w = std::make_unique<THtmlWriter>();
  HtmlWriter = w.get();
  Writer = std::move(w);
}

}  // namespace lds
