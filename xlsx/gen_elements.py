#!/usr/bin/env python3
"""Generates the SpreadsheetML element classes from SpreadsheetML.elements.

Usage: gen_elements.py <description> <output header> <output source>
"""
import sys

KEYWORDS = {"auto": "Auto", "default": "Default", "function": "function_"}


class Attr:
    def __init__(self, words):
        self.xml = words[0]
        self.kind = words[1]
        rest = words[2:]
        self.default = None
        self.opts = {}
        for w in rest:
            if "=" in w:
                k, v = w.split("=", 1)
                self.opts[k] = v
            elif self.default is None:
                self.default = w
            else:
                raise SystemExit("attribute %s: unexpected %r" % (self.xml, w))
        ident = self.xml.replace(":", "_")
        self.field = self.opts.get("field", KEYWORDS.get(ident, ident))
        self.count = self.opts.get("count", "def")
        self.write = self.opts.get("write", self.count)
        self.enum = None
        if self.kind.startswith("enum:"):
            self.enum = self.kind[5:]
            self.kind = "enum"
        if self.default is None:
            self.default = {"str": "", "list": ""}.get(self.kind, "0")

    def ctype(self):
        return {"str": "std::string", "int": "int32_t", "float": "double", "bool": "bool", "rgb": "int32_t",
                "enum": "uint8_t", "list": "TStringXbList"}[self.kind]

    def default_expr(self):
        k = self.kind
        if k == "str":
            return '""'
        if k == "bool":
            return "true" if self.default == "1" else "false"
        if k == "enum":
            return "XbEnumUnset" if self.default == "unset" else "k%s_%s" % (self.enum, self.default)
        return self.default

    def cond(self, which):
        f, k = self.field, self.kind
        if which == "always":
            return "true"
        if k == "list":
            return "%s.Count() > 0" % f
        if which == "nz":
            return "%s != 0" % f
        if k == "str":
            return "!%s.empty()" % f if self.default == "" else '%s != "%s"' % (f, self.default)
        if k == "bool":
            return f if self.default != "1" else "!" + f
        return "%s != %s" % (f, self.default_expr())

    def read(self, v):
        f, k = "this->" + self.field, self.kind
        return {"str": "%s = %s;" % (f, v),
                "int": "%s = XbAttrToInt(%s);" % (f, v),
                "float": "%s = XbAttrToFloat(%s);" % (f, v),
                "bool": "%s = XbAttrToBool(%s);" % (f, v),
                "rgb": "%s = XbAttrToRgb(%s);" % (f, v),
                "enum": 'ReadEnum(%s, "%s", %s, %s);' % (self.enum, self.xml, v, f),
                "list": "%s.SetDelimitedText(%s);" % (f, v)}[k]

    def write_expr(self):
        f, k = self.field, self.kind
        return {"str": f,
                "int": "XmlIntToStr(%s)" % f,
                "float": "XmlFloatToStr(%s)" % f,
                "bool": '%s ? "1" : "0"' % f,
                "rgb": "XmlIntToHexStrN(static_cast<uint32_t>(%s), 8)" % f,
                "enum": "XbEnumText(%s, %s)" % (self.enum, f),
                "list": "%s.GetDelimitedText()" % f}[k]

    def reset(self):
        if self.kind == "list":
            s = "%s.Clear();" % self.field
            if self.default:
                s += ' %s.SetDelimitedText("%s");' % (self.field, self.default)
            return s
        if self.kind == "str":
            return "%s.clear();" % self.field
        return "%s = %s;" % (self.field, self.default_expr())


class Child:
    def __init__(self, words):
        self.xml, self.kind, self.cls = words[0], words[1], words[2]
        self.opts = dict(w.split("=", 1) for w in words[3:])
        self.field = self.opts.get("field", KEYWORDS.get(self.xml, self.xml))
        self.enter = self.opts.get("enter")
        self.write = self.opts.get("write")


class Cls:
    def __init__(self, words):
        self.name = words[0]
        self.custom = set()
        self.keepunknown = False
        self.allattrslist = False
        for w in words[1:]:
            if w.startswith("custom="):
                self.custom |= set(w[7:].split(","))
            elif w == "keepunknown":
                self.keepunknown = True
            elif w == "allattrslist":
                self.allattrslist = True
            else:
                raise SystemExit("class %s: unexpected %r" % (self.name, w))
        self.attrs, self.children, self.members = [], [], []
        self.content = None

    def m(self, method):
        """Name of the generated body of a method."""
        return method + "Gen" if method in self.custom else method


def parse(path):
    classes, extern, raws = [], set(), []
    cur = None
    for lineno, line in enumerate(open(path, encoding="utf-8"), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words = line.split()
        key = words[0]
        if key == "extern":
            extern |= set(words[1:])
        elif key == "class":
            cur = Cls(words[1:])
            classes.append(cur)
        elif key == "attr":
            cur.attrs.append(Attr(words[1:]))
        elif key == "child":
            c = Child(words[1:])
            cur.children.append(c)
            if c.kind == "raw" and c.cls not in raws and c.cls != "TXbRawElement":
                raws.append(c.cls)
        elif key == "member":
            cur.members.append(line.strip()[len("member"):].strip())
        elif key == "content":
            cur.content = words[1]
        else:
            raise SystemExit("%s:%d: unknown line" % (path, lineno))
    for c in classes:
        names = [a.field for a in c.attrs] + [ch.field for ch in c.children]
        if len(names) != len(set(names)):
            raise SystemExit("class %s: a field name is used twice" % c.name)
    return classes, extern, raws


def order(classes):
    by = {c.name: c for c in classes}
    done, out = set(), []

    def visit(c, path):
        if c.name in done:
            return
        if c.name in path:
            raise SystemExit("cycle at " + c.name)
        for ch in c.children:
            if ch.cls in by and ch.kind in ("one", "list"):
                visit(by[ch.cls], path | {c.name})
        done.add(c.name)
        out.append(c)

    for c in classes:
        visit(c, set())
    return out


def byte_sum(name):
    return sum(name.encode())


def enums(classes):
    out = []
    for c in classes:
        for a in c.attrs:
            if a.kind == "enum" and a.default != "unset" and (a.enum, a.default) not in out:
                out.append((a.enum, a.default))
    return out


def header(classes, raws, list_items, extern_lists):
    h = []
    w = h.append
    w("// Generated by xlsx/gen_elements.py from xlsx/SpreadsheetML.elements; do not edit.")
    w("// SpreadsheetML element classes: attributes, children, defaults and write order.")
    w("#pragma once\n")
    w("#include <cstdint>\n#include <functional>\n#include <string>\n#include <string_view>\n#include <vector>\n")
    w('#include "package/xbParserXLSXBase.h"\n#include "xlsx/xbRawElement.h"\n')
    w("namespace lds {\n")
    for c in classes:
        w("class %s;" % c.name)
    w("")
    for x in sorted(extern_lists):
        w("using %sXbList = TXbList<%s>;" % (x, x))
    w("")
    for r in raws:
        w("/// Kept as the XML it was read as.")
        w("class %s : public TXbRawElement {\npublic:\n  using TXbRawElement::TXbRawElement;" % r)
        w('  const char* ClassName() const override { return "%s"; }\n};\n' % r)
    for c in classes:
        w("class %s : public TXBBase {\npublic:" % c.name)
        w("  explicit %s(TXBDocBase* doc);" % c.name)
        w('  const char* ClassName() const override { return "%s"; }' % c.name)
        w("  int CheckAssigned() override;")
        if c.children or c.keepunknown or "HandleElement" in c.custom:
            w("  TXBBase* HandleElement(TXbReadXML& reader) override;")
        if c.attrs:
            w("  void HandleAttributes(TXbXMLAttributeList& attributes) override;")
            w("  void WriteAttributes(TXbWriteXML& writer) override;")
        if c.children or c.keepunknown or "WriteElements" in c.custom:
            w("  void WriteElements(TXbWriteXML& writer) override;")
        if "AfterTag" in c.custom:
            w("  void AfterTag() override;")
        w("  void Clear() override;")
        for a in c.attrs:
            w("  %s %s;" % (a.ctype(), a.field))
        for ch in c.children:
            t = {"one": ch.cls, "raw": ch.cls, "text": "std::string", "texts": "std::vector<std::string>",
                 "list": ch.cls + "XbList"}[ch.kind]
            w("  %s %s;" % (t, ch.field))
        if c.content:
            w("  std::string %s;  ///< the element's character content" % c.content)
        for m in c.members:
            w("  " + m)
        if c.keepunknown:
            w("  TXbUnknownElements Unknown;  ///< elements this class does not model, in their place")
        if any(ch.kind == "raw" for ch in c.children):
            w("  /// The child kept as XML under the element name, or nullptr.")
            w("  TXbRawElement* RawChild(std::string_view name);")
        privs = []
        for meth, sig in (("CheckAssigned", "int %s()"), ("HandleElement", "TXBBase* %s(TXbReadXML& reader)"),
                          ("WriteElements", "void %s(TXbWriteXML& writer)"),
                          ("WriteAttributes", "void %s(TXbWriteXML& writer)"), ("Clear", "void %s()")):
            if meth in c.custom and not (meth == "HandleElement" and not c.children) and \
                    not (meth == "WriteElements" and not c.children) and not (meth == "WriteAttributes" and not c.attrs):
                privs.append("  " + sig % (meth + "Gen") + ";")
        for ch in c.children:
            if ch.write and ch.write != "-":
                privs.append("  void %s(TXbWriteXML& writer);" % ch.write)
        if privs:
            w("\nprivate:")
            h.extend(privs)
        w("};\n")
        if c.name in list_items:
            if c.allattrslist:
                w("/// Every item writes its attributes, assigned or not.")
                w("class %sXbList : public TXbList<%s> {\npublic:\n  using TXbList::TXbList;" % (c.name, c.name))
                w("  void Write(TXbWriteXML& writer, std::string_view name);\n};\n")
            else:
                w("using %sXbList = TXbList<%s>;\n" % (c.name, c.name))
    w("}  // namespace lds")
    return "\n".join(h) + "\n"


def source(classes, header_name):
    s = []
    w = s.append
    w("// Generated by xlsx/gen_elements.py from xlsx/SpreadsheetML.elements; do not edit.")
    w('#include "%s"\n' % header_name)
    w("namespace lds {\n\nnamespace {\n")
    w("// Ordinals of the enumeration defaults.")
    for e, v in enums(classes):
        w('const uint8_t k%s_%s = static_cast<uint8_t>(XbStrToEnum(%s, "%s"));' % (e, v, e, v))
    w("\n}  // namespace\n")
    for c in classes:
        n = c.name
        # construction
        inits = ["TXBBase(doc)"]
        for ch in c.children:
            if ch.kind not in ("text", "texts"):
                inits.append("%s(doc)" % ch.field)
        w("%s::%s(TXBDocBase* doc)\n    : %s {" % (n, n, ", ".join(inits)))
        for a in c.attrs:
            w("  " + a.reset())
        w("}\n")
        # CheckAssigned
        w("int %s::%s() {" % (n, c.m("CheckAssigned")))
        w("  int children = 0;")
        for ch in c.children:
            if ch.kind == "text":
                w("  if (!%s.empty()) ++children;" % ch.field)
            elif ch.kind == "texts":
                w("  children += static_cast<int>(%s.size());" % ch.field)
            else:
                w("  children += %s.CheckAssigned();" % ch.field)
        if c.keepunknown:
            w("  children += Unknown.CheckAssigned();")
        w("  int attributes = 0;")
        for a in c.attrs:
            if a.count == "always":
                w("  ++attributes;")
            else:
                w("  if (%s) ++attributes;" % a.cond(a.count))
        if c.content:
            w("  int result = SetFlags(children, attributes);")
            w("  if (!%s.empty()) {\n    FElementFlags |= 4;\n    ++result;\n  }\n  return result;\n}\n" % c.content)
        else:
            w("  return SetFlags(children, attributes);\n}\n")
        # HandleElement
        if c.children or c.keepunknown:
            w("TXBBase* %s::%s(TXbReadXML& reader) {" % (n, c.m("HandleElement")))
            cases = {}
            for idx, ch in enumerate(c.children):
                cases.setdefault(byte_sum(ch.xml), []).append((idx, ch))
            w("  switch (reader.QNameHash()) {" if cases else "  {")
            for hsum in sorted(cases):
                w("    case %d:" % hsum)
                for idx, ch in cases[hsum]:
                    w('      if (reader.TagIs("%s")) {' % ch.xml)
                    if c.keepunknown:
                        w("        Unknown.LastSlot = %d;" % idx)
                    if ch.kind == "text":
                        w("        %s = reader.GetText();" % ch.field)
                        w("        return this;")
                    elif ch.kind == "texts":
                        w("        %s.push_back(reader.GetText());" % ch.field)
                        w("        return this;")
                    elif ch.kind == "list":
                        w("        return Enter(%s.Add());" % ch.field)
                    elif ch.kind == "raw":
                        w("        %s.Begin(reader);" % ch.field)
                        w("        return Enter(&%s);" % ch.field)
                    else:
                        if ch.enter == "clear":
                            w("        %s.Clear();" % ch.field)
                        elif ch.enter == "true":
                            w("        %s.Clear();\n        %s.val = true;" % (ch.field, ch.field))
                        elif ch.enter == "single":
                            w("        %s.BeginRead();" % ch.field)
                        w("        return Enter(&%s);" % ch.field)
                    w("      }")
                w("      break;")
            w("  }")
            if c.keepunknown:
                w("  ReportElement(reader);\n  return Unknown.Keep(reader, FDoc);\n}\n")
            else:
                w("  ReportElement(reader);\n  return this;\n}\n")
        # HandleAttributes
        if c.attrs:
            w("void %s::HandleAttributes(TXbXMLAttributeList& attributes) {" % n)
            if len(c.attrs) == 1:
                a = c.attrs[0]
                # Namespace declarations before the attribute (xmlns:r before r:id) are passed over.
                w("  int i = 0;")
                w("  while (i < attributes.Count() && XbKeepNamespace(FDoc, attributes.GetAttributes(i), "
                  "attributes.GetValues(i))) ++i;")
                w("  if (i == attributes.Count()) return;")
                w('  if (attributes.GetAttributes(i) == "%s") {' % a.xml)
                w("    const std::string& value = attributes.GetValues(i);")
                w("    " + a.read("value"))
                w("  } else {")
                w("    ReportAttribute(attributes.GetAttributes(i));\n  }\n}\n")
            else:
                w("  for (int i = 0; i < attributes.Count(); ++i) {")
                w("    const std::string& name = attributes.GetAttributes(i);")
                w("    const std::string& value = attributes.GetValues(i);")
                w("    switch (attributes.GetHashA(i)) {")
                cases = {}
                for a in c.attrs:
                    cases.setdefault(byte_sum(a.xml), []).append(a)
                for hsum in sorted(cases):
                    w("      case %d:" % hsum)
                    for a in cases[hsum]:
                        w('        if (name == "%s") {' % a.xml)
                        w("          " + a.read("value"))
                        w("          continue;\n        }")
                    w("        break;")
                w("    }\n    if (XbKeepNamespace(FDoc, name, value)) continue;\n    ReportAttribute(name);\n  }\n}\n")
            # WriteAttributes
            w("void %s::%s(TXbWriteXML& writer) {" % (n, c.m("WriteAttributes")))
            for a in c.attrs:
                line = 'writer.AddAttribute("%s", %s);' % (a.xml, a.write_expr())
                if a.write == "always":
                    w("  " + line)
                else:
                    w("  if (%s) %s" % (a.cond(a.write), line))
            w("}\n")
        # WriteElements
        if c.children or c.keepunknown:
            w("void %s::%s(TXbWriteXML& writer) {" % (n, c.m("WriteElements")))
            if all(ch.write == "-" for ch in c.children) and not c.keepunknown:
                w("  (void)writer;")
            if c.keepunknown:
                w("  Unknown.Write(writer, -1);")
            for idx, ch in enumerate(c.children):
                if ch.write == "-":
                    pass
                elif ch.write:
                    w("  %s(writer);" % ch.write)
                elif ch.kind == "text":
                    w('  if (!%s.empty()) writer.SimpleTextTag("%s", %s);' % (ch.field, ch.xml, ch.field))
                elif ch.kind == "texts":
                    w('  for (const std::string& text : %s) writer.SimpleTextTag("%s", text);' % (ch.field, ch.xml))
                elif ch.kind == "list":
                    w('  %s.Write(writer, "%s");' % (ch.field, ch.xml))
                elif ch.kind == "raw":
                    w("  %s.WriteRaw(writer);" % ch.field)
                else:
                    w('  XbWriteElement(writer, %s, "%s");' % (ch.field, ch.xml))
                if c.keepunknown:
                    w("  Unknown.Write(writer, %d);" % idx)
            w("}\n")
        # Clear
        w("void %s::%s() {" % (n, c.m("Clear")))
        w("  FElementFlags = 0;")
        for a in c.attrs:
            w("  " + a.reset())
        for ch in c.children:
            w("  %s.%s();" % (ch.field, "clear" if ch.kind in ("text", "texts") else "Clear"))
        if c.content:
            w("  %s.clear();" % c.content)
        if c.keepunknown:
            w("  Unknown.Clear();")
        w("}\n")
        raws = [ch for ch in c.children if ch.kind == "raw"]
        if raws:
            w("TXbRawElement* %s::RawChild(std::string_view name) {" % n)
            for ch in raws:
                w('  if (name == "%s") return &%s;' % (ch.xml, ch.field))
            w("  return nullptr;\n}\n")
        if c.allattrslist:
            w("void %sXbList::Write(TXbWriteXML& writer, std::string_view name) {" % n)
            w("  for (int i = 0; i < Count(); ++i) {")
            w("    %s* item = GetItems(i);" % n)
            w("    item->WriteAttributes(writer);")
            w("    if (item->FElementFlags & 1) {")
            w("      writer.BeginTag(name);\n      item->WriteElements(writer);\n      writer.EndTag();")
            w("    } else {\n      writer.SimpleTag(name);\n    }\n  }\n}\n")
    w("}  // namespace lds")
    return "\n".join(s) + "\n"


def main():
    desc, out_h, out_cpp = sys.argv[1:4]
    classes, extern, raws = parse(desc)
    known = {c.name for c in classes} | extern | set(raws) | {"TXbRawElement", "-"}
    list_items = set()
    for c in classes:
        for ch in c.children:
            if ch.cls not in known:
                raise SystemExit("class %s: child %s has unknown class %s" % (c.name, ch.xml, ch.cls))
            if ch.kind == "list":
                list_items.add(ch.cls)
    for c in classes:
        if c.allattrslist:
            list_items.add(c.name)
    classes = order(classes)
    header_name = "xlsx/" + out_h.replace("\\", "/").rsplit("/", 1)[-1]
    for path, text in ((out_h, header(classes, raws, list_items - extern, list_items & extern)),
                       (out_cpp, source(classes, header_name))):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
