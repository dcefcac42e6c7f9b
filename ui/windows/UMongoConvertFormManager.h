// The form manager of the MongoDB export program: opens query windows as tabs.
#pragma once

#include <string>

#include "ui/windows/UConvertFormManager.h"

namespace lds {

class TMongoConvertFormManager : public TConvertFormManager {
public:
  using TConvertFormManager::TConvertFormManager;
  /// A new query window with the tab caption name + " Query".
  void NewQueryForm(const std::string& name);
  /// A new query window on the text, run at once; caption name + " " + text.
  void OpenQuery(const std::string& queryText, const std::string& name);
};

}  // namespace lds
