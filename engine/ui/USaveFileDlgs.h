// The destination step's forms: one per format for one output file, one per format for a folder of
// output files. They carry the controls of the destination, format and field map parts and, on the
// text forms, the presets of the file type.
#pragma once

#include <memory>
#include <string>

#include "core/URttiUtil.h"
#include "engine/ui/UWizardDlg.h"

class QComboBox;
class QGridLayout;
class QTableWidget;

namespace lds {

class TConvertSessionObjectFactory;
class TFilenameComboEdit;

/// The encodings every destination page offers, in order.
extern const char* const kDestEncodings[5];

/// Common part of the destination forms.
class TSaveDestDlg : public TWizardDlg {
  Q_OBJECT
public:
  TSaveDestDlg();
  const char* ClassName() const override { return "TSaveDestDlg"; }

protected:
  /// "Filename:" with "edtDataFile" (typing allowed).
  TFilenameComboEdit* AddFileRow(const char* defaultExt, const char* filter);
  /// "Data Folder:" with "edtDataFolder".
  void AddFolderRow();
  /// A labelled control on the next row of the options grid.
  void AddRow(const char* caption, QWidget* control, QWidget* extra = nullptr);
  /// "Encoding:" with "cbbEncoding" (UTF-8 selected where it shows).
  QComboBox* AddEncodingRow(bool hidden = false);
  /// The delimited text options: delimiter and quote (each with "..."), header, CR LF, quoted numbers, trailing.
  void AddTextOptions();
  /// The field map grid, its caption and Select All / Select None; folder forms add "Map Columns For Similar Files".
  /// `note`: a line under the grid (it goes and comes with the grid).
  /// Only SQL scripts read a NullIf: the other pages do not offer the column.
  QTableWidget* AddFieldMap(const char* caption, bool isNumeric, bool mapColumns, const char* note = nullptr,
                            bool nullIf = false);
  QGridLayout* Options = nullptr;
};

class TSaveTxtDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveTxtDlg();
  const char* ClassName() const override { return "TSaveTxtDlg"; }
  void SetFileType(const std::string& fileType) override;
};

class TSaveXmlDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveXmlDlg();
  const char* ClassName() const override { return "TSaveXmlDlg"; }
};

class TSaveJsonDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveJsonDlg();
  const char* ClassName() const override { return "TSaveJsonDlg"; }
};

class TSaveHtmlDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveHtmlDlg();
  const char* ClassName() const override { return "TSaveHtmlDlg"; }
};

class TSaveSqlDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveSqlDlg();
  const char* ClassName() const override { return "TSaveSqlDlg"; }
};

class TSaveTxtSetDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveTxtSetDlg();
  const char* ClassName() const override { return "TSaveTxtSetDlg"; }
  void SetFileType(const std::string& fileType) override;
};

class TSaveXmlSetDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveXmlSetDlg();
  const char* ClassName() const override { return "TSaveXmlSetDlg"; }
};

class TSaveJsonSetDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveJsonSetDlg();
  const char* ClassName() const override { return "TSaveJsonSetDlg"; }
};

/// The HTML folder form.
class TSaveFileSetDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveFileSetDlg();
  const char* ClassName() const override { return "TSaveFileSetDlg"; }
};

class TSaveSqlSetDlg : public TSaveDestDlg {
  Q_OBJECT
public:
  TSaveSqlSetDlg();
  const char* ClassName() const override { return "TSaveSqlSetDlg"; }
};

/// Registers the forms for creation by name.
void RegisterSaveFileDlgClasses();

}  // namespace lds
