/*
 * Computes a style entry's hash on first use and keeps it until invalidated, counts leading
 * defaults up to the first empty or ordinary entry, and records the owning list.
 */
#include "workbook/XlCommon.h"

namespace lds {

int32_t TXLSStyleObject::GetHash() {
  if (!HashValid) {
    CalcHash();
    HashValid = true;
  }
  return Hash;
}

int TXLSStyleObjectList::GetDefaultCount() const {
  int n = 0;
  for (const auto& it : items_) {
    auto* o = static_cast<TXLSStyleObject*>(it.get());
    if (!o || !o->Default) break;
    ++n;
  }
  return n;
}

TXLSStyleObject* TXLSStyleObjectList::AddObj(std::unique_ptr<TXLSStyleObject> item) {
  TXLSStyleObject* p = item.get();
  p->Owner = this;
  Add(std::move(item));
  return p;
}

}  // namespace lds
