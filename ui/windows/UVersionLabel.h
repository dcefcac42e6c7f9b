// A label that shows a program file's version through a mask.
#pragma once

#include <string>

#include <QLabel>

namespace lds {

class TVersionLabel : public QLabel {
  Q_OBJECT
public:
  explicit TVersionLabel(QWidget* parent = nullptr);

  /// A different name (letter case ignored) resolves to the program file and updates the caption.
  void SetFileName(const std::string& fileName);
  void SetMask(const std::string& mask);
  const std::string& FileName() const { return FileName_; }
  const std::string& Mask() const { return Mask_; }

private:
  void UpdateCaption();
  std::string FileName_;
  std::string Mask_ = "Version %s.%s (Release %s Build %s)";
};

}  // namespace lds
