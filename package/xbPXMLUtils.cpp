// The decoded attribute list of the current start tag, with its two name hashes.
#include "package/xbPXMLUtils.h"

#include "package/xbPUtils.h"

namespace lds {

// Keeps the attributes of one start tag both as slices of the markup and as decoded strings of its
// own. Entries are reused from tag to tag, so those from count_ on are leftovers. The reader
// refills the list for each start tag and may then rename entries; lookups and hashes use the
// resulting names.
void TXbXMLAttributeList::Assign(const TXbXmlAttributeArray& raw, int count) {
  count_ = 0;
  AddList(raw, count);
}

// Needs slices that are still valid. It undoes SetName and empties entries made by Add, which have
// no slices.
void TXbXMLAttributeList::Decode() {
  for (int i = 0; i < count_; ++i) {
    auto& a = items_[static_cast<size_t>(i)];
    a.Name.assign(a.RawName);
    a.Value.clear();
    XmlDecodeTextTo(a.RawValue, a.Value, OoxmlEscapes);
  }
}

uint32_t TXbXMLAttributeList::GetHashA(int index) const { return XmlByteSum(GetAttributes(index)); }

uint32_t TXbXMLAttributeList::GetHashB(int index) const { return XmlByteHashRS(GetAttributes(index)); }

std::string TXbXMLAttributeList::GetPairText(int index) const {
  return GetAttributes(index) + "=\"" + GetValues(index) + "\"";
}

void TXbXMLAttributeList::Add(std::string_view name, std::string_view value) {
  if (static_cast<size_t>(count_) >= items_.size()) items_.resize(items_.size() + 255);
  auto& a = items_[static_cast<size_t>(count_++)];
  // A reused entry may still hold slices of an earlier tag.
  a.RawName = {};
  a.RawValue = {};
  a.Name.assign(name);
  a.Value.assign(value);
}

void TXbXMLAttributeList::AddList(const TXbXmlAttributeArray& raw, int count) {
  for (int i = 0; i < count; ++i) {
    if (static_cast<size_t>(count_) >= items_.size()) items_.resize(items_.size() + 255);
    auto& a = items_[static_cast<size_t>(count_++)];
    const auto& r = raw[static_cast<size_t>(i)];
    a.RawName = r.RawName;
    a.RawValue = r.RawValue;
    a.Name.assign(r.RawName);
    a.Value.clear();
    XmlDecodeTextTo(r.RawValue, a.Value, OoxmlEscapes);
  }
}

// The first of equal names wins; the pointer holds until the list is refilled or grows.
const std::string* TXbXMLAttributeList::Find(std::string_view name) const {
  for (int i = 0; i < count_; ++i)
    if (items_[static_cast<size_t>(i)].Name == name) return &items_[static_cast<size_t>(i)].Value;
  return nullptr;
}

}  // namespace lds
