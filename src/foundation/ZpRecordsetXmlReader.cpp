// Reads ADO's XML recordsets: decodes the text encoding, resolves namespaces, builds the
// columns from the schema and keeps the current view of the data section (plain rows, updated
// rows with their new values, inserted rows; deleted rows dropped).
#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "foundation/ZpRecordsetValues.h"
#include "foundation/ZpRecordsetXml.h"
#include "foundation/ZpRecordsetXmlColumns.h"
#include "foundation/ZpXmlTokenizer.h"

namespace zp::recordset {
namespace {

// Prefixes carry no meaning of their own. Elements and attributes are recognised by which of these
// URIs their prefix is bound to, compared without regard to ASCII case.
constexpr std::string_view kNsSchemaUri = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr std::string_view kNsDataTypeUri = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr std::string_view kNsRowsetUri = "urn:schemas-microsoft-com:rowset";
constexpr std::string_view kNsRowUri = "#RowsetSchema";
// Clamp for dt:maxLength values that parse as 64-bit numbers but exceed 32 bits.
constexpr uint32_t kUnlimited = 0xFFFFFFFF;
// Namespace declarations in scope at once; ADO writes four. Bounds the cost of every look-up.
constexpr size_t kMaxNamespaceBindings = 64;

// None means no namespace (an unprefixed attribute, or an unprefixed element with no default
// binding). Other means an unknown URI or an undeclared prefix.
enum class Ns { None, Schema, DataType, Rowset, Row, Other };

Ns Classify(std::string_view uri) {
  if (EqualsNoCase(uri, kNsSchemaUri)) return Ns::Schema;
  if (EqualsNoCase(uri, kNsDataTypeUri)) return Ns::DataType;
  if (EqualsNoCase(uri, kNsRowsetUri)) return Ns::Rowset;
  if (EqualsNoCase(uri, kNsRowUri)) return Ns::Row;
  return Ns::Other;
}

struct QName {
  std::string_view prefix;
  std::string_view local;
};

// Splits at the first colon, so "a:b:c" gives prefix "a" and local "b:c". A name without a colon
// gets an empty prefix.
QName Split(std::string_view q) {
  const size_t colon = q.find(':');
  if (colon == std::string_view::npos) return {{}, q};
  return {q.substr(0, colon), q.substr(colon + 1)};
}

// Prefix bindings in scope, innermost last.
class Namespaces {
 public:
  // False when the element declares more namespaces than the reader keeps in scope.
  bool Enter(const ZpXmlTokenizer& t, int depth) {
    // Must run before names on the same element are resolved, so that the element's own
    // declarations apply to its name and attributes. Each binding records its depth for Leave.
    for (size_t i = 0; i < t.AttributeCount(); ++i) {
      const ZpXmlAttribute& a = t.Attribute(i);
      const bool isDefault = a.name == "xmlns";
      if (!isDefault && a.name.substr(0, 6) != "xmlns:") continue;
      // Checked per declaration, so the vector never grows past the limit.
      if (bindings_.size() >= kMaxNamespaceBindings) return false;
      bindings_.push_back(
          {std::string(isDefault ? std::string_view() : a.name.substr(6)), Classify(a.value), depth});
    }
    return true;
  }
  // Pops every binding made at this depth or deeper. It must run for each closed element,
  // including self-closing ones, or stale prefixes stay in scope.
  void Leave(int depth) {
    while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
  }
  // Unprefixed attributes have no namespace; unprefixed elements take the default one.
  Ns Resolve(std::string_view prefix, bool element) const {
    if (prefix.empty() && !element) return Ns::None;
    // Searches innermost first, so an inner redeclaration of a prefix shadows the outer one.
    for (size_t i = bindings_.size(); i-- > 0;)
      if (bindings_[i].prefix == prefix) return bindings_[i].ns;
    return prefix.empty() ? Ns::None : Ns::Other;
  }

 private:
  struct Binding {
    std::string prefix;
    Ns ns;
    int depth;
  };
  std::vector<Binding> bindings_;
};

// How a column's text turns into a value.
void ApplyColumnAttributes(const ZpXmlTokenizer& t, const Namespaces& ns, XmlColumnDef& d) {
  // Runs on both s:AttributeType and its s:datatype for the same definition, so an attribute seen
  // later overwrites one seen earlier.
  for (size_t i = 0; i < t.AttributeCount(); ++i) {
    const ZpXmlAttribute& a = t.Attribute(i);
    const QName q = Split(a.name);
    const Ns n = ns.Resolve(q.prefix, false);
    if (n == Ns::None) {
      if (q.local == "name") d.xmlName = a.value;
    } else if (n == Ns::DataType) {
      if (q.local == "type")
        d.dtType = a.value;
      else if (q.local == "maxLength") {
        uint64_t v = 0;
        // An unparsable dt:maxLength leaves the length unset, and MakeXmlColumn then makes the
        // column long.
        if (ParseXmlInteger(a.value, v))
          d.maxLength = static_cast<uint32_t>(std::min<uint64_t>(v, kUnlimited));
      }
    } else if (n == Ns::Rowset) {
      if (q.local == "name")
        d.realName = a.value;
      else if (q.local == "number")
        ParseXmlInteger(a.value, d.number);
      else if (q.local == "dbtype")
        d.dbType = a.value;
      else if (q.local == "precision") {
        uint32_t v = 0;
        if (ParseXmlInteger(a.value, v)) d.precision = v;
      } else if (q.local == "scale") {
        uint32_t v = 0;
        if (ParseXmlInteger(a.value, v)) d.scale = v;
      } else if (q.local == "fixedlength")
        d.fixed = ParseXmlBool(a.value).value_or(false);
      else if (q.local == "long")
        d.isLong = ParseXmlBool(a.value).value_or(false);
      else if (q.local == "hidden")
        d.hidden = ParseXmlBool(a.value).value_or(false);
      else if (q.local == "nullable")
        d.nullable = ParseXmlBool(a.value);
      else if (q.local == "maybenull")
        d.maybeNull = ParseXmlBool(a.value);
    }
  }
}

// Where an element sits inside rs:data.
enum class Ctx { Data, Insert, Delete, Update, Original, Row, Skip };

// Reads the document in one pass of tokenizer events. Depth markers tell which schema element is
// open. Definitions are collected until rs:data opens, the columns are built at that point, and
// each row is appended to the data set as soon as it is read.
class XmlReader {
 public:
  XmlReader(std::string_view doc, TzpDataSet& out, size_t maxValues)
      : t_(doc), out_(out), maxValues_(maxValues) {}

  // depth counts open elements, and the root element is at depth 1. The loop stops when the root
  // closes, so nothing after it is read.
  void Run() {
    int depth = 0;
    bool sawData = false;
    for (;;) {
      const ZpXmlTokenizer::Event e = t_.Next();
      if (e == ZpXmlTokenizer::Event::Done) break;
      if (e == ZpXmlTokenizer::Event::End) {
        // Only an end tag that comes before any start tag can arrive at depth 0.
        if (depth == 0) Fail("unbalanced end tag");
        OnEnd(depth);
        ns_.Leave(depth);
        if (--depth == 0) break;
        continue;
      }
      // Namespace declarations are entered before the element's own name is resolved.
      ++depth;
      if (!ns_.Enter(t_, depth)) Fail("too many namespace declarations");
      const QName q = Split(t_.Name());
      const Ns n = ns_.Resolve(q.prefix, true);
      if (depth == 1) {
        if (q.local != "xml") Fail("the root element is not <xml>");
      } else {
        OnStart(n, q.local, depth);
        // dataDepth_ equals depth only when OnStart has just opened rs:data as a child of the
        // root.
        if (n == Ns::Rowset && q.local == "data" && dataDepth_ == depth) sawData = true;
      }
      // A self-closing element is closed at once, with the same steps as an end tag.
      if (t_.SelfClosing()) {
        OnEnd(depth);
        ns_.Leave(depth);
        --depth;
      }
      // Reached only by a self-closing root, which then fails the rs:data check below.
      if (depth == 0) break;
    }
    // The input ended before the root element closed.
    if (depth != 0) Fail("truncated document");
    if (!sawData) Fail("no rs:data section");
  }

 private:
  // Every error message carries the tokenizer offset.
  [[noreturn]] void Fail(const std::string& what) const {
    throw TzpDataSetError("recordset XML: " + what + " at offset " + std::to_string(t_.Offset()));
  }
  [[noreturn]] void Hierarchical() const {
    Fail("hierarchical recordsets (nested rowsets) are not supported");
  }

  void OnStart(Ns n, std::string_view local, int depth) {
    if (dataDepth_ > 0) return OnDataStart(n, local, depth);
    if (n == Ns::Schema && local == "Schema") {
      // A second s:Schema is rejected, and so is any schema after rs:data, since the columns are
      // then already built.
      if (schemaDepth_ > 0 || columnsBuilt_) Fail("more than one schema");
      schemaDepth_ = depth;
    } else if (schemaDepth_ > 0 && n == Ns::Schema && local == "ElementType") {
      // A nested ElementType or an rs:relation attribute means a child rowset, which this reader
      // rejects.
      if (elementDepth_ > 0) Hierarchical();
      elementDepth_ = depth;
      // Cleared so that only this ElementType's unprefixed name attribute sets the row element
      // name.
      rowElement_.clear();
      for (size_t i = 0; i < t_.AttributeCount(); ++i) {
        const ZpXmlAttribute& a = t_.Attribute(i);
        const QName q = Split(a.name);
        const Ns an = ns_.Resolve(q.prefix, false);
        if (an == Ns::None && q.local == "name") rowElement_ = a.value;
        if (an == Ns::Rowset && q.local == "relation") Hierarchical();
      }
      if (rowElement_.empty()) Fail("row element type without a name");
    } else if (schemaDepth_ > 0 && n == Ns::Schema && local == "AttributeType") {
      if (defDepth_ > 0) Fail("nested attribute type");
      defDepth_ = depth;
      XmlColumnDef d;
      ApplyColumnAttributes(t_, ns_, d);
      if (d.xmlName.empty()) Fail("attribute type without a name");
      defs_.push_back(std::move(d));
      // Definitions inside the ElementType give the column order. Schema-level ones become columns
      // only when an s:attribute refers to them.
      if (elementDepth_ > 0)
        order_.push_back(defs_.size() - 1);
      else
        looseDefs_.push_back(defs_.size() - 1);
    } else if (defDepth_ > 0 && n == Ns::Schema && local == "datatype") {
      // s:datatype attributes merge into the most recent definition.
      ApplyColumnAttributes(t_, ns_, defs_.back());
    } else if (elementDepth_ > 0 && n == Ns::Schema && local == "attribute") {
      // Collects referenced type names by their unprefixed 'type' attribute. BuildColumns resolves
      // them and appends them after the inline definitions.
      for (size_t i = 0; i < t_.AttributeCount(); ++i) {
        const ZpXmlAttribute& a = t_.Attribute(i);
        if (ns_.Resolve(Split(a.name).prefix, false) == Ns::None && Split(a.name).local == "type")
          refs_.push_back(a.value);
      }
    } else if (n == Ns::Rowset && local == "data") {
      // Depth 2 means a direct child of <xml>.
      if (depth != 2) Fail("rs:data outside the document element");
      // The columns are fixed here, so the schema must come before rs:data.
      BuildColumns();
      dataDepth_ = depth;
      // ctx_ gets one entry per open element inside rs:data, and rs:data itself is Data.
      ctx_.clear();
      ctx_.push_back(Ctx::Data);
    }
  }

  void OnDataStart(Ns n, std::string_view local, int depth) {
    (void)depth;
    // Pushes exactly one entry per element, and OnEnd pops it, so ctx_ mirrors the nesting. Any
    // child of a row is a nested rowset and fails.
    const Ctx parent = ctx_.back();
    Ctx next = Ctx::Skip;
    if (parent == Ctx::Row) Hierarchical();
    if (n == Ns::Row && local == rowElement_) {
      next = Ctx::Row;
      OnRow(parent);
    } else if (n == Ns::Rowset && parent == Ctx::Data) {
      if (local == "insert")
        next = Ctx::Insert;
      else if (local == "delete")
        next = Ctx::Delete;
      else if (local == "update")
        next = Ctx::Update;
    } else if (n == Ns::Rowset && parent == Ctx::Update && local == "original") {
      next = Ctx::Original;
    }
    ctx_.push_back(next);
  }

  void OnEnd(int depth) {
    if (dataDepth_ > 0) {
      if (depth == dataDepth_) {
        // Later elements take the schema path in OnStart, where a second schema or rs:data fails.
        dataDepth_ = -1;  // done with the data; later content is ignored
        return;
      }
      // ctx_.back() is the element now closing. When an rs:update closes with an original that no
      // new-values row followed, the original is emitted unchanged.
      if (ctx_.back() == Ctx::Update && pending_) {  // an original without a change row
        Emit(std::move(*pending_));
        pending_.reset();
      }
      ctx_.pop_back();
      return;
    }
    // Outside rs:data, clears the marker of whichever schema element is closing.
    if (depth == defDepth_) defDepth_ = 0;
    if (depth == elementDepth_) elementDepth_ = 0;
    if (depth == schemaDepth_) schemaDepth_ = 0;
  }

  void BuildColumns() {
    if (columnsBuilt_) Fail("more than one rs:data section");
    columnsBuilt_ = true;
    // Inline definitions come first, followed by references in document order.
    std::vector<size_t> order = order_;
    std::unordered_map<std::string_view, size_t> loose;
    // With duplicate schema-level names, the first definition wins.
    for (size_t k : looseDefs_) loose.emplace(defs_[k].xmlName, k);
    for (const std::string& ref : refs_) {
      auto it = loose.find(ref);
      if (it == loose.end()) Fail("s:attribute refers to an unknown type '" + ref + "'");
      order.push_back(it->second);
    }
    // Sorted by rs:number only when there are no references and every number is positive. The
    // stable sort keeps document order for equal numbers, so numbers 2, 1 become 1, 2.
    if (refs_.empty() &&
        std::all_of(order.begin(), order.end(), [&](size_t k) { return defs_[k].number > 0; }))
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return defs_[a].number < defs_[b].number; });
    for (size_t k : order) {
      const XmlColumnDef& d = defs_[k];
      // Hidden definitions take part in the sort but never become columns.
      if (d.hidden) continue;
      // Rows address columns by XML name, so the names must be unique.
      if (byName_.count(d.xmlName)) Fail("duplicate column '" + d.xmlName + "'");
      byName_.emplace(d.xmlName, static_cast<int>(cols_.size()));
      xmlNames_.push_back(d.xmlName);
      cols_.push_back(MakeXmlColumn(d));
      out_.AddColumn(cols_.back().info);
    }
    // Also fails when every definition is hidden.
    if (cols_.empty()) Fail("recordset without columns");
  }

  // guess is the column after the last one matched, so attributes written in column order cost one
  // comparison each. Others fall back to the hash lookup.
  int ColumnOf(std::string_view name, size_t guess) const {
    if (guess < xmlNames_.size() && xmlNames_[guess] == name) return static_cast<int>(guess);
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? -1 : it->second;
  }

  // Applies the current z:row's attributes to `row`; values first, then rs:forcenull.
  void ApplyRow(std::vector<TzpFieldValue>& row) {
    size_t guess = 0;
    const ZpXmlAttribute* forceNull = nullptr;
    for (size_t i = 0; i < t_.AttributeCount(); ++i) {
      const ZpXmlAttribute& a = t_.Attribute(i);
      const QName q = Split(a.name);
      // Prefixed attributes are never values; rs:forcenull is the only one used, and namespace
      // declarations are excluded by name.
      if (!q.prefix.empty()) {
        if (q.prefix != "xmlns" && ns_.Resolve(q.prefix, false) == Ns::Rowset && q.local == "forcenull")
          forceNull = &a;
        continue;
      }
      if (a.name == "xmlns") continue;
      const int col = ColumnOf(a.name, guess);
      if (col < 0) continue;  // undeclared attributes are ignored, as ADO does
      guess = static_cast<size_t>(col) + 1;
      // A column without an attribute keeps what the row already holds, which in an update is the
      // original's value.
      if (!ParseXmlValue(cols_[static_cast<size_t>(col)], a.value, row[static_cast<size_t>(col)]))
        Fail("bad value '" + a.value.substr(0, 40) + "' for column '" +
             cols_[static_cast<size_t>(col)].info.name + "'");
    }
    // Applied after the values, so a listed column ends up null even if it also has an attribute.
    // forcenull='c1 c3' clears c1 and c3, and unknown names are ignored.
    if (forceNull == nullptr) return;
    std::string_view list = forceNull->value;
    while (!list.empty()) {
      const size_t start = list.find_first_not_of(" \t\r\n");
      if (start == std::string_view::npos) break;
      list.remove_prefix(start);
      const size_t end = list.find_first_of(" \t\r\n");
      const std::string_view name = list.substr(0, end);
      const int col = ColumnOf(name, 0);
      if (col >= 0) row[static_cast<size_t>(col)] = TzpFieldValue::Null();
      if (end == std::string_view::npos) break;
      list.remove_prefix(end);
    }
  }

  void OnRow(Ctx parent) {
    switch (parent) {
      case Ctx::Data:
      case Ctx::Insert: {
        // Plain and inserted rows start from default values and are emitted at once.
        std::vector<TzpFieldValue> row(cols_.size());
        ApplyRow(row);
        Emit(std::move(row));
        break;
      }
      case Ctx::Original: {
        // Two originals in a row: the earlier one is emitted unchanged before the new one is held.
        if (pending_) Emit(std::move(*pending_));
        pending_.emplace(cols_.size());
        ApplyRow(*pending_);
        break;
      }
      case Ctx::Update: {
        // The new values are applied on top of the held original, so attributes the update omits
        // keep their original values.
        std::vector<TzpFieldValue> row =
            pending_ ? std::move(*pending_) : std::vector<TzpFieldValue>(cols_.size());
        pending_.reset();
        ApplyRow(row);
        Emit(std::move(row));
        break;
      }
      default:  // deleted rows and unknown groups are not part of the view
        break;
    }
  }

  void Emit(std::vector<TzpFieldValue>&& row) {
    // Checked after adding, so with 3 columns and a limit of 10 the fourth row, which brings the
    // total to 12, fails before it is appended; rows appended earlier stay in `out`.
    values_ += cols_.size();
    if (values_ > maxValues_) Fail("more than " + std::to_string(maxValues_) + " values");
    out_.AppendRow(std::move(row));
  }

  ZpXmlTokenizer t_;
  TzpDataSet& out_;
  size_t maxValues_;
  Namespaces ns_;
  // 0 means not open. dataDepth_ becomes -1 once rs:data has closed.
  int schemaDepth_ = 0, elementDepth_ = 0, defDepth_ = 0, dataDepth_ = 0;
  bool columnsBuilt_ = false;
  // Replaced by the name attribute of an s:ElementType.
  std::string rowElement_ = "row";
  std::vector<XmlColumnDef> defs_;
  std::vector<size_t> order_;      // definitions inside the row element type
  std::vector<size_t> looseDefs_;  // definitions at schema level, used through s:attribute
  std::vector<std::string> refs_;
  std::vector<XmlColumn> cols_;
  std::vector<std::string> xmlNames_;
  std::unordered_map<std::string, int> byName_;
  std::vector<Ctx> ctx_;
  // An rs:original row waiting for the update's new values.
  std::optional<std::vector<TzpFieldValue>> pending_;
  size_t values_ = 0;
};

// The document as UTF-8: UTF-16 (either order, with or without a byte-order mark) is
// converted, a UTF-8 byte-order mark dropped.
std::string_view AsUtf8(const uint8_t* data, size_t size, std::string& buffer) {
  // A byte-order mark, or '<' paired with a zero byte, selects UTF-16 and its byte order.
  bool utf16 = false, bigEndian = false;
  size_t skip = 0;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
    utf16 = true, skip = 2;
  else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
    utf16 = bigEndian = true, skip = 2;
  else if (size >= 2 && data[0] == '<' && data[1] == 0)
    utf16 = true;
  else if (size >= 2 && data[0] == 0 && data[1] == '<')
    utf16 = bigEndian = true;
  if (!utf16) {
    // UTF-8 input is returned as a view of the caller's bytes, with only the byte-order mark
    // skipped.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) skip = 3;
    return std::string_view(reinterpret_cast<const char*>(data) + skip, size - skip);
  }
  // UTF-16 needs an even number of bytes.
  if ((size - skip) % 2 != 0) throw TzpDataSetError("recordset XML: truncated UTF-16 text");
  if (!bigEndian) {
    AppendUtf16LeAsUtf8(data + skip, size - skip, buffer);
  } else {
    // Big-endian input is swapped into a little-endian copy so that one converter serves both
    // orders.
    std::vector<uint8_t> swapped(data + skip, data + size);
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    AppendUtf16LeAsUtf8(swapped.data(), swapped.size(), buffer);
  }
  // The returned view points into `buffer`, which must outlive it.
  return buffer;
}

}  // namespace

// Uses the same UTF-16 tests as AsUtf8. For UTF-8, leading white space after an optional
// byte-order mark is also skipped.
bool LooksLikeXml(const uint8_t* data, size_t size) {
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    return true;
  if (size >= 2 && ((data[0] == '<' && data[1] == 0) || (data[0] == 0 && data[1] == '<'))) return true;
  size_t i = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  return i < size && data[i] == '<';
}

// `buffer` lives until this function returns, which keeps the view valid for the whole Run.
void ReadRecordsetXml(const uint8_t* data, size_t size, TzpDataSet& out, size_t maxValues) {
  std::string buffer;
  XmlReader(AsUtf8(data, size, buffer), out, maxValues).Run();
}

}  // namespace zp::recordset
