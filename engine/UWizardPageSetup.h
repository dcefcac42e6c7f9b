// What the session object factory tells a wizard page it has made by name.
#pragma once

#include <string>

namespace lds {

class IWizardPageSetup {
public:
  virtual ~IWizardPageSetup() = default;
  /// The first page of a many-item wizard has no Back button.
  virtual void HideBackButton() = 0;
  /// The text format of a text destination page: "Txt", "Csv" or "Tsv".
  virtual void SetFileType(const std::string& fileType) = 0;
};

}  // namespace lds
