// Streaming XML reader (push events over a byte stream) and forward-only XML writer.
#include "package/xbPXML.h"

#include <cstring>

namespace lds {

namespace {

// Reads XML by pulling the stream into one buffer and walking it from one '<' to the next, firing
// virtual events for tags, comments and instructions. Parse finds each '<' and ScanMarkup handles
// it; markup cut off by the end of the buffer answers NeedMore, so Fill drops the handled bytes,
// appends more and the markup is scanned again from its start. Names, text and raw attributes are
// views, mainly into this buffer, so they do not outlive the next Fill. The writer below works the
// other way round: attributes are collected first and go out with the next start tag, while a
// stack supplies the names of the end tags.
bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void Fail(const std::string& msg) { throw EXbXmlError(msg); }
[[noreturn]] void FailEof() { Fail("Unexpected end of file in XML"); }

}  // namespace

// raw_ is a pool of reusable entries: rawCount_ tells how many belong to the current tag, and
// ScanTag enlarges the pool in steps of 255.
TXbReadXML::TXbReadXML() : raw_(255) {}

TXbReadXML::~TXbReadXML() = default;

// The views are reset together with the buffer they point into. knownNamespaces_ is kept, so a
// namespace registered once applies to later parses too.
void TXbReadXML::Clear() {
  buf_.clear();
  buf_.shrink_to_fit();
  prefix_ = local_ = text_ = {};
  hasText_ = false;
  rawCount_ = 0;
  attributes_.Clear();
  boundPrefixes_.clear();
}

int64_t TXbReadXML::LoadFromStream(TStream& stream) { return Parse(stream, false); }

int64_t TXbReadXML::LoadFromStreamGeneric(TStream& stream) { return Parse(stream, true); }

// An override that does not call this version gives up the encoding check.
void TXbReadXML::ProcessingInstruction() {
  if (local_ != "xml" || !prefix_.empty()) return;
  // GetRawAttribute answers an empty string for a missing attribute as well as for an empty one,
  // hence the separate search: a declaration without encoding passes, one with an empty encoding
  // fails.
  bool found = false;
  for (int i = 0; i < rawCount_; ++i)
    if (raw_[static_cast<size_t>(i)].RawName == "encoding") found = true;
  if (!found) return;
  std::string enc = GetRawAttribute("encoding");
  if (LowerCase(enc) != "utf-8") Fail("Unsupported encoding of xml: \"" + enc + "\". Must be utf-8");
}

std::string TXbReadXML::GetQName() const {
  if (prefix_.empty()) return std::string(local_);
  std::string s(prefix_);
  s.push_back(':');
  s.append(local_);
  return s;
}

// Equals the byte sum of GetQName() without building the string; 58 is the code of ':'. For a:b
// that is 98 + 97 + 58 = 253.
uint32_t TXbReadXML::QNameHash() const {
  uint32_t h = XmlByteSum(local_);
  if (!prefix_.empty()) h += XmlByteSum(prefix_) + 58;
  return h;
}

uint32_t TXbReadXML::QNameHashRS() const { return XmlByteHashRS(GetQName()); }

std::string TXbReadXML::GetText() const { return hasText_ ? DecodeText(text_) : std::string(); }

// Compares the name as written in the markup, before prefixes are resolved, and returns the value
// undecoded. The first of several equal names wins.
std::string TXbReadXML::GetRawAttribute(std::string_view name) const {
  for (int i = 0; i < rawCount_; ++i)
    if (raw_[static_cast<size_t>(i)].RawName == name) return std::string(raw_[static_cast<size_t>(i)].RawValue);
  return {};
}

// Drops the bytes before keepFrom and appends the next piece of the stream; false at its end.
bool TXbReadXML::Fill(size_t keepFrom) {
  // Leaves the buffer untouched once the stream has ended.
  if (eof_) return false;
  buf_.erase(0, keepFrom);
  // What is left after the erase is the construct still open. The limit is tested before the read,
  // so a construct just below it still gets one more read.
  if (buf_.size() >= MaxConstructSize)
    Fail(Format("Syntax error in XML: a tag or text is larger than %zu bytes", MaxConstructSize));
  // Grow the read with the construct still open, so rescanning it stays linear overall.
  size_t want = std::max<size_t>(32768, buf_.size());
  size_t old = buf_.size();
  buf_.resize(old + want);
  size_t got = 0;
  // Read may deliver less than asked for; a result of 0 alone counts as the end of the stream.
  while (got < want) {
    size_t n = stream_->Read(buf_.data() + old + got, want - got);
    if (n == 0) {
      eof_ = true;
      break;
    }
    got += n;
  }
  // Cuts off the part of the enlarged buffer that was not filled, which would otherwise be scanned
  // as document bytes.
  buf_.resize(old + got);
  bytesRead_ += static_cast<int64_t>(got);
  return got > 0;
}

// A URI registered again changes its entry in place, so the indexes held in boundPrefixes_ stay
// right. prefix_ may view a string stored here, so register before parsing, not inside an event.
void TXbReadXML::AddNamespacePrefix(std::string uri, std::string prefix) {
  for (auto& k : knownNamespaces_)
    if (k.first == uri) {
      k.second = std::move(prefix);
      return;
    }
  knownNamespaces_.emplace_back(std::move(uri), std::move(prefix));
}

// The prefix a bound prefix reads as, innermost declaration first; nullptr when it reads as written.
const std::string* TXbReadXML::KnownPrefixOf(std::string_view prefix) const {
  // The search ends at the innermost declaration even if its namespace is unknown: an outer
  // binding of the same prefix is hidden. An empty string as result differs from nullptr, as it
  // means the name reads as unprefixed.
  for (auto b = boundPrefixes_.rbegin(); b != boundPrefixes_.rend(); ++b)
    if (b->Prefix == prefix) return b->Known < 0 ? nullptr : &knownNamespaces_[static_cast<size_t>(b->Known)].second;
  return nullptr;
}

// With ns0 bound to the default namespace, ns0:Types gives an empty prefix_ and the local name
// Types. After such a replacement prefix_ views the registered string, while local_ still views
// the name passed in.
void TXbReadXML::SplitName(std::string_view name) {
  size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) {
    prefix_ = {};
    local_ = name;
    return;
  }
  prefix_ = name.substr(0, colon);
  local_ = name.substr(colon + 1);
  if (const std::string* known = KnownPrefixOf(prefix_)) prefix_ = *known;
}

// Namespaces are told apart by their URI: every declaration of a prefix is noted, with the namespace it
// reads as when the URI is a known one.
void TXbReadXML::RegisterPrefixes() {
  // Without registered namespaces boundPrefixes_ stays empty, and ScanMarkup then skips the
  // renaming steps.
  if (knownNamespaces_.empty()) return;
  for (int i = 0; i < rawCount_; ++i) {
    const auto& a = raw_[static_cast<size_t>(i)];
    // A plain xmlns attribute is not noted, because elements without a prefix already read as
    // unprefixed.
    if (a.RawName.size() <= 6 || a.RawName.substr(0, 6) != "xmlns:") continue;
    const std::string uri = XmlDecodeText(a.RawValue);
    int known = -1;
    for (size_t k = 0; k < knownNamespaces_.size(); ++k)
      if (knownNamespaces_[k].first == uri) known = static_cast<int>(k);
    // depth_ does not count the declaring element yet. A prefix declared on the root gets Depth 0:
    // a child's end tag lowers depth_ from 2 to 1 and keeps it, the root's own end tag lowers
    // depth_ to 0 and removes it.
    boundPrefixes_.push_back({std::string(a.RawName.substr(6)), known, depth_});
  }
}

// Works on the decoded list, so the raw names stay as written. If the namespace is registered with
// prefix r, rel:id becomes r:id.
void TXbReadXML::ResolveAttributePrefixes() {
  for (int i = 0; i < attributes_.Count(); ++i) {
    const std::string& name = attributes_.GetAttributes(i);
    size_t colon = name.find(':');
    if (colon == std::string::npos || name.compare(0, colon, "xmlns") == 0) continue;
    const std::string* known = KnownPrefixOf(std::string_view(name).substr(0, colon));
    // An unprefixed attribute is in no namespace: one of a known namespace keeps a prefix.
    if (known && !known->empty() && name.compare(0, colon, *known) != 0)
      attributes_.SetName(i, *known + name.substr(colon));
  }
}

// Scans the name and attributes of a tag from p (just after "<" or "<?") to its closing '>'.
TXbReadXML::TScan TXbReadXML::ScanTag(size_t p, bool pi, size_t& gt, bool& empty) {
  // The buffer does not change during the scan, so n and b stay valid. Running into its end gives
  // NeedMore, and the half-filled name and attribute entries are overwritten by the next scan.
  const size_t n = buf_.size();
  const char* b = buf_.data();
  size_t nameStart = p;
  while (p < n && !IsWs(b[p]) && b[p] != '>' && b[p] != '/' && b[p] != '<' && !(pi && b[p] == '?')) ++p;
  if (p >= n) return TScan::NeedMore;
  if (b[p] == '<') Fail("Syntax error in XML: unexpected \"<\" in tag");
  if (p == nameStart) Fail("Syntax error in XML: tag without a name");
  SplitName(std::string_view(b + nameStart, p - nameStart));
  rawCount_ = 0;
  empty = false;
  for (;;) {
    while (p < n && IsWs(b[p])) ++p;
    if (p >= n) return TScan::NeedMore;
    char c = b[p];
    if (c == '>') {
      gt = p;
      return TScan::Done;
    }
    if (c == '/' || (pi && c == '?')) {
      if (p + 1 >= n) return TScan::NeedMore;
      if (b[p + 1] != '>') Fail(Format("Syntax error in XML: unexpected \"%c\" in tag", c));
      empty = c == '/';
      gt = p + 1;
      return TScan::Done;
    }
    size_t an = p;
    while (p < n && !IsWs(b[p]) && b[p] != '=' && b[p] != '>' && b[p] != '/' && b[p] != '<') ++p;
    if (p >= n) return TScan::NeedMore;
    if (b[p] == '<') Fail("Syntax error in XML: unexpected \"<\" in tag");
    std::string_view attrName(b + an, p - an);
    while (p < n && IsWs(b[p])) ++p;
    if (p >= n) return TScan::NeedMore;
    // Stays empty for an attribute without '=', which the tolerant mode accepts.
    std::string_view value;
    if (b[p] == '=') {
      ++p;
      while (p < n && IsWs(b[p])) ++p;
      if (p >= n) return TScan::NeedMore;
      char q = b[p];
      if (q == '"' || q == '\'') {
        // Looking for the matching quote lets the value contain '>', '/' or the other kind of
        // quote without ending the tag.
        const void* e = std::memchr(b + p + 1, q, n - p - 1);
        if (!e) return TScan::NeedMore;
        size_t vEnd = static_cast<size_t>(static_cast<const char*>(e) - b);
        value = std::string_view(b + p + 1, vEnd - p - 1);
        p = vEnd + 1;
      } else if (generic_) {
        // An unquoted value runs to whitespace or '>', so a '/' belongs to it, as in src=a/b.
        size_t vs = p;
        while (p < n && !IsWs(b[p]) && b[p] != '>') ++p;
        if (p >= n) return TScan::NeedMore;
        value = std::string_view(b + vs, p - vs);
      } else {
        Fail("Syntax error in XML: value of attribute \"" + std::string(attrName) + "\" is not quoted");
      }
    } else if (!generic_) {
      Fail("Syntax error in XML: attribute \"" + std::string(attrName) + "\" has no value");
    }
    // Enlarge before taking the reference below, since resizing can move the entries.
    if (static_cast<size_t>(rawCount_) >= raw_.size()) raw_.resize(raw_.size() + 255);
    auto& a = raw_[static_cast<size_t>(rawCount_++)];
    a.RawName = attrName;
    a.RawValue = value;
  }
}

// Replaces the CDATA sections at the start of the text from `from` by the same text escaped, so that the
// text of the element reads as one piece; changed tells whether the buffer changed.
TXbReadXML::TScan TXbReadXML::InlineCData(size_t from, bool& changed) {
  static constexpr std::string_view open = "<![CDATA[";
  for (;;) {
    size_t lt = buf_.find('<', from);
    if (lt == std::string::npos) return TScan::Done;
    // Too few bytes to recognize the opening: wait for more, or treat it as other markup when the
    // stream has ended.
    if (buf_.size() - lt < open.size()) return eof_ ? TScan::Done : TScan::NeedMore;
    if (std::string_view(buf_).substr(lt, open.size()) != open) return TScan::Done;
    size_t e = buf_.find("]]>", lt + open.size());
    // Sections converted so far stay converted in the buffer; the rescan meets them as ordinary
    // text.
    if (e == std::string::npos) return TScan::NeedMore;
    // Escaping makes the later decoding of the text give back the characters of the section: a<b
    // is stored as a&lt;b and reads as a<b again.
    std::string escaped;
    for (size_t i = lt + open.size(); i < e; ++i) {
      char c = buf_[i];
      if (c == '&')
        escaped.append("&amp;");
      else if (c == '<')
        escaped.append("&lt;");
      else if (c == '>')
        escaped.append("&gt;");
      else
        escaped.push_back(c);
    }
    buf_.replace(lt, e + 3 - lt, escaped);
    changed = true;
    // Continue behind the inserted text, which holds no '<', so that further text and sections
    // join the same piece.
    from = lt + escaped.size();
  }
}

// Handles the markup starting at lt; next receives the position after it.
TXbReadXML::TScan TXbReadXML::ScanMarkup(size_t lt, size_t& next) {
  // Each NeedMore is returned before an event fires or depth_ and the prefix bindings change. Keep
  // it so: the markup is scanned again from lt, and an earlier event would reach the handler
  // twice.
  const size_t n = buf_.size();
  const char* b = buf_.data();
  if (lt + 1 >= n) return TScan::NeedMore;
  char c = b[lt + 1];
  if (c == '!') {
    if (lt + 4 > n) return TScan::NeedMore;
    if (b[lt + 2] == '-' && b[lt + 3] == '-') {
      size_t e = buf_.find("-->", lt + 4);
      if (e == std::string::npos) return TScan::NeedMore;
      Comment(std::string_view(b + lt + 4, e - lt - 4));
      next = e + 3;
      return TScan::Done;
    }
    if (lt + 9 > n) return TScan::NeedMore;
    if (std::memcmp(b + lt, "<![CDATA[", 9) == 0) {
      // A section that is no element's leading text (mixed content) is passed over, as other such text.
      size_t e = buf_.find("]]>", lt + 9);
      if (e == std::string::npos) return TScan::NeedMore;
      next = e + 3;
      return TScan::Done;
    }
    // Whatever else starts with "<!" ends the parse, so a document cannot define entities of its
    // own.
    Fail("Syntax error in XML: document type declarations are not supported");
  }
  size_t gt = 0;
  bool empty = false;
  if (c == '?') {
    size_t e = buf_.find("?>", lt + 2);
    if (e == std::string::npos) return TScan::NeedMore;
    // The character after "xml" must be whitespace or the closing "?>", otherwise an instruction
    // such as xml-stylesheet would be taken for the declaration.
    bool decl = e >= lt + 5 && buf_.compare(lt + 2, 3, "xml") == 0 && (e == lt + 5 || IsWs(b[lt + 5]));
    if (decl) {
      if (ScanTag(lt + 2, true, gt, empty) == TScan::NeedMore) return TScan::NeedMore;
    } else {
      // Other instructions carry free text, not attributes.
      size_t ne = lt + 2;
      while (ne < e && !IsWs(b[ne])) ++ne;
      SplitName(std::string_view(b + lt + 2, ne - lt - 2));
      rawCount_ = 0;
      gt = e + 1;
    }
    // attributes_ is not refilled for instructions; handlers read theirs through GetRawAttribute.
    hasText_ = false;
    text_ = {};
    ProcessingInstruction();
    next = gt + 1;
    return TScan::Done;
  }
  if (c == '/') {
    size_t p = lt + 2;
    while (p < n && IsWs(b[p])) ++p;
    size_t ns = p;
    while (p < n && !IsWs(b[p]) && b[p] != '>') ++p;
    size_t ne = p;
    while (p < n && IsWs(b[p])) ++p;
    if (p >= n) return TScan::NeedMore;
    if (b[p] != '>' || ne == ns) Fail("Syntax error in XML: malformed end tag");
    SplitName(std::string_view(b + ns, ne - ns));
    rawCount_ = 0;
    hasText_ = false;
    text_ = {};
    // The element's prefix bindings are removed after this event, so its end tag resolves to the
    // same name as its start tag.
    EndTag();
    if (depth_ > 0) --depth_;
    while (!boundPrefixes_.empty() && boundPrefixes_.back().Depth >= depth_) boundPrefixes_.pop_back();
    next = p + 1;
    return TScan::Done;
  }
  if (ScanTag(lt + 1, false, gt, empty) == TScan::NeedMore) return TScan::NeedMore;
  // The text of a start tag runs to the next '<', which must be in the buffer; an empty-element tag has none.
  size_t ts = gt + 1;
  const void* nl = ts < n ? std::memchr(b + ts, '<', n - ts) : nullptr;
  size_t te = nl ? static_cast<size_t>(static_cast<const char*>(nl) - b) : n;
  if (empty)
    te = ts;
  else if (!nl && !eof_)
    return TScan::NeedMore;
  if (!empty && nl) {
    // A CDATA section may continue the text: the character after '<' tells.
    if (te + 1 >= n && !eof_) return TScan::NeedMore;
    if (te + 1 < n && b[te + 1] == '!') {
      bool changed = false;
      if (InlineCData(ts, changed) == TScan::NeedMore) return TScan::NeedMore;
      // The tag's names and values pointed into the buffer before it changed: scan it again.
      if (changed) return ScanMarkup(lt, next);
    }
  }
  // Tested before depth_ rises: 4096 elements may be open at once and the next one fails.
  // Empty-element tags are exempt, as nothing nests in them.
  if (!empty && depth_ >= MaxDepth)
    Fail(Format("Syntax error in XML: elements nested deeper than %d levels", MaxDepth));
  // A tag may declare the prefix of its own name, but ScanTag split the name before reading the
  // attributes. So the declarations are noted first and the name is split again, its end taken
  // from local_ because prefix_ may no longer view the buffer.
  RegisterPrefixes();
  if (!boundPrefixes_.empty()) SplitName(std::string_view(b + lt + 1, local_.data() + local_.size() - (b + lt + 1)));
  if (generic_ && !KeepWhitespace)
    while (ts < te && (b[ts] == '\r' || b[ts] == '\n')) ++ts;
  text_ = std::string_view(b + ts, te - ts);
  hasText_ = te > ts;
  attributes_.Assign(raw_, rawCount_);
  if (!boundPrefixes_.empty()) ResolveAttributePrefixes();
  ++depth_;
  BeginTag();
  // Handlers get the same pair of events as for a separate start and end tag, with no text in the
  // second.
  if (empty) {
    hasText_ = false;
    text_ = {};
    EndTag();
    --depth_;
    while (!boundPrefixes_.empty() && boundPrefixes_.back().Depth >= depth_) boundPrefixes_.pop_back();
  }
  // Continue at the '<' that ended the text. Text after an end tag is passed over by the search in
  // Parse and reaches no event.
  next = te;
  return TScan::Done;
}

int64_t TXbReadXML::Parse(TStream& stream, bool generic) {
  stream_ = &stream;
  generic_ = generic;
  eof_ = false;
  bytesRead_ = 0;
  depth_ = 0;
  buf_.clear();
  boundPrefixes_.clear();
  stream.SetPosition(0);
  Fill(0);
  // Detects the UTF-16 byte order marks. A UTF-8 mark needs no handling, since bytes before the
  // first '<' are skipped.
  if (buf_.size() >= 2 && ((buf_[0] == '\xFF' && buf_[1] == '\xFE') || (buf_[0] == '\xFE' && buf_[1] == '\xFF')))
    Fail("Unsupported encoding of xml: \"UTF-16\". Must be utf-8");
  size_t pos = 0;
  bool seenMarkup = false;
  for (;;) {
    size_t lt = buf_.find('<', pos);
    if (lt == std::string::npos) {
      // Whatever lies between the last markup and the end of the document must be whitespace.
      if (seenMarkup && depth_ == 0)
        for (size_t i = pos; i < buf_.size(); ++i)
          if (!IsWs(buf_[i])) Fail("Syntax error in XML: can not find \"<\"");
      // Nothing in the buffer is needed any more, so all of it is dropped. A stream that is empty
      // or has no '<' leaves the loop here without an event or an error.
      size_t keep = buf_.size();
      if (!Fill(keep)) break;
      pos = 0;
      continue;
    }
    size_t next = 0;
    if (ScanMarkup(lt, next) == TScan::NeedMore) {
      // Moves the open markup to the start of the buffer, hence pos = 0. If no bytes follow, the
      // document ends inside it.
      if (!Fill(lt)) FailEof();
      pos = 0;
      continue;
    }
    seenMarkup = true;
    pos = next;
  }
  if (depth_ > 0) FailEof();
  prefix_ = local_ = text_ = {};
  hasText_ = false;
  rawCount_ = 0;
  return bytesRead_;
}

std::string TXbStrStack::Pop() {
  if (items_.empty()) throw EXbXmlError("Empty stack");
  std::string s = std::move(items_.back());
  items_.pop_back();
  return s;
}

// Discards attributes, text and open names left over from a write that was not finished. The
// stream is only borrowed and must outlive the writing.
void TXbWriteXML::BeginWrite(TStream& stream) {
  stream_ = &stream;
  attrs_.clear();
  Text.clear();
  while (!stack_.Empty()) stack_.Pop();
  WriteXmlHeader();
}

void TXbWriteXML::WriteXmlHeader() { WriteText("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r"); }

void TXbWriteXML::WriteBuffer(const void* data, size_t count) {
  if (!stream_) throw EXbXmlError("XML writer has no stream");
  stream_->Write(data, count);
}

// Overwrites scratch_, so text must not be a view of it, and a tag built there must be written
// before this call.
void TXbWriteXML::WriteEscaped(std::string_view text) {
  scratch_.clear();
  XmlEscapeTextTo(text, scratch_, OoxmlEscapes);
  WriteText(scratch_);
}

void TXbWriteXML::AddAttribute(std::string_view name, std::string_view value) {
  attrs_.append(name);
  attrs_.append("=\"");
  // Marks where the value starts, so the replacement below leaves attributes collected earlier
  // alone.
  size_t from = attrs_.size();
  AddValue(value);
  // A reader folds a raw line end or tab in an attribute value into a blank; references keep them.
  if (attrs_.find_first_of("\n\t", from) != std::string::npos) {
    std::string v = attrs_.substr(from);
    attrs_.resize(from);
    for (char c : v) {
      if (c == '\n')
        attrs_.append("&#10;");
      else if (c == '\t')
        attrs_.append("&#9;");
      else
        attrs_.push_back(c);
    }
  }
  // The blank separates attributes and also stays before the closing '>' of the tag.
  attrs_.append("\" ");
}

void TXbWriteXML::WriteStartTag(std::string_view name, const char* close) {
  scratch_.clear();
  scratch_.push_back('<');
  scratch_.append(name);
  if (!attrs_.empty()) {
    scratch_.push_back(' ');
    scratch_.append(attrs_);
    // Each collected attribute goes out once; it must be added before the call that writes its
    // tag.
    attrs_.clear();
  }
  scratch_.append(close);
  WriteText(scratch_);
}

void TXbWriteXML::BeginTag(std::string_view name) {
  WriteStartTag(name, ">\r");
  stack_.Push(std::string(name));
}

void TXbWriteXML::EndTag() {
  // Raises on an empty stack before anything is written.
  std::string name = stack_.Pop();
  // Text appears after the children already written. A SimpleTag called in between would have
  // taken it for itself.
  if (!Text.empty()) {
    WriteEscaped(Text);
    Text.clear();
  }
  scratch_.assign("</");
  scratch_.append(name);
  scratch_.append(">\r");
  WriteText(scratch_);
}

void TXbWriteXML::SimpleTag(std::string_view name) {
  if (!Text.empty()) {
    // Text is moved out first, so the enclosing EndTag does not write it a second time.
    std::string t = std::move(Text);
    Text.clear();
    SimpleTextTag(name, t);
    return;
  }
  WriteStartTag(name, "/>\r");
}

void TXbWriteXML::SimpleTextTag(std::string_view name, std::string_view text) {
  WriteStartTag(name, ">");
  WriteEscaped(text);
  scratch_.assign("</");
  scratch_.append(name);
  scratch_.append(">\r");
  WriteText(scratch_);
}

// Unlike SimpleTag, leaves pending attributes and Text alone; they go to a later tag.
void TXbWriteXML::EmptyTag(std::string_view name) {
  scratch_.assign("<");
  scratch_.append(name);
  scratch_.append("/>\r");
  WriteText(scratch_);
}

}  // namespace lds
