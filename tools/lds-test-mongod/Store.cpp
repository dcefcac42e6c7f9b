// Collections held as BSON encoded once at load, and the scans that serve queries from them in place.
#include "Store.h"

#include <algorithm>
#include <cstring>

#include "Query.h"

namespace lds::mongod {

std::string_view Collection::Doc(size_t i) const {
  int32_t len;
  std::memcpy(&len, Bytes.data() + Starts[i], 4);
  return {Bytes.data() + Starts[i], static_cast<size_t>(len)};
}

void Collection::Add(const BDoc& doc) {
  Starts.push_back(Bytes.size());
  EncodeDoc(Bytes, doc);
}

namespace {

// The bytes of a value of type `t` at `p`, in a document this server encoded itself.
size_t ValueSizeUnchecked(uint8_t t, const char* p) {
  int32_t n;
  switch (t) {
    case tDouble:
    case tDate:
    case tTimestamp:
    case tInt64: return 8;
    case tString:
    case tCode:
    case tSymbol: std::memcpy(&n, p, 4); return 4 + static_cast<size_t>(n);
    case tDocument:
    case tArray:
    case tCodeWScope: std::memcpy(&n, p, 4); return static_cast<size_t>(n);
    case tBinary: std::memcpy(&n, p, 4); return 5 + static_cast<size_t>(n);
    case tObjectId: return 12;
    case tBool: return 1;
    case tInt32: return 4;
    case tDecimal: return 16;
    case tRegex: {
      const size_t pattern = std::strlen(p) + 1;
      return pattern + std::strlen(p + pattern) + 1;
    }
    case tDbPointer: std::memcpy(&n, p, 4); return 4 + static_cast<size_t>(n) + 12;
    default: return 0;  // null, undefined, MinKey, MaxKey
  }
}

// Keeps (or drops) the top-level fields named, copying the kept elements as they are.
void ProjectNamesUnchecked(std::string_view doc, const std::vector<std::string>& names, bool keep, std::string& out) {
  out.clear();
  out.append(4, '\0');
  size_t pos = 4;
  while (pos < doc.size() - 1) {
    const size_t start = pos;
    const uint8_t t = static_cast<uint8_t>(doc[pos++]);
    const std::string_view key(doc.data() + pos);
    pos += key.size() + 1;
    pos += ValueSizeUnchecked(t, doc.data() + pos);
    if ((std::find(names.begin(), names.end(), key) != names.end()) == keep) out.append(doc.substr(start, pos - start));
  }
  out += '\0';
  const int32_t len = static_cast<int32_t>(out.size());
  std::memcpy(out.data(), &len, 4);
}

}  // namespace

void CheckSort(const BDoc& sort) {
  for (const auto& [key, v] : sort) {
    if (key.empty()) throw QueryError("FieldPath cannot be constructed with empty string", 40352);
    if (!v.IsNumber() || (v.AsDouble() != 1 && v.AsDouble() != -1)) throw QueryError("bad sort document", 2);
  }
}

Scan::Scan(std::shared_ptr<const Collection> coll, ScanSpec spec) : coll_(std::move(coll)), spec_(std::move(spec)) {
  CheckFilter(spec_.Filter);
  CheckProjection(spec_.Projection);
  CheckSort(spec_.Sort);
  filtered_ = !spec_.Filter.empty();
  projected_ = !spec_.Projection.empty();
  // $natural is the order of the collection itself, or its reverse
  bool reversed = false;
  if (!spec_.Sort.empty() && spec_.Sort.front().first == "$natural") {
    if (spec_.Sort.size() != 1) throw QueryError("$natural sort cannot be combined with other fields", 2);
    reversed = spec_.Sort.front().second.AsDouble() < 0;
    if (!reversed) spec_.Sort.clear();
  }
  sorted_ = !spec_.Sort.empty();
  if (projected_) {
    // as the decoding projection reads it: the last field but _id decides inclusion, _id is kept unless 0
    projectsNames_ = true;
    bool idOff = false;
    for (const auto& [key, v] : spec_.Projection) {
      if (key.find('.') != std::string::npos || (v.T != tDouble && v.T != tInt32 && v.T != tInt64 && v.T != tBool))
        projectsNames_ = false;
      const bool on = v.T == tDouble ? v.D != 0 : v.I != 0;
      if (key == "_id") {
        idOff = !on;
        continue;
      }
      keepsNames_ = on;
      names_.push_back(key);
    }
    if (names_.empty()) keepsNames_ = !idOff;  // {_id: 1} alone keeps _id alone
    if (keepsNames_ != idOff) names_.push_back("_id");
  }
  if (reversed) {
    size_t index;
    while (NextMatch(index)) order_.push_back(index);
    std::reverse(order_.begin(), order_.end());
    walk_ = 0;
  } else if (sorted_) {
    struct Keyed {
      std::vector<BValue> Keys;
      size_t Index;
    };
    std::vector<Keyed> keyed;
    size_t index;
    while (NextMatch(index)) {
      if (!filtered_) {
        const std::string_view doc = coll_->Doc(index);
        decoded_.clear();
        DecodeDoc(doc.data(), doc.size(), decoded_);
      }
      Keyed k{{}, index};
      for (const auto& [path, dir] : spec_.Sort) k.Keys.push_back(SortKey(decoded_, path, dir.AsDouble() > 0));
      keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
      for (size_t i = 0; i < a.Keys.size(); ++i)
        if (int c = CompareValues(a.Keys[i], b.Keys[i])) return spec_.Sort[i].second.AsDouble() > 0 ? c < 0 : c > 0;
      return false;
    });
    order_.reserve(keyed.size());
    for (const auto& k : keyed) order_.push_back(k.Index);
    walk_ = 0;
  }
  // the skip is taken in place: without a filter it is a jump
  if (spec_.Skip > 0) {
    if (sorted_ || !filtered_) {
      const size_t total = sorted_ ? order_.size() : coll_->Size();
      walk_ = std::min(total, static_cast<size_t>(spec_.Skip));
    } else {
      size_t index;
      for (int64_t skipped = 0; skipped < spec_.Skip && NextMatch(index);) ++skipped;
    }
  }
}

bool Scan::NextMatch(size_t& index) {
  while (walk_ < coll_->Size()) {
    index = walk_++;
    if (!filtered_) return true;
    const std::string_view doc = coll_->Doc(index);
    decoded_.clear();
    DecodeDoc(doc.data(), doc.size(), decoded_);
    if (Matches(decoded_, spec_.Filter)) return true;
  }
  return false;
}

bool Scan::Next(std::string_view& doc) {
  if (again_) {
    again_ = false;
    ++returned_;
    doc = last_;
    return true;
  }
  if (LimitReached()) return false;
  size_t index;
  if (sorted_) {
    if (walk_ >= order_.size()) return false;
    index = order_[walk_++];
  } else if (!NextMatch(index)) {
    return false;
  }
  last_ = coll_->Doc(index);
  if (projectsNames_) {
    ProjectNamesUnchecked(last_, names_, keepsNames_, projected_bytes_);
    last_ = projected_bytes_;
  } else if (projected_) {
    decoded_.clear();
    DecodeDoc(last_.data(), last_.size(), decoded_);
    projected_bytes_.clear();
    EncodeDoc(projected_bytes_, Project(decoded_, spec_.Projection));
    last_ = projected_bytes_;
  }
  ++returned_;
  doc = last_;
  return true;
}

}  // namespace lds::mongod
