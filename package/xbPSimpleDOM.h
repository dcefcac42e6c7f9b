// A small XML tree for parts that are kept rather than interpreted.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package/xbPXML.h"

namespace lds {

struct TXbDOMAttribute {
  std::string Name;
  std::string Value;
};

/// Ordered attributes of a node; names compare exactly.
class TXbDOMAttributes {
public:
  TXbDOMAttribute* Find(std::string_view name);
  std::string GetValue(std::string_view name) const;
  int GetIntValue(std::string_view name, int def) const;
  void SetIntValue(std::string_view name, int value);
  void Add(std::string_view name, std::string_view value) { items_.push_back({std::string(name), std::string(value)}); }
  void AddInt(std::string_view name, int value) { Add(name, std::to_string(value)); }
  void Assign(const TXbDOMAttributes& other) { items_ = other.items_; }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TXbDOMAttribute& GetItems(int index) { return items_.at(static_cast<size_t>(index)); }
  const TXbDOMAttribute& GetItems(int index) const { return items_.at(static_cast<size_t>(index)); }

private:
  std::vector<TXbDOMAttribute> items_;
};

/// One element: qualified name, text, attributes and owned children.
class TXbDOMNode {
public:
  explicit TXbDOMNode(std::string name = {}) : Name(std::move(name)) {}
  virtual ~TXbDOMNode() = default;
  virtual const char* ClassName() const { return "TXbDOMNode"; }
  virtual std::unique_ptr<TXbDOMNode> CreateNode() const { return std::make_unique<TXbDOMNode>(); }

  std::string Name;
  std::string Text;
  TXbDOMAttributes Attributes;

  int Count() const { return static_cast<int>(children_.size()); }
  TXbDOMNode* GetItems(int index) const { return children_.at(static_cast<size_t>(index)).get(); }
  TXbDOMNode* AddChild(std::string_view name);
  TXbDOMNode* AddNode(std::unique_ptr<TXbDOMNode> node);
  std::unique_ptr<TXbDOMNode> Extract(int index);
  void Clear() { children_.clear(); }
  void AddAttribute(std::string_view name, std::string_view value) { Attributes.Add(name, value); }
  std::unique_ptr<TXbDOMNode> Clone() const;
  /// The node at a slash-separated path; nullptr, or "XML error: Can not find expected node "%s"".
  TXbDOMNode* Find(std::string_view path, bool mustExist = false);

private:
  std::vector<std::unique_ptr<TXbDOMNode>> children_;
};

/// Reads a whole part into a tree of nodes and writes it back.
class TXbSimpleDOM : public TXbReadXML {
public:
  TXbSimpleDOM();
  const char* ClassName() const override { return "TXbSimpleDOM"; }
  void Clear() override;
  int64_t LoadFromStream(TStream& stream) override;
  int64_t LoadFromStreamGeneric(TStream& stream) override;
  void BeginTag() override;
  void EndTag() override;
  virtual std::unique_ptr<TXbDOMNode> CreateNode() const { return std::make_unique<TXbDOMNode>("__ROOT__"); }

  void LoadFromString(std::string_view text);
  void SaveToStream(TStream& stream);
  bool IsEmpty() const { return root_->Count() == 0; }
  TXbDOMNode& Root() { return *root_; }
  std::unique_ptr<TXbSimpleDOM> Clone() const;

private:
  void WriteNode(TXbWriteXML& writer, const TXbDOMNode& node);
  std::unique_ptr<TXbDOMNode> root_;
  std::vector<TXbDOMNode*> stack_;
};

}  // namespace lds
