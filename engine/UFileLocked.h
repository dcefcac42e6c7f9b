// The failure of a run that finds its destination locked by another run.
#pragma once

#include "core/SysUtils.h"

namespace lds {

/// The destination is being written by another run, which holds its lock: this run does not write it
/// (TFileWriter::LockDestination).
class EFileLocked : public EInOutError {
public:
  using EInOutError::EInOutError;
  const char* ClassName() const override { return "EFileLocked"; }
};

}  // namespace lds
