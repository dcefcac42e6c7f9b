// The one namer of an output's names (columns, a set's tables, XML elements and attributes, header
// cells, JSON keys): each format's and dialect's rule of what its reader takes as one name, and the
// function that makes a list of names distinct under a rule.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lds {

class TDBHelper;

/// How an output writes names and how its reader compares them.
struct TNameRule {
  /// The name as the output writes it with `suffix` at its end; `why`, when given, gets the reason
  /// it differs from the name (", since ..."), "" when the name is written as it is.
  std::function<std::string(std::string_view name, std::string_view suffix, std::string* why)> Fit;
  /// The written name as the reader compares it: two names of one key are one name to it.
  std::function<std::string(std::string_view written)> Key;
  /// Why a name the reader takes for another's is renamed (", since ...").
  std::string SameReason;
  /// Why the second of two names given exactly alike is renamed.
  std::string TwinReason = ", since two columns are given one name";
};

/// One name the output writes otherwise than it was given.
struct TRename {
  size_t Index = 0;
  std::string From, To;
  std::string Reason;  ///< ", since ..."
  bool Met = false;    ///< written as it is, renamed for another name of its key
};

struct TDistinctNames {
  std::vector<std::string> Names;  ///< as the output writes them, one per given name
  std::vector<TRename> Renamed;    ///< in the order of the names
};

/// Renames grouped by reason, in the order each reason first came: (reason, [(from, to)]).
using TRenameGroups = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
TRenameGroups RenamesByReason(const std::vector<TRename>& renamed);

/// Makes the names distinct as the rule's reader compares them. A name the output writes as it is
/// keeps it (the first of a key, when several have one); every other one takes its written form when
/// no name holds that key, else the first "<name>_2", "_3"... whose key is free. A rename never takes
/// a key another name holds, and each is given its reason.
TDistinctNames MakeNamesDistinct(const std::vector<std::string>& names, const TNameRule& rule);

/// ", since the encoding \"ANSI\" cannot hold every character of them".
std::string AnsiLossReason();
/// The name with each character Windows-1252 cannot hold as "?" (invalid UTF-8 too).
std::string AnsiName(std::string_view name);
/// The name with bytes that are no UTF-8 as U+FFFD.
std::string ValidUtf8Name(std::string_view name);

/// Columns of an SQL script in the helper's dialect (`dialect`: its name as the session gives it);
/// `ansi`: the script is written in Windows-1252.
TNameRule SqlColumnRule(const TDBHelper& helper, const std::string& dialect, bool ansi);
/// Tables of an SQL set (one script per collection loaded into one database): the column rule with the
/// words of tables; blanks at either end are no part of a table name.
TNameRule SqlTableRule(const TDBHelper& helper, const std::string& dialect, bool ansi);
/// Header cells of delimited text: line breaks as blanks where `replaceLineBreaks`, characters the
/// encoding cannot hold as "?"; names compared exactly.
TNameRule DelimitedHeaderRule(bool replaceLineBreaks, bool ansi);
/// Header cells of an HTML table: control characters left out (the encoding's references keep
/// every other character); names compared exactly.
TNameRule HtmlHeaderRule();
/// JSON keys: written exactly (escapes keep what the encoding cannot hold); compared exactly.
TNameRule JsonKeyRule();
/// XML element or attribute names (`attributes`: an attribute named xmlns is refused); `ansi`
/// keeps only letters Windows-1252 holds; compared exactly.
TNameRule XmlNameRule(bool attributes, bool ansi);

}  // namespace lds
