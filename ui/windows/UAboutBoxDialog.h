// The about box of the product and the component that shows it.
#pragma once

#include <string>

#include <QDialog>

class QLabel;

namespace lds {

class THyperLink;
class TVersionLabel;

class TAboutBox : public QDialog {
  Q_OBJECT
public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* ProductName = nullptr;
  TVersionLabel* VersionLabel1 = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* HyperType = nullptr;
  THyperLink* HyperLink1 = nullptr;
  QLabel* Comments = nullptr;
};

class TAboutBoxDialog {
public:
  /// Shows the about box modally; true afterwards.
  bool Execute(QWidget* parent = nullptr);
  /// Fills a box with the texts (Execute shows it).
  void Prepare(TAboutBox& box) const;

  std::string ProductName, Copyright, Comments, HyperType, URL;
};

/// The product's copyright notice, ending with the current year.
std::string ProductCopyright();
/// The about box of the product (the main window's "About").
void ShowProductAbout(QWidget* parent = nullptr);

}  // namespace lds
