// The abstraction of a progress display (downloads, window runs).
#pragma once

#include <string>

#include "core/URttiUtil.h"

namespace lds {

// Defines the calls by which a task reports progress, with a silent implementation for when
// nothing is to be displayed. The base only stores the start time, step and unit word.
class TProgressMonitor : public TObject {
public:
  const char* ClassName() const override { return "TProgressMonitor"; }

  virtual void SetMax(int n) = 0;
  virtual void Progress(int n) = 0;
  virtual void Done(int n) = 0;
  virtual void Reset() = 0;
  virtual void Notify(const std::string& text) = 0;
  virtual void Message(const std::string& text) = 0;
  // Zero becomes 1, so this setter never leaves Step at zero; negative values pass unchanged.
  void SetStep(int n) { Step = n == 0 ? 1 : n; }

  double StartTime = 0;
  int Step = 1;
  std::string UnitWord;
};

/// Shows nothing (unattended runs).
class TMockProgressMonitor : public TProgressMonitor {
public:
  const char* ClassName() const override { return "TMockProgressMonitor"; }
  // SetStep is inherited, so Step still changes here.
  void SetMax(int) override {}
  void Progress(int) override {}
  void Done(int) override {}
  void Reset() override {}
  void Notify(const std::string&) override {}
  void Message(const std::string&) override {}
};

}  // namespace lds
