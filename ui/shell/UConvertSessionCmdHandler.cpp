// Command-line run of one session.
#include "ui/shell/UConvertSessionCmdHandler.h"

#include "engine/UConvertSession.h"
#include "engine/UOutputer.h"
#include "engine/USessionExecutor.h"

namespace lds {

TConvertTypeOptions* CurrentConvertTypeOptions = nullptr;

namespace {

// Keeps the status word of every item, for the exit status of the run.
class TItemStatusTally : public TBatchOutputer {
public:
  const char* ClassName() const override { return "TItemStatusTally"; }
  void BeginItem(const std::string&) override {}
  void SetStatus(const std::string& statusWord) override {
    if (statusWord != "Success") AllSucceeded = false;
  }
  void SetRecords(int) override {}
  void SetExtra(const std::string&) override {}
  void Clear() override { AllSucceeded = true; }
  void SetTotal(int) override {}
  void Finish(int) override {}
  void Message(const std::string&) override {}

  bool AllSucceeded = true;
};

// Clears the process-wide reference when the session it points into goes.
struct TCurrentConvertTypeScope {
  explicit TCurrentConvertTypeScope(TConvertTypeOptions* options) { CurrentConvertTypeOptions = options; }
  ~TCurrentConvertTypeScope() { CurrentConvertTypeOptions = nullptr; }
};

}  // namespace

bool TConvertSessionCmdHandler::Run(const std::string& sessionFile, const std::string& logFile) {
  std::unique_ptr<TTaskSession> loaded = SessionObjectFactory->NewSessionFromFile(sessionFile);
  auto& session = CheckedCast<TConvertSession>(*loaded, "TConvertSession");
  std::unique_ptr<TOutputer> outputer = SessionObjectFactory->NewOutputer(sessionFile, logFile);
  std::unique_ptr<TSessionExecutor> executor = SessionObjectFactory->NewSessionExecutor(sessionFile);
  TCurrentConvertTypeScope current(session.ConvertTypeOptions.get());
  TItemStatusTally tally;
  executor->SetSession(&session);
  executor->SetOutputer(outputer.get());
  executor->SetCmdLineRun(true);
  if (auto* convert = dynamic_cast<TConvertSessionExecutor*>(executor.get())) convert->SetBatchOutputer(&tally);
  bool ran = executor->Execute();
  return ran && tally.AllSucceeded;
}

}  // namespace lds
