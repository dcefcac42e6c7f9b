// A small XML tree for parts that are kept rather than interpreted.
#include "package/xbPSimpleDOM.h"

namespace lds {

// Reads XML into a tree of nodes that can be searched, edited, cloned and written back. A load
// clears the old tree, puts the root on stack_ and runs the base reader; BeginTag then adds a
// child to the node on top and pushes it, and EndTag pops it. Nodes own their children, while
// stack_ holds plain pointers that matter only during a load. The root is a mere holder:
// SaveToStream writes its first child as the document element.
TXbDOMAttribute* TXbDOMAttributes::Find(std::string_view name) {
  for (auto& a : items_)
    if (a.Name == name) return &a;
  return nullptr;
}

std::string TXbDOMAttributes::GetValue(std::string_view name) const {
  for (const auto& a : items_)
    if (a.Name == name) return a.Value;
  return {};
}

int TXbDOMAttributes::GetIntValue(std::string_view name, int def) const {
  for (const auto& a : items_)
    if (a.Name == name) return XmlStrToIntDef(a.Value, 0);
  return def;
}

void TXbDOMAttributes::SetIntValue(std::string_view name, int value) {
  if (auto* a = Find(name))
    a->Value = std::to_string(value);
  else
    AddInt(name, value);
}

TXbDOMNode* TXbDOMNode::AddChild(std::string_view name) {
  auto node = CreateNode();
  node->Name = name;
  return AddNode(std::move(node));
}

// Takes ownership and returns a pointer that stays valid while siblings are added, since the
// vector moves only the unique_ptrs. node must not be null: Find and Clone dereference the
// children.
TXbDOMNode* TXbDOMNode::AddNode(std::unique_ptr<TXbDOMNode> node) {
  children_.push_back(std::move(node));
  return children_.back().get();
}

std::unique_ptr<TXbDOMNode> TXbDOMNode::Extract(int index) {
  auto it = children_.begin() + index;
  // Moved out before the erase, which would otherwise destroy the node. index must lie in 0 to
  // Count() - 1, as nothing checks it here.
  auto node = std::move(*it);
  children_.erase(it);
  return node;
}

std::unique_ptr<TXbDOMNode> TXbDOMNode::Clone() const {
  // CreateNode is virtual, so a derived node class decides the type of its copies and new
  // children.
  auto node = CreateNode();
  node->Name = Name;
  node->Text = Text;
  node->Attributes.Assign(Attributes);
  for (const auto& c : children_) node->AddNode(c->Clone());
  return node;
}

TXbDOMNode* TXbDOMNode::Find(std::string_view path, bool mustExist) {
  TXbDOMNode* node = this;
  std::string rest(path), head, tail;
  for (;;) {
    XbSplitAt(rest, '/', head, tail);
    TXbDOMNode* found = nullptr;
    // Takes the first child of that name and does not go back to try a later sibling.
    for (const auto& c : node->children_)
      if (c->Name == head) {
        found = c.get();
        break;
      }
    if (!found) {
      // rest is the part of the path not yet resolved: if b is missing in a/b/c, the message names
      // b/c.
      if (mustExist) throw EXbXmlError("XML error: Can not find expected node \"" + rest + "\"");
      return nullptr;
    }
    if (tail.empty()) return found;
    node = found;
    rest = tail;
  }
}

// Kept parts are plain XML: no _xHHHH_ escapes.
TXbSimpleDOM::TXbSimpleDOM() : root_(std::make_unique<TXbDOMNode>("__ROOT__")) { SetOoxmlEscapes(false); }

void TXbSimpleDOM::Clear() {
  TXbReadXML::Clear();
  root_->Clear();
  // Its pointers would refer to nodes that root_->Clear() has just destroyed.
  stack_.clear();
}

int64_t TXbSimpleDOM::LoadFromStream(TStream& stream) {
  Clear();
  // Must come after Clear, which empties stack_, and before the read, because BeginTag ignores
  // tags while stack_ is empty.
  stack_.push_back(root_.get());
  int64_t n = TXbReadXML::LoadFromStream(stream);
  stack_.clear();
  return n;
}

int64_t TXbSimpleDOM::LoadFromStreamGeneric(TStream& stream) {
  Clear();
  stack_.push_back(root_.get());
  int64_t n = TXbReadXML::LoadFromStreamGeneric(stream);
  stack_.clear();
  return n;
}

void TXbSimpleDOM::BeginTag() {
  if (stack_.empty()) return;
  TXbDOMNode* child = stack_.back()->AddChild(GetQName());
  if (HasText()) {
    std::string t = GetText();
    // The unsigned casts below keep UTF-8 bytes from 0x80 up from counting as blanks where char is
    // signed.
    size_t b = 0, e = t.size();
    while (b < e && static_cast<unsigned char>(t[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(t[e - 1]) <= ' ') --e;
    child->Text = t.substr(b, e - b);
  }
  auto& attrs = Attributes();
  for (int i = 0; i < attrs.Count(); ++i)
    child->Attributes.Add(attrs.GetAttributes(i), XmlNormalizeAttrValue(attrs.GetValues(i)));
  stack_.push_back(child);
}

void TXbSimpleDOM::EndTag() {
  // The root stays: an unmatched end tag cannot pop it.
  if (stack_.size() > 1) stack_.pop_back();
}

void TXbSimpleDOM::LoadFromString(std::string_view text) {
  TMemoryStream s{std::string(text)};
  LoadFromStream(s);
}

void TXbSimpleDOM::SaveToStream(TStream& stream) {
  TXbWriteXML writer;
  writer.OoxmlEscapes = OoxmlEscapes();
  writer.BeginWrite(stream);
  if (root_->Count() > 0) WriteNode(writer, *root_->GetItems(0));
}

void TXbSimpleDOM::WriteNode(TXbWriteXML& writer, const TXbDOMNode& node) {
  for (int i = 0; i < node.Attributes.Count(); ++i)
    writer.AddAttribute(node.Attributes.GetItems(i).Name, node.Attributes.GetItems(i).Value);
  if (node.Count() == 0) {
    writer.Text = node.Text;
    writer.SimpleTag(node.Name);
    return;
  }
  writer.BeginTag(node.Name);
  for (int i = 0; i < node.Count(); ++i) WriteNode(writer, *node.GetItems(i));
  writer.EndTag();
}

std::unique_ptr<TXbSimpleDOM> TXbSimpleDOM::Clone() const {
  auto dom = std::make_unique<TXbSimpleDOM>();
  // The constructor switches escapes off, so a different setting has to be carried over.
  dom->SetOoxmlEscapes(OoxmlEscapes());
  for (int i = 0; i < root_->Count(); ++i) dom->root_->AddNode(root_->GetItems(i)->Clone());
  return dom;
}

}  // namespace lds
