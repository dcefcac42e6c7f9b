// Shared entries of the MongoDB client's fuzz targets and of the test that replays kept inputs:
// each reads arbitrary bytes and lets only the client's own exceptions out (and catches those).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lds::fuzz {

/// Loads bytes as one BSON document; a document that loads and saves must load and save back to the
/// same bytes (aborts otherwise).
void ReadBsonDocument(const uint8_t* data, size_t size);
/// Serves bytes as the server's answer to a query on a loopback connection and reads every document
/// and batch the cursor gets from it. Inputs over 1 MiB are skipped.
void ReadWireReply(const uint8_t* data, size_t size);
/// Parses bytes as JSON text, as a JSON object model and as a BSON document, and writes both back.
void ReadJsonText(const uint8_t* data, size_t size);

}  // namespace lds::fuzz
