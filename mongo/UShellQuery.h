// Runs MongoDB shell-syntax text on a wire: find queries through a cursor, each document written
// as a query writes it (BsonDocToShellText); anything else as eval, its result as indented JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/StringList.h"
#include "core/Variant.h"
#include "mongo/UMongoLink.h"

namespace lds {

/// The parts of a find query text.
struct TShellFind {
  std::string Collection;
  std::string QueryJson;     ///< "" when the find has no arguments
  std::string SelectorJson;  ///< "" when there is no projection
  std::string SortJson;      ///< "" without ".sort(...)"
  int32_t Skip = 0;          ///< ".skip(n)"
  int32_t Limit = 0;         ///< ".limit(n)"; 0 without one
  /// Where each document starts in the text (bytes), for messages; ReadShellFind sets them.
  size_t QueryAt = 0, SelectorAt = 0, SortAt = 0;
};

/// Clears `lines` and adds one text per result document, as a query writes it, laid out on lines
/// (BsonDocToShellText); gives the number of
/// documents (0 for an evaluated text). A cap above 0 limits the documents and overrides ".limit(".
int RunShellText(TMongoLink& wire, std::string_view text, TStringList& lines, int cap = 0);
/// The find text of a whole collection: "db.<collection>.find()", with ".limit(<limit>)" for a limit above 0.
/// Every window that shows a collection's documents builds its text here.
std::string CollectionFindText(const std::string& collection, int limit = 0);
/// True when the text runs as a find query (a ".find" call and no ".count("); else it is evaluated.
bool IsShellFind(std::string_view text);
/// Splits a find text into collection, query and projection, leniently (nothing is checked).
TShellFind ParseShellFind(std::string_view text);
/// Reads a find text that must be exactly db.<collection>.find(<query>, <projection>) followed by
/// any of .sort(<document>), .skip(<n>), .limit(<n>), each at most once, and an optional ";".
/// Anything else raises an error naming the position (1-based, in characters) and what is there.
/// The documents' own text is read by PrepareShellQuery.
TShellFind ReadShellFind(std::string_view text);
/// Reads the whole find text as PrepareShellQuery does, its documents too, without a wire: the same
/// error for anything not understood, before a logon or a file is touched.
TShellFind CheckShellFind(std::string_view text);
/// CheckShellFind for a text that runs as a find query; any other text is the server's to evaluate.
void CheckShellText(std::string_view text);
/// Issues the find text's query on the cursor; the first batch then waits in it. The filter,
/// projection and sort are read strictly (JsonToBsonDoc) before anything is sent; a text that is no
/// find query, or any of them not understood, raises an error naming the position in the text.
void PrepareShellQuery(TMongoLinkQuery& cursor, std::string_view text);
/// Has the server evaluate the text; the result (its "retval" when it has one) as indented JSON.
std::string EvalShellText(TMongoLink& wire, std::string_view text);
/// The JSON text parsed strictly and written indented without escaping but for quotes, backslashes
/// and control characters (a line break in a value stays on its line as "\n"); text that is no strict
/// JSON as a whole (a bare word, a number followed by words) comes back unchanged.
std::string PrettyJson(std::string_view text);
/// "[" + the compact JSON of each embedded document, joined by "," + "]".
std::string VariantArrayToJson(const Variant& array);

}  // namespace lds
