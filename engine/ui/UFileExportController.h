// The roles of a destination's format part and of a folder destination's part, as the file and folder
// pages call them.
#pragma once

#include <string>

#include "engine/USourceOptions.h"
#include "engine/ui/UDataConvertController.h"

namespace lds {

class TFileExportController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TFileExportController"; }
  /// The destination file name changed.
  virtual void DestFileChanged(const std::string&) {}
  /// A new source was chosen.
  virtual void SourceChanged(TSourceOptions*) {}
};

class TDestSetContainController : public TDataConvertController {
public:
  const char* ClassName() const override { return "TDestSetContainController"; }
  virtual void SourceChanged(TSourceOptions*) {}
};

}  // namespace lds
