// Streaming XML reader (push events over a byte stream) and forward-only XML writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Streams.h"
#include "package/xbPUtils.h"
#include "package/xbPXMLUtils.h"

namespace lds {

/// Event-driven scanner of the XML subset spreadsheet packages use.
class TXbReadXML {
public:
  TXbReadXML();
  virtual ~TXbReadXML();
  TXbReadXML(const TXbReadXML&) = delete;
  TXbReadXML& operator=(const TXbReadXML&) = delete;
  virtual const char* ClassName() const { return "TXbReadXML"; }

  virtual void Clear();
  /// Parses the whole stream from its start; returns the number of bytes read.
  virtual int64_t LoadFromStream(TStream& stream);
  /// The tolerant variant: unquoted values, leading CR/LF of text dropped.
  virtual int64_t LoadFromStreamGeneric(TStream& stream);
  virtual void ProcessingInstruction();
  virtual void BeginTag() {}
  virtual void EndTag() {}
  virtual void Comment(std::string_view text) { (void)text; }

  // Valid inside an event only.
  std::string GetQName() const;
  std::string GetLocalName() const { return std::string(local_); }
  std::string_view LocalNameView() const { return local_; }
  uint32_t QNameHash() const;
  uint32_t QNameHashRS() const;
  bool TagIsC() const { return !local_.empty() && local_[0] == 'c'; }
  bool TagIsV() const { return !local_.empty() && local_[0] == 'v'; }
  bool TagIs(std::string_view name) const { return local_ == name; }
  bool HasText() const { return hasText_; }
  std::string GetText() const;
  /// The character content after the start tag as it stands in the markup (undecoded).
  std::string_view RawText() const { return hasText_ ? text_ : std::string_view(); }
  TXbXMLAttributeList& Attributes() { return attributes_; }
  std::string GetRawAttribute(std::string_view name) const;
  static std::string SliceToStr(std::string_view slice) { return std::string(slice); }
  std::string DecodeText(std::string_view slice) const { return XmlDecodeText(slice, OoxmlEscapes()); }

  /// Elements whose prefix is declared for this namespace read as unprefixed ones.
  void SetDefaultNamespace(std::string uri) { AddNamespacePrefix(std::move(uri), ""); }
  /// Elements and attributes of this namespace read with this prefix, whatever prefix the document binds
  /// to it ("" for none); other prefixes read as written.
  void AddNamespacePrefix(std::string uri, std::string prefix);
  bool KeepWhitespace = false;
  /// Whether text and values decode the _xHHHH_ escapes of SpreadsheetML text (plain XML parts: no).
  void SetOoxmlEscapes(bool on) { attributes_.OoxmlEscapes = on; }
  bool OoxmlEscapes() const { return attributes_.OoxmlEscapes; }

  size_t MaxConstructSize = 64u << 20;  ///< bytes of one tag or one text
  static constexpr int MaxDepth = 4096;

private:
  enum class TScan { Done, NeedMore };
  int64_t Parse(TStream& stream, bool generic);
  bool Fill(size_t keepFrom);
  TScan ScanMarkup(size_t lt, size_t& next);
  TScan ScanTag(size_t p, bool pi, size_t& gt, bool& empty);
  TScan InlineCData(size_t from, bool& changed);
  void SplitName(std::string_view name);
  void RegisterPrefixes();

  std::string buf_;
  TStream* stream_ = nullptr;
  bool eof_ = false;
  bool generic_ = false;
  int64_t bytesRead_ = 0;
  int depth_ = 0;
  std::string_view prefix_, local_, text_;
  bool hasText_ = false;
  TXbXmlAttributeArray raw_;
  int rawCount_ = 0;
  TXbXMLAttributeList attributes_;
  void ResolveAttributePrefixes();
  const std::string* KnownPrefixOf(std::string_view prefix) const;
  std::vector<std::pair<std::string, std::string>> knownNamespaces_;  // uri, prefix it reads with
  struct TBoundPrefix {
    std::string Prefix;
    int Known;  // index into knownNamespaces_, -1 for a namespace read as written
    int Depth;  // of the element that declares it
  };
  std::vector<TBoundPrefix> boundPrefixes_;
};

/// A stack of element names.
class TXbStrStack {
public:
  void Push(std::string s) { items_.push_back(std::move(s)); }
  std::string Pop();
  bool Empty() const { return items_.empty(); }
  size_t Count() const { return items_.size(); }

private:
  std::vector<std::string> items_;
};

/// Writes UTF-8 markup with fixed spacing and CR line ends straight into a stream.
class TXbWriteXML {
public:
  virtual ~TXbWriteXML() = default;
  virtual const char* ClassName() const { return "TXbWriteXML"; }
  /// Pending character content for the next EndTag or SimpleTag.
  std::string Text;
  /// Whether text is written with the _xHHHH_ escapes of SpreadsheetML (plain XML parts: no).
  bool OoxmlEscapes = true;

  void BeginWrite(TStream& stream);
  void WriteXmlHeader();
  void AddAttribute(std::string_view name, std::string_view value);
  void AddRawAttributes(std::string_view text) { AddRaw(text); }
  void BeginTag(std::string_view name);
  void EndTag();
  void SimpleTag(std::string_view name);
  void SimpleTextTag(std::string_view name, std::string_view text);
  void EmptyTag(std::string_view name);
  void AddRaw(std::string_view text) { attrs_.append(text); }
  void AddValue(std::string_view text) { XmlEscapeTextTo(text, attrs_, OoxmlEscapes); }
  void WriteBuffer(const void* data, size_t count);
  void WriteText(std::string_view text) { WriteBuffer(text.data(), text.size()); }
  /// Escapes text and writes it straight to the stream.
  void WriteEscaped(std::string_view text);
  size_t OpenElements() const { return stack_.Count(); }

private:
  void WriteStartTag(std::string_view name, const char* close);
  TStream* stream_ = nullptr;
  std::string attrs_;
  std::string scratch_;
  TXbStrStack stack_;
};

}  // namespace lds
