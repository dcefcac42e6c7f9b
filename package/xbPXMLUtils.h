// The decoded attribute list of the current start tag, with its two name hashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lds {

/// One attribute of the current start tag: raw slices into the reader's buffer and decoded texts.
struct TXbXmlAttribute {
  std::string_view RawName;   ///< valid only during the reader's event
  std::string_view RawValue;  ///< valid only during the reader's event
  std::string Name;
  std::string Value;
};

using TXbXmlAttributeArray = std::vector<TXbXmlAttribute>;

/// Decoded attributes of one start tag.
class TXbXMLAttributeList {
public:
  /// Empties the list, takes the raw entries and decodes them.
  void Assign(const TXbXmlAttributeArray& raw, int count);
  void Decode();
  int Count() const { return count_; }
  const std::string& GetAttributes(int index) const { return items_[static_cast<size_t>(index)].Name; }
  const std::string& GetValues(int index) const { return items_[static_cast<size_t>(index)].Value; }
  /// The value as it stands in the markup; valid only during the reader's event.
  std::string_view GetRawValue(int index) const { return items_[static_cast<size_t>(index)].RawValue; }
  /// Gives an attribute the name its namespace is known by (the reader resolves prefixes).
  void SetName(int index, std::string name) { items_[static_cast<size_t>(index)].Name = std::move(name); }
  uint32_t GetHashA(int index) const;        ///< byte sum of the raw name
  uint32_t GetHashB(int index) const;        ///< RS hash of the raw name
  std::string GetPairText(int index) const;  ///< name="value"
  void Add(std::string_view name, std::string_view value);
  void AddList(const TXbXmlAttributeArray& raw, int count);
  void Clear() { count_ = 0; }
  /// The value of the named attribute, or nullptr.
  const std::string* Find(std::string_view name) const;
  /// Whether values decode the _xHHHH_ escapes of SpreadsheetML text.
  bool OoxmlEscapes = true;

private:
  TXbXmlAttributeArray items_;
  int count_ = 0;
};

}  // namespace lds
