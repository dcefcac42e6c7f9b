// The registered query window and its stand-in page.
#include "ui/windows/UMongoQueryForm.h"

namespace lds {

TMongoQueryForm::TMongoQueryForm() {
  setObjectName("TMongoQueryForm");
  setWindowTitle("Query");
}

void RegisterMongoQueryFormClass() {
  if (!TRttiUtil::IsClassRegistered(MongoQueryFormClassName))
    TRttiUtil::RegisterClassType<TMongoQueryForm>(MongoQueryFormClassName);
}

IMongoQueryForm* NewMongoQueryForm() {
  return TRttiUtil::CreateObjectAs<IMongoQueryForm>(MongoQueryFormClassName).release();
}

}  // namespace lds
