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

void CheckSort(const BDoc& sort) {
  for (const auto& [key, v] : sort) {
    if (key.empty()) throw QueryError("FieldPath cannot be constructed with empty string", 40352);
    if (!v.IsNumber() || (v.AsDouble() != 1 && v.AsDouble() != -1))
      throw QueryError("bad sort specification", 2);
  }
}

Scan::Scan(std::shared_ptr<const Collection> coll, ScanSpec spec) : coll_(std::move(coll)), spec_(std::move(spec)) {
  CheckFilter(spec_.Filter);
  CheckProjection(spec_.Projection);
  CheckSort(spec_.Sort);
  filtered_ = !spec_.Filter.empty();
  projected_ = !spec_.Projection.empty();
  sorted_ = !spec_.Sort.empty();
  if (sorted_) {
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
  if (projected_) {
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
