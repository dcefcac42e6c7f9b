// Version label: the program file's four version parts through a printf-like mask.
#include "ui/windows/UVersionLabel.h"

#include "core/SysUtils.h"
#include "core/UFileUtils.h"
#include "core/UVersionInfo.h"

namespace lds {

namespace {
// Each "%s" of the mask takes the next part; "%%" is a percent sign.
std::string FormatMask(const std::string& mask, const std::string (&parts)[4]) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '%' && i + 1 < mask.size()) {
      if (mask[i + 1] == 's') {
        if (next < 4) out += parts[next++];
        ++i;
        continue;
      }
      if (mask[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += mask[i];
  }
  return out;
}
}  // namespace

TVersionLabel::TVersionLabel(QWidget* parent) : QLabel(parent) { setObjectName("VersionLabel1"); }

void TVersionLabel::SetFileName(const std::string& fileName) {
  if (SameText(fileName, FileName_)) return;
  // At run time the label always describes the program file itself.
  FileName_ = GetExeName();
  UpdateCaption();
}

void TVersionLabel::SetMask(const std::string& mask) {
  if (mask == Mask_) return;
  Mask_ = mask;
  UpdateCaption();
}

void TVersionLabel::UpdateCaption() {
  std::string version = GetFileVersionText(FileName_);
  if (version.empty()) version = "x.x.x.x";
  TVersionParts p = SplitVersionText(version);
  const std::string parts[4] = {p.Major, p.Minor, p.Release, p.Build};
  setText(QString::fromStdString(FormatMask(Mask_, parts)));
}

}  // namespace lds
