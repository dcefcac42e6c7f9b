// Command-line run of one session.
#include "ui/shell/UConvertSessionCmdHandler.h"

#include <map>
#include <utility>

#include "core/UStringUtils.h"
#include "engine/UConvertSession.h"
#include "engine/UOutputer.h"
#include "engine/USessionExecutor.h"
#include "ui/shell/UCmdLineProcessor.h"

namespace lds {

TConvertTypeOptions* CurrentConvertTypeOptions = nullptr;

namespace {

// Passes everything on to the run's outputer and says on stderr what the user must know without a
// log: why items failed, what rows were refused and where they went.
class TItemStatusOutputer : public TConvertOutputer {
public:
  explicit TItemStatusOutputer(TConvertOutputer& inner) : Inner(inner) {}
  const char* ClassName() const override { return "TItemStatusOutputer"; }

  void Init() override {
    TConvertOutputer::Init();
    Inner.Status = Status;
  }
  void Reset() override { Inner.Reset(); }
  void Output(const std::string& text) override {
    Inner.Output(text);
    SayLogFailure();
  }
  // Why an item failed reaches the user with or without a log file.
  void OutputError(const std::string& text) override {
    Inner.OutputError(text);
    SayLogFailure();
    PrintToStderr(text);
    // A failed item still names the rows it rejected before the failure.
    if (!Items.empty())
      for (const std::string& note : std::exchange(Items.rbegin()->second.RejectedNotes, {}))
        PrintToStderr(FirstLine(note));
  }
  void OnError(TConvertStatus& status) override {
    TItemErrors& item = Items[status.Item];
    if (item.FirstError.empty()) {
      item.FirstError = status.ErrorText;
      item.FirstReason = status.ErrorReason;
    }
    if (status.ErrorIsRejectedRowsNote) item.RejectedNotes.push_back(status.ErrorText);
    Inner.OnError(status);
    SayLogFailure();
  }
  void OnMessage(TConvertStatus& status) override {
    // What an item left out without failing (fields, characters) is said where the user looks.
    PrintToStderr(status.Message);
    Inner.OnMessage(status);
    SayLogFailure();
  }
  void OnStart(TConvertStatus& status) override {
    // The items before whose ends are not said yet (their files wait for their place) keep theirs.
    Items[status.Item] = {};
    Inner.OnStart(status);
  }
  void OnEnd(TConvertStatus& status) override {
    // The end of an item may be said after later items began: it is known by its number.
    TItemErrors item;
    if (auto it = Items.find(status.Item); it != Items.end()) {
      item = std::move(it->second);
      Items.erase(it);
    }
    if (status.ErrorCount > 0) {
      // Rows the writer refused make the item partly done: what and where, also without a log.
      PrintToStderr(status.DestDesc + ": " + CountText(status.RowsConverted, "record", "records") + " written, " +
                    CountText(status.ErrorCount, "row", "rows") +
                    " could not be converted; the first: " + Headline(item.FirstError, item.FirstReason));
      for (const std::string& note : item.RejectedNotes) PrintToStderr(FirstLine(note));
    }
    Inner.OnEnd(status);
    SayLogFailure();
  }
  void OnProgress(TConvertStatus& status) override { Inner.OnProgress(status); }

  TConvertOutputer& Inner;

private:
  // A log cut short (a full disk, a file size limit) is said where the user looks, once.
  void SayLogFailure() {
    if (Inner.LogFailure.empty() || LogFailureSaid) return;
    LogFailureSaid = true;
    PrintToStderr(Inner.LogFailure);
  }
  static std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    size_t rest = text.find_first_not_of("\r\n", line.size());
    return rest == std::string::npos ? line
                                     : line + " (" + text.substr(rest, text.find_first_of("\r\n", rest) - rest) + ")";
  }
  // The error's first line and why the record failed: a write error's second line lists the
  // record's values, and its reason comes after them.
  static std::string Headline(const std::string& text, const std::string& reason) {
    const std::string line = text.substr(0, text.find_first_of("\r\n"));
    const std::string why = reason.substr(0, reason.find_first_of("\r\n"));
    if (why.empty()) return FirstLine(text);
    if (line.find(why) != std::string::npos) return line;
    return line + " (" + why + ")";
  }
  // What each item's rows met, until its end is said.
  struct TItemErrors {
    std::string FirstError, FirstReason;
    std::vector<std::string> RejectedNotes;
  };
  std::map<unsigned, TItemErrors> Items;
  bool LogFailureSaid = false;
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
  // A session that names nothing to export would end as a success that wrote nothing.
  if (session.GetItemCount() == 0)
    throw Exception(
        "The session names nothing to export: no collection, no query (a .ula session lists its "
        "collections under \"Collections\")");
  std::unique_ptr<TOutputer> outputer = SessionObjectFactory->NewOutputer(sessionFile, logFile);
  std::unique_ptr<TSessionExecutor> executor = SessionObjectFactory->NewSessionExecutor(sessionFile);
  TCurrentConvertTypeScope current(session.ConvertTypeOptions.get());
  TItemStatusOutputer watch(CheckedCast<TConvertOutputer>(*outputer, "TConvertOutputer"));
  watch.LogFile = outputer->LogFile;  // the executor keeps destinations off the log file
  executor->SetSession(&session);
  executor->SetOutputer(&watch);
  executor->SetCmdLineRun(true);
  bool ran = executor->Execute();
  // The exit status follows from how the items ended, never from what was said of them.
  const auto* run = dynamic_cast<const TConvertSessionExecutor*>(executor.get());
  return ran && run && run->RunSucceeded();
}

}  // namespace lds
