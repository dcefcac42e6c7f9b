// A batch-file dialog and creator as a scheduler form builds them: its own controls and options,
// recording what it would write.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/UFileNameEdit.h"
#include "core/ui/UModalForm.h"
#include "scheduler/UBatchOptions.h"
#include "scheduler/ui/UBatchFileCreateDlg.h"

namespace lds::test {

// Provides a batch-file dialog that can be driven without writing a file. The creator builds the
// dialog and hands it the file kind; the OK button runs the base's check and write, and the
// options object keeps each write as a line of text for the test to compare.
class TRecordingBatchOptions : public TBatchOptions {
public:
  // Fields are joined in a fixed order, for example "/s/a.uld|/s/other.log|/s/a.sh|session".
  void WriteBatchFile() override { Written.push_back(SessionFile + "|" + LogFile + "|" + BatchFile + "|" + FileKind); }
  std::vector<std::string> Written;
};

class TTestBatchDlg : public TBatchFileCreateDlg {
public:
  TTestBatchDlg() {
    setObjectName("TestBatchDlg");
    SessionFileLabel = new QLabel("Session File", this);
    SessionFileEdit = new TFileNameEdit(this);
    LogFileEdit = new TFileNameEdit(this);
    BatchFileEdit = new TFileNameEdit(this);
    // Batch is a member, so what it recorded disappears with the dialog.
    Options = &Batch;
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    connect(ok, &QPushButton::clicked, this, [this] {
      // A refused check returns before accept(), which leaves the dialog open.
      if (!ApplyAndWrite()) return;
      Accepted = true;
      accept();
    });
  }
  bool Execute() override {
    ExecModal(*this);
    return Accepted;
  }
  TRecordingBatchOptions Batch;
};

class TTestBatchCreator : public TBatchFileCreator {
public:
  std::unique_ptr<TBatchFileCreateDlg> NewDialog() override {
    auto dialog = std::make_unique<TTestBatchDlg>();
    dialog->SetFileKind(FileKind);
    return dialog;
  }
};

}  // namespace lds::test
