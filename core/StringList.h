// TStringList: an ordered list of texts with name=value pairs, delimited and comma text, and sorted lookup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lds {

class TStringList {
public:
  enum class TDuplicates { dupIgnore, dupAccept, dupError };

  TStringList() = default;
  explicit TStringList(std::vector<std::string> items) : items_(std::move(items)) {}

  // Options; letter case is ignored by default, as in the original.
  bool CaseSensitive = false;
  TDuplicates Duplicates = TDuplicates::dupIgnore;  ///< used only while Sorted
  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';
  bool StrictDelimiter = false;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
  std::string& operator[](int i) { return items_.at(static_cast<size_t>(i)); }
  const std::vector<std::string>& Items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  /// Adds the text (at its sorted place when Sorted); returns its index.
  int Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear() { items_.clear(); }
  void Assign(const TStringList& other) { items_ = other.items_; }
  void AddStrings(const TStringList& other);

  int IndexOf(std::string_view s) const;
  bool Contains(std::string_view s) const { return IndexOf(s) >= 0; }

  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  void Sort();
  /// Binary search of a sorted list: true and the index when found, else false and the insertion index.
  bool Find(std::string_view s, int& index) const;

  // name=value entries.
  std::string Names(int i) const;
  std::string ValueFromIndex(int i) const;
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  /// Sets the value of the first entry with that name, adds "name=value" when missing,
  /// and deletes the entry when the value is empty.
  void SetValue(std::string_view name, std::string_view value);

  /// Entries each followed by CR LF.
  std::string Text() const;
  /// Splits at CR LF, LF or CR; a final line break adds no empty entry.
  void SetText(std::string_view text);
  /// Entries joined by Delimiter, quoted with QuoteChar when they hold the delimiter, a quote,
  /// or (without StrictDelimiter) a blank or control character.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

private:
  int Compare(std::string_view a, std::string_view b) const;
  std::vector<std::string> items_;
  bool sorted_ = false;
};

}  // namespace lds
