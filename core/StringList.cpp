// TStringList: an ordered list of texts with name=value pairs, delimited and comma text, and sorted lookup.
#include "core/StringList.h"

#include <algorithm>

#include "core/SysUtils.h"

namespace lds {

// Keeps texts in one vector, items_, and can read them as name=value pairs or turn them into and
// out of one delimited text. This comparison decides equality and order for Sort, Find, IndexOf
// and IndexOfName, so CaseSensitive steers them all. While sorted_ is set, Add and IndexOf rely on
// Find's binary search, which needs items_ in exactly this order; CaseSensitive is therefore to be
// chosen before SetSorted(true) sorts the items. SetText and SetDelimitedText drop the old items
// and take the new ones in text order.
int TStringList::Compare(std::string_view a, std::string_view b) const {
  return CaseSensitive ? a.compare(b) : CompareText(a, b);
}

int TStringList::Add(std::string s) {
  if (!sorted_) {
    items_.push_back(std::move(s));
    return Count() - 1;
  }
  int index;
  // index is set either way: to the match, or to the place that keeps the order. Under dupAccept
  // it is the first equal item, so a new duplicate goes in front of its equals.
  if (Find(s, index)) {
    if (Duplicates == TDuplicates::dupIgnore) return index;
    if (Duplicates == TDuplicates::dupError) throw Exception("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, std::move(s));
  return index;
}

void TStringList::Insert(int index, std::string s) {
  if (index < 0 || index > Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  items_.erase(items_.begin() + index);
}

void TStringList::AddStrings(const TStringList& other) {
  for (const auto& s : other.items_) Add(s);
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (Compare(items_[i], s) == 0) return static_cast<int>(i);
  return -1;
}

void TStringList::SetSorted(bool v) {
  if (v && !sorted_) Sort();
  sorted_ = v;
}

void TStringList::Sort() {
  // Stability matters when case is ignored: "b" and "B" compare equal and keep their relative
  // order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(items_[static_cast<size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // hi is already mid - 1, so this ends the loop with index at the match. Under dupAccept
        // the search goes on to the left instead: for "b" in a, b, b it hits 1, then rejects 0 and
        // ends with index 1, the first "b".
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

std::string TStringList::Names(int i) const {
  const std::string& s = (*this)[i];
  // The first separator splits the entry, so "a=b=c" has the name "a" and the value "b=c". An
  // entry without one gives an empty name.
  size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int i) const {
  const std::string& s = (*this)[i];
  size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    // Scans even a sorted list, since Find compares whole entries and not their names. An entry
    // without a separator is passed over.
    size_t p = items_[i].find(NameValueSeparator);
    if (p != std::string::npos && Compare(std::string_view(items_[i]).substr(0, p), name) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string entry = std::string(name) + NameValueSeparator + std::string(value);
  if (i >= 0)
    items_[static_cast<size_t>(i)] = std::move(entry);
  else
    Add(std::move(entry));
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : items_) {
    out += s;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  items_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find_first_of("\r\n", pos);
    if (e == std::string_view::npos) {
      items_.emplace_back(text.substr(pos));
      break;
    }
    items_.emplace_back(text.substr(pos, e - pos));
    pos = e + 1;
    // CR LF counts as one break: "a\r\n\r\nb" gives "a", an empty entry and "b".
    if (text[e] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
}

std::string TStringList::DelimitedText() const {
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i];
    bool quote = s.find(Delimiter) != std::string::npos || s.find(QuoteChar) != std::string::npos;
    if (!StrictDelimiter)
      quote = quote || std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    if (i) out += Delimiter;
    if (!quote) {
      out += s;
      continue;
    }
    out += QuoteChar;
    for (char c : s) {
      // A quote inside a quoted entry is doubled, which SetDelimitedText folds back into one.
      if (c == QuoteChar) out += QuoteChar;
      out += c;
    }
    out += QuoteChar;
  }
  // A single empty entry is written as two quotes; an empty text would read back as no entries at
  // all.
  if (items_.size() == 1 && items_[0].empty()) return std::string(2, QuoteChar);
  return out;
}

void TStringList::SetDelimitedText(std::string_view text) {
  items_.clear();
  auto isSep = [&](char c) { return c == Delimiter || (!StrictDelimiter && static_cast<unsigned char>(c) <= ' '); };
  size_t i = 0;
  auto skipBlanks = [&] {
    if (!StrictDelimiter)
      while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == QuoteChar) {
      ++i;
      while (i < text.size()) {
        if (text[i] == QuoteChar) {
          // Two quotes in a row stand for one; a lone quote closes the item. Without a closing
          // quote the item runs to the end of the text.
          if (i + 1 < text.size() && text[i + 1] == QuoteChar) {
            item += QuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && !isSep(text[i])) item += text[i++];
    }
    items_.push_back(std::move(item));
    skipBlanks();
    if (i < text.size() && text[i] == Delimiter) {
      // One delimiter is taken per item, so "a,,b" gives an empty middle entry. A delimiter that
      // ends the text has an entry after it too: "a," gives "a" and an empty one.
      ++i;
      skipBlanks();
      if (i >= text.size()) items_.emplace_back();
    }
  }
}

std::string TStringList::CommaText() const {
  // The copy takes only the items, so it has the default comma, double quote and blank handling
  // whatever this list is set to.
  TStringList copy(items_);
  return copy.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
  char d = Delimiter, q = QuoteChar;
  bool strict = StrictDelimiter;
  // SetDelimitedText reads these fields, so they are switched for the call and put back after it.
  Delimiter = ',', QuoteChar = '"', StrictDelimiter = false;
  SetDelimitedText(text);
  Delimiter = d, QuoteChar = q, StrictDelimiter = strict;
}

}  // namespace lds
