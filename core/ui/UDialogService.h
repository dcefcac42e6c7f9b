// The one place where windows ask the user something: message boxes, confirmations, input boxes and
// file dialogs. Tests replace it with a recording service that answers from a queue.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace lds {

enum class TDialogAnswer { Ok, Cancel, Yes, No };

class TDialogService {
public:
  virtual ~TDialogService() = default;
  virtual void ShowMessage(QWidget* parent, const std::string& text) = 0;
  virtual void ShowError(QWidget* parent, const std::string& text) = 0;
  /// Yes, No or Cancel (Cancel only when allowCancel). Yes is the answer that acts: the default
  /// button, and Escape's answer, is the one that changes nothing (Cancel when offered, else No).
  virtual TDialogAnswer Confirm(QWidget* parent, const std::string& text, bool allowCancel) = 0;
  /// False when the user cancelled; value holds the preset and receives the entry.
  virtual bool InputBox(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& value) = 0;
  /// Empty when cancelled.
  virtual std::string OpenFileName(QWidget* parent, const std::string& filter, const std::string& preset) = 0;
  virtual std::string SaveFileName(QWidget* parent, const std::string& filter, const std::string& preset) = 0;
  /// A folder; empty when cancelled.
  virtual std::string SelectDirectory(QWidget* parent, const std::string& preset) = 0;
};

/// Real dialogs.
class TQtDialogService : public TDialogService {
public:
  void ShowMessage(QWidget* parent, const std::string& text) override;
  void ShowError(QWidget* parent, const std::string& text) override;
  TDialogAnswer Confirm(QWidget* parent, const std::string& text, bool allowCancel) override;
  bool InputBox(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& value) override;
  std::string OpenFileName(QWidget* parent, const std::string& filter, const std::string& preset) override;
  std::string SaveFileName(QWidget* parent, const std::string& filter, const std::string& preset) override;
  std::string SelectDirectory(QWidget* parent, const std::string& preset) override;
};

/// Records every text asked and answers from queues set beforehand; never blocks.
class TRecordingDialogService : public TDialogService {
public:
  struct TRecord {
    std::string Kind;  ///< "Message", "Error", "Confirm", "Input", "Open", "Save", "Folder"
    std::string Text;
    QWidget* Over = nullptr;  ///< the parent it was asked with: the window it opens over
  };
  void ShowMessage(QWidget* parent, const std::string& text) override { Records.push_back({"Message", text, parent}); }
  void ShowError(QWidget* parent, const std::string& text) override { Records.push_back({"Error", text, parent}); }
  TDialogAnswer Confirm(QWidget* parent, const std::string& text, bool allowCancel) override;
  bool InputBox(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& value) override;
  std::string OpenFileName(QWidget* parent, const std::string& filter, const std::string& preset) override;
  std::string SaveFileName(QWidget* parent, const std::string& filter, const std::string& preset) override;
  std::string SelectDirectory(QWidget* parent, const std::string& preset) override;

  std::vector<TRecord> Records;
  std::vector<std::string> Presets;   ///< what each file dialog was opened on
  std::deque<TDialogAnswer> Answers;  ///< next confirmations; "No" when empty
  std::deque<std::string> FileNames;  ///< next file dialogs; "" (cancel) when empty
  std::deque<std::string> Inputs;     ///< next input boxes; cancel when empty
};

/// A file-dialog filter of "Name (*.a;*.b)|*.a;*.b" pairs in Qt's form: "Name (*.a *.b)" lines joined by ";;",
/// each pattern list shown once.
std::string QtFileFilter(const std::string& filter);

/// The service in use (the real one unless replaced).
TDialogService& DialogService();
/// Replaces the service; null restores the real one. Returns the previous replacement.
std::unique_ptr<TDialogService> SetDialogService(std::unique_ptr<TDialogService> service);

}  // namespace lds
