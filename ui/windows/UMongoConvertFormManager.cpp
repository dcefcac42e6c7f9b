// The form manager of the MongoDB export program.
#include "ui/windows/UMongoConvertFormManager.h"

#include "mongo/UMongoObjectFactory.h"
#include "mongo/ui/UMongoQueryForm.h"

namespace lds {
namespace {

IMongoQueryForm* AddQueryForm(TMDIPager& pager, const std::string& caption) {
  IMongoQueryForm* query = nullptr;
  QWidget* form = pager.AddForm(
      [&] {
        query = NewMongoQueryForm();
        return query->Widget();
      },
      caption);
  return form ? query : nullptr;
}

// "name what", or "what" alone for a query with no name (no blank before it in the tab and the title).
std::string Caption(const std::string& name, const std::string& what) {
  return name.empty() ? what : name + " " + what;
}

}  // namespace

void TMongoConvertFormManager::NewQueryForm(const std::string& name) {
  IMongoQueryForm* query = AddQueryForm(*Pager, Caption(name, "Query"));
  if (query) query->SetObjectFactory(SourceMongoObjectFactory);
}

void TMongoConvertFormManager::OpenQuery(const std::string& queryText, const std::string& name) {
  IMongoQueryForm* query = AddQueryForm(*Pager, Caption(name, queryText));
  if (!query) return;
  query->SetObjectFactory(SourceMongoObjectFactory);
  query->SetQueryText(queryText);
  query->RunQuery();
}

}  // namespace lds
