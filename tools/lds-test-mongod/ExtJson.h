// Reads MongoDB Extended JSON v2 (canonical and relaxed) into the test server's BSON values.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "BsonValue.h"

namespace lds::mongod {

/// The documents of a data file (one array of documents, or documents one after another), each handed to
/// `take` as it is read: a file of documents one after another is never held whole as values.
void ParseExtJsonDocuments(std::string_view text, const std::function<void(BDoc&&)>& take);

/// Milliseconds since 1970 of an ISO-8601 date-time text; raises BsonError when malformed.
int64_t ParseIsoDate(std::string_view text);

}  // namespace lds::mongod
