// Typed value lists of XML list types, and the string list that carries namespace declarations.
#include "package/xbPLists.h"

#include <charconv>

namespace lds {

// Turns typed value lists into one delimited string and back, and does the same for strings under
// their own quoting rules. TItemXbList holds the splitting and joining and leaves a single value
// to the virtual conversion methods of the derived lists. SetDelimitedText parses through
// TryFromText and reports a bad item to OnError, while AddText and SetAsText go through FromText,
// which throws on bad text for booleans and integers and yields zero for numbers and dates.
void TBaseXbList::WriteElements(TXbWriteXML& writer, std::string_view name) const {
  for (int i = 0; i < Count(); ++i) writer.SimpleTextTag(name, GetAsText(i));
}

template <typename T>
std::string TItemXbList<T>::GetDelimitedText() const {
  std::string s;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) s.push_back(' ');
    s += ToDelimitedText(items_[i]);
  }
  return s;
}

template <typename T>
void TItemXbList<T>::SetDelimitedText(std::string_view text) {
  items_.clear();
  std::string rest(text), head, tail;
  // Ends once nothing is left, so a trailing delimiter adds no item. An item that does not parse
  // is left out and later values move up: with a blank as delimiter, "1 x 3" gives 1 and 3 and one
  // OnError call.
  while (!rest.empty()) {
    XbSplitAt(rest, delimiter_, head, tail);
    T v{};
    if (TryFromText(head, v))
      items_.push_back(v);
    else if (OnError)
      OnError(*this);
    rest = tail;
  }
}

// The member templates above are defined only in this file, so their value types are instantiated
// here for use elsewhere.
template class TItemXbList<bool>;
template class TItemXbList<double>;
template class TItemXbList<uint32_t>;

bool TBooleanXbList::FromText(std::string_view text) const { return XmlStrToBool(text); }
bool TBooleanXbList::TryFromText(std::string_view text, bool& value) const { return TryXmlStrToBool(text, value); }

double TExtendedXbList::FromText(std::string_view text) const { return XmlStrToFloat(text); }
std::string TExtendedXbList::ToText(double value) const { return XmlFloatToStr(value); }
bool TExtendedXbList::TryFromText(std::string_view text, double& value) const { return TryXmlStrToFloat(text, value); }

bool TLongwordXbList::TryFromText(std::string_view text, uint32_t& value) const {
  uint32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  // The end pointer must reach the end of the text, which rejects "12a"; 4294967296 fails as out
  // of range.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  value = v;
  return true;
}

uint32_t TLongwordXbList::FromText(std::string_view text) const {
  uint32_t v = 0;
  if (!TryFromText(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

TDateTime TTDateTimeXbList::FromText(std::string_view text) const { return XmlStrToDateTime(text); }
std::string TTDateTimeXbList::ToText(TDateTime value) const { return XmlDateTimeToStr(value); }
bool TTDateTimeXbList::TryFromText(std::string_view text, TDateTime& value) const {
  return TryXmlStrToDateTime(text, value);
}

void TStringXbList::AddAttribute(std::string_view name, std::string_view value) {
  std::string s(name);
  s += "=\"";
  s += value;
  s += "\" ";
  items_.push_back(std::move(s));
}

int TStringXbList::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text) return static_cast<int>(i);
  return -1;
}

std::string TStringXbList::GetDelimitedText() const {
  // Without this case a list of one empty string would give the same text as an empty list.
  if (items_.size() == 1 && items_[0].empty()) return "\"\"";
  std::string s;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) s.push_back(delimiter_);
    const std::string& it = items_[i];
    // Quotes are added only where the item would otherwise be split or misread; an inner quote is
    // doubled, so a"b is written as "a""b".
    if (it.find(delimiter_) != std::string::npos || it.find('"') != std::string::npos) {
      s.push_back('"');
      for (char c : it) {
        if (c == '"') s.push_back('"');
        s.push_back(c);
      }
      s.push_back('"');
    } else {
      s += it;
    }
  }
  return s;
}

void TStringXbList::SetDelimitedText(std::string_view text) {
  items_.clear();
  size_t i = 0;
  if (text.empty()) return;
  for (;;) {
    std::string item;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          // Two quotes in a row stand for one literal quote; a single one closes the quoted part,
          // and text after it up to the delimiter still joins the item.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(text[i++]);
      }
      while (i < text.size() && text[i] != delimiter_) item.push_back(text[i++]);
    } else {
      while (i < text.size() && text[i] != delimiter_) item.push_back(text[i++]);
    }
    items_.push_back(std::move(item));
    // Tested before the delimiter is skipped: a delimiter at the very end starts one more round,
    // so with ',' the text "a," gives a and an empty string.
    if (i >= text.size()) break;
    ++i;  // the delimiter
  }
}

std::string TStringXbList::GetText() const {
  std::string s;
  for (const auto& it : items_) {
    s += it;
    s += "\r\n";
  }
  return s;
}

}  // namespace lds
