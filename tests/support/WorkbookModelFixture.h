// A whole workbook model with its sheet list, as the workbook component sets it up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "workbook/XLSClassFactory.h"
#include "workbook/XLSSheetData.h"
#include "workbook/XlManager.h"

namespace lds::test {

struct TModel {
  TModel() {
    Errors.SaveToList = true;
    Manager = std::make_unique<TXlManager>(&Factory, &Errors);
    Manager->CreateData();
    Book = std::make_unique<TXLSWorkbook>(Manager.get());
    Book->InitMembers();
  }
  /// Codes of the warnings and errors reported so far.
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const auto& [text, code] : Errors.List()) codes.push_back(code);
    return codes;
  }
  /// Sheet names in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < Book->GetCount(); ++i) names.push_back(Book->GetItems(i)->GetName());
    return names;
  }

  TXLSErrorManager Errors;
  TXLSClassFactoryImpl Factory;
  std::unique_ptr<TXlManager> Manager;
  std::unique_ptr<TXLSWorkbook> Book;
};

}  // namespace lds::test
