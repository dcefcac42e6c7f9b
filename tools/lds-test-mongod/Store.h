// Collections held as BSON encoded once at load, and the scans that serve queries from them in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BsonValue.h"

namespace lds::mongod {

/// The documents of one collection, encoded one after another; never changed once loaded.
struct Collection {
  std::string Bytes;
  std::vector<size_t> Starts;

  size_t Size() const { return Starts.size(); }
  std::string_view Doc(size_t i) const;
  void Add(const BDoc& doc);
};

/// What a query asks of a collection.
struct ScanSpec {
  BDoc Filter, Projection, Sort;
  int64_t Skip = 0;
  int64_t Limit = 0;  ///< 0: no limit
};

/// Raises QueryError for a sort that is not {path: 1 or -1, ...}.
void CheckSort(const BDoc& sort);

/// A walk over a collection's matching documents; a cursor keeps it between batches.
class Scan {
public:
  /// Checks the query (raises QueryError), orders the matches when a sort is asked for, applies the skip.
  Scan(std::shared_ptr<const Collection> coll, ScanSpec spec);

  /// The next document's bytes, valid until the next call; false once the matches or the limit end.
  bool Next(std::string_view& doc);
  /// Hands the last document out again on the next call (it did not fit the batch).
  void Unget() {
    again_ = true;
    --returned_;
  }
  /// The limit is used up: no further document will come, known without looking ahead.
  bool LimitReached() const { return spec_.Limit > 0 && returned_ >= spec_.Limit; }
  /// Documents handed out so far (the skipped ones not counted).
  int64_t Position() const { return returned_; }

private:
  bool NextMatch(size_t& index);

  std::shared_ptr<const Collection> coll_;
  ScanSpec spec_;
  bool filtered_ = false, projected_ = false, sorted_ = false;
  std::vector<size_t> order_;  // matching documents in sort order
  size_t walk_ = 0;            // next place in the collection, or in order_ when sorted
  int64_t returned_ = 0;
  bool again_ = false;
  std::string_view last_;
  BDoc decoded_;
  std::string projected_bytes_;
  // a projection of top-level names only is taken from the bytes: the names and whether they are kept
  bool projectsNames_ = false, keepsNames_ = false;
  std::vector<std::string> names_;
};

}  // namespace lds::mongod
