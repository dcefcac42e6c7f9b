// The format parts of the text destinations: delimited text, XML, JSON, HTML and SQL script.
#pragma once

#include <string>

#include "engine/outputs/UHtmlExportOptions.h"
#include "engine/outputs/UJsonExportOptions.h"
#include "engine/outputs/USqlExportOptions.h"
#include "engine/outputs/UTxtExportOptions.h"
#include "engine/outputs/UXmlExportOptions.h"
#include "engine/ui/UFileExportController.h"

// Declares the settings pages of the text export formats. Apart from HTML, which has no settings,
// each format has a UI package of widget pointers, a view that exposes those widgets as plain
// values, and a controller that ties the view to a typed options object. Settings travel from the
// options to the widgets in ModelToView and back in ViewToModel, so the view is the one place
// where widget state and plain strings or flags meet. A controller needs its view created before
// its typed view accessor is of use.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace lds {

// The pointers start null. Those marked optional may stay null on a form that lacks the control,
// so any use of them needs a null check first.
class TTxtExportUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TTxtExportUIPackage"; }
  void Bind(QWidget* form) override;
  QComboBox* cbbDelimiter = nullptr;
  QComboBox* cbbQuote = nullptr;
  QCheckBox* chkQuotedNumber = nullptr;  ///< optional
  QCheckBox* chkHeader = nullptr;
  QCheckBox* chkAppendTrailing = nullptr;  ///< optional
  QCheckBox* chkReplaceCRLF = nullptr;
  QPushButton* btnDelimiterCustom = nullptr;
  QPushButton* btnQuoteCustom = nullptr;
  QPushButton* btnBlobFieldSetting = nullptr;  ///< optional
};

class TTxtExportView : public TDataConvertView {
public:
  explicit TTxtExportView(TTxtExportUIPackage& package);
  ~TTxtExportView() override;
  const char* ClassName() const override { return "TTxtExportView"; }
  std::string GetDelimiter() const;
  void SetDelimiter(const std::string& text);
  std::string GetQuote() const;
  void SetQuote(const std::string& text);
  bool GetHeader() const;
  void SetHeader(bool on);
  bool GetReplaceCRLF() const;
  void SetReplaceCRLF(bool on);
  bool GetQuotedNumber() const;
  void SetQuotedNumber(bool on);
  bool GetTrailing() const;
  void SetTrailing(bool on);
  void CustomDelimiter();
  void CustomQuote();

  // Held by reference and not owned: the package must outlive the view.
  TTxtExportUIPackage& Package;
  std::string FileKind;  ///< "txt", "csv", "tsv" or empty
  /// The user values under which this kind of page remembers its delimiter and its quote.
  const char* DelimiterValueName() const;
  // DelimiterValueName and this one are separate names, so the delimiter and the quote are
  // remembered independently of each other.
  const char* QuoteValueName() const;
};

class TTxtExportController : public TFileExportController {
public:
  const char* ClassName() const override { return "TTxtExportController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void SourceChanged(TSourceOptions* options) override;
  // The cast is not checked at run time, so View must hold a TTxtExportView. While View is empty
  // the result is null.
  TTxtExportView* TxtView() const { return static_cast<TTxtExportView*>(View.get()); }
  // Starts null and is a plain pointer, so destroying the controller does not delete the options
  // it points to.
  TTxtExportOptions* Options = nullptr;
};

// Only the node type combo is a required control; a form may leave out either or both name boxes.
class TXmlExportUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TXmlExportUIPackage"; }
  void Bind(QWidget* form) override;
  QComboBox* cbbFieldNodeType = nullptr;
  QLineEdit* edtRootName = nullptr;    ///< optional
  QLineEdit* edtRecordName = nullptr;  ///< optional
};

class TXmlExportView : public TDataConvertView {
public:
  explicit TXmlExportView(TXmlExportUIPackage& package);
  const char* ClassName() const override { return "TXmlExportView"; }
  std::string GetNodeType() const;
  void SetNodeType(const std::string& text);
  std::string GetRootName() const;
  void SetRootName(const std::string& text);
  std::string GetRecordName() const;
  void SetRecordName(const std::string& text);
  bool Validate() override;

  TXmlExportUIPackage& Package;
  // These strings belong to the view, so they exist even on a form without the optional name
  // boxes.
  std::string RootName, RecordName;
};

class TXmlExportController : public TFileExportController {
public:
  const char* ClassName() const override { return "TXmlExportController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void SourceChanged(TSourceOptions* options) override;
  // Same condition as TxtView: null before the view exists, and valid only if View really is a
  // TXmlExportView.
  TXmlExportView* XmlView() const { return static_cast<TXmlExportView*>(View.get()); }
  TXmlExportOptions* Options = nullptr;
};

// Neither control is marked optional here, so a form for this page is expected to have both.
class TJsonExportUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TJsonExportUIPackage"; }
  void Bind(QWidget* form) override;
  QComboBox* cbbJsonFormat = nullptr;
  QLineEdit* edtArrayName = nullptr;
};

class TJsonExportView : public TDataConvertView {
public:
  explicit TJsonExportView(TJsonExportUIPackage& package);
  const char* ClassName() const override { return "TJsonExportView"; }
  std::string GetFormat() const;
  void SetFormat(const std::string& text);
  std::string GetArrayName() const;
  void SetArrayName(const std::string& text);
  void FormatChanged();
  bool Validate() override;
  TJsonExportUIPackage& Package;
};

class TJsonExportController : public TFileExportController {
public:
  const char* ClassName() const override { return "TJsonExportController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void SourceChanged(TSourceOptions* options) override;
  // An unchecked downcast again: replacing the view with another class means changing this
  // accessor too.
  TJsonExportView* JsonView() const { return static_cast<TJsonExportView*>(View.get()); }
  TJsonExportOptions* Options = nullptr;
};

/// The HTML page has no settings.
class THtmlExportUIPackage : public TPartUIPackage {
public:
  // Adds no pointers and no Bind of its own, so binding is whatever TPartUIPackage does.
  const char* ClassName() const override { return "THtmlExportUIPackage"; }
};

// Overrides nothing but the class name. The model, view and value exchange steps all come
// unchanged from TFileExportController, and there is no typed options pointer to keep in step.
class THtmlExportController : public TFileExportController {
public:
  const char* ClassName() const override { return "THtmlExportController"; }
};

class TSqlExportUIPackage : public TPartUIPackage {
public:
  const char* ClassName() const override { return "TSqlExportUIPackage"; }
  void Bind(QWidget* form) override;
  QComboBox* cbbDBType = nullptr;
  QLineEdit* edtTable = nullptr;      ///< optional
  QLineEdit* edtSchema = nullptr;     ///< optional
  QComboBox* cbbMode = nullptr;       ///< optional
  QLabel* lblUpdateKey = nullptr;     ///< optional
  // The update key has two possible controls, this text box and the combo below it. A form may
  // have either, both or neither, while GetUpdateKey and SetUpdateKey deal in a single string.
  QLineEdit* edtUpdateKey = nullptr;  ///< optional
  QComboBox* cbbUpdateKey = nullptr;  ///< optional
  QTableWidget* grdFields = nullptr;  ///< optional: the field map grid of the same page
};

class TSqlExportView : public TDataConvertView {
public:
  explicit TSqlExportView(TSqlExportUIPackage& package);
  const char* ClassName() const override { return "TSqlExportView"; }
  std::string GetDBType() const;
  void SetDBType(const std::string& text);
  std::string GetTableName() const;
  void SetTableName(const std::string& text);
  std::string GetMode() const;
  void SetMode(const std::string& text);
  std::string GetUpdateKey() const;
  void SetUpdateKey(const std::string& text);
  /// Without a schema box the schema is none of the page's business.
  bool HasSchema() const;
  // Ask HasSchema first: on a form without the box, this string is not a choice the user made.
  std::string GetSchema() const;
  void SetSchema(const std::string& text);
  void DBTypeChanged();
  void AdjustModes();
  void ModeChanged();
  void FillKeyList();
  bool Validate() override;

  TSqlExportUIPackage& Package;
  // Kept in the view itself, because the table box, the mode combo and both key controls are
  // optional and cannot be relied on to store the values.
  std::string TableName, Mode, UpdateKey;
  bool UseKeyList = false;
};

class TSqlExportController : public TFileExportController {
public:
  const char* ClassName() const override { return "TSqlExportController"; }
  void SetModel(TDataConvertModel* model) override;
  void CreateView() override;
  void ModelToView() override;
  void ViewToModel() override;
  void SourceChanged(TSourceOptions* options) override;
  // Valid only while View holds a TSqlExportView, and null while it is empty.
  TSqlExportView* SqlView() const { return static_cast<TSqlExportView*>(View.get()); }
  TSqlExportOptions* Options = nullptr;
};

/// Registers the format parts for creation by name.
void RegisterTextExportPageClasses();

}  // namespace lds
