// Query filters, value comparison and projections of the test server.
#pragma once

#include <string>

#include "BsonValue.h"

namespace lds::mongod {

/// A query the server refuses, answered as a QueryFailure {$err, code}.
class QueryError : public std::runtime_error {
public:
  QueryError(const std::string& message, int code) : std::runtime_error(message), Code(code) {}
  int Code;
};

/// Total order of BSON values across types (MinKey, null, numbers, strings, ..., MaxKey).
int CompareValues(const BValue& a, const BValue& b);
/// Raises QueryError for filters the server does not understand.
void CheckFilter(const BDoc& filter);
bool Matches(const BDoc& doc, const BDoc& filter);
/// The value a sort on `path` orders `doc` by: null when missing, an array's least or greatest element.
BValue SortKey(const BDoc& doc, const std::string& path, bool ascending);
/// Raises QueryError for a projection that mixes inclusion and exclusion.
void CheckProjection(const BDoc& projection);
BDoc Project(const BDoc& doc, const BDoc& projection);

}  // namespace lds::mongod
