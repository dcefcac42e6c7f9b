// Typed value lists of XML list types, and the string list that carries namespace declarations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"
#include "package/xbPXML.h"

namespace lds {

/// Base of the typed value lists.
class TBaseXbList {
public:
  using TListErrorEvent = std::function<void(TBaseXbList&)>;
  virtual ~TBaseXbList() = default;
  virtual const char* ClassName() const { return "TBaseXbList"; }
  virtual std::string GetAsText(int index) const = 0;
  virtual void SetAsText(int index, std::string_view text) = 0;
  // Set this before SetDelimitedText: items already split are not split again.
  virtual void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  virtual std::string GetDelimitedText() const = 0;
  // Replaces the whole content; empty text leaves an empty list.
  virtual void SetDelimitedText(std::string_view text) = 0;
  virtual int Count() const = 0;
  virtual void Clear() = 0;
  /// Writes every item as one element with the item's text.
  void WriteElements(TXbWriteXML& writer, std::string_view name) const;
  char Delimiter() const { return delimiter_; }
  // Called by TItemXbList::SetDelimitedText once per item that does not parse, and may be left
  // unset. At that moment the list holds only the items accepted so far. TStringXbList accepts all
  // text and does not call it.
  TListErrorEvent OnError;

protected:
  // XML list types separate their items by white space, hence the blank as default.
  char delimiter_ = ' ';
};

/// A value list over values of type T.
template <typename T>
class TItemXbList : public TBaseXbList {
public:
  int Count() const override { return static_cast<int>(items_.size()); }
  void Clear() override { items_.clear(); }
  void Add(T value) { items_.push_back(value); }
  // FromText runs first, so when it throws nothing is added.
  void AddText(std::string_view text) { items_.push_back(FromText(text)); }
  // A negative index turns into a huge size_t, so at() throws std::out_of_range for it too.
  T GetItems(int index) const { return items_.at(static_cast<size_t>(index)); }
  std::string GetAsText(int index) const override { return ToText(items_.at(static_cast<size_t>(index))); }
  // The new value is converted before it is stored: if FromText throws, the old item stays.
  void SetAsText(int index, std::string_view text) override { items_.at(static_cast<size_t>(index)) = FromText(text); }
  std::string GetDelimitedText() const override;
  void SetDelimitedText(std::string_view text) override;

protected:
  // Conversion of a single item; failure is either an exception or a zero value, depending on the
  // derived list.
  virtual T FromText(std::string_view text) const = 0;
  virtual std::string ToText(T value) const = 0;
  // Hook for a list whose joined form differs from its single-item form.
  virtual std::string ToDelimitedText(T value) const { return ToText(value); }
  // Must report bad text by returning false, on which SetDelimitedText drops the item; the empty
  // text between two adjacent delimiters arrives here too.
  virtual bool TryFromText(std::string_view text, T& value) const = 0;
  // For bool this is the packed std::vector<bool>, which has no real bool elements to refer to, so
  // GetItems returns a copy.
  std::vector<T> items_;
};

class TBooleanXbList : public TItemXbList<bool> {
public:
  const char* ClassName() const override { return "TBooleanXbList"; }

protected:
  bool FromText(std::string_view text) const override;
  // Writes the words, unlike XmlBoolToStr, which gives 1 and 0.
  std::string ToText(bool value) const override { return value ? "true" : "false"; }
  bool TryFromText(std::string_view text, bool& value) const override;
};

class TExtendedXbList : public TItemXbList<double> {
public:
  const char* ClassName() const override { return "TExtendedXbList"; }

protected:
  double FromText(std::string_view text) const override;
  std::string ToText(double value) const override;
  bool TryFromText(std::string_view text, double& value) const override;
};

class TLongwordXbList : public TItemXbList<uint32_t> {
public:
  const char* ClassName() const override { return "TLongwordXbList"; }

protected:
  uint32_t FromText(std::string_view text) const override;
  std::string ToText(uint32_t value) const override { return std::to_string(value); }
  bool TryFromText(std::string_view text, uint32_t& value) const override;
};

// Milliseconds are read but not written, so they do not survive a round trip through text.
class TTDateTimeXbList : public TItemXbList<TDateTime> {
public:
  const char* ClassName() const override { return "TTDateTimeXbList"; }

protected:
  TDateTime FromText(std::string_view text) const override;
  std::string ToText(TDateTime value) const override;
  bool TryFromText(std::string_view text, TDateTime& value) const override;
};

/// Ordered strings; also the name="value" namespace declarations of a document element.
class TStringXbList : public TBaseXbList {
public:
  const char* ClassName() const override { return "TStringXbList"; }
  void Add(std::string_view text) { items_.emplace_back(text); }
  /// Adds name="value" followed by one blank.
  void AddAttribute(std::string_view name, std::string_view value);
  int IndexOf(std::string_view text) const;
  // The reference is valid only until the list is changed.
  const std::string& GetItems(int index) const { return items_.at(static_cast<size_t>(index)); }
  std::string GetAsText(int index) const override { return GetItems(index); }
  void SetAsText(int index, std::string_view text) override { items_.at(static_cast<size_t>(index)) = text; }
  std::string GetDelimitedText() const override;
  void SetDelimitedText(std::string_view text) override;
  int Count() const override { return static_cast<int>(items_.size()); }
  void Clear() override { items_.clear(); }
  /// Every item followed by CR LF.
  std::string GetText() const;

private:
  std::vector<std::string> items_;
};

}  // namespace lds
