// TRegex: a regular expression compiled once (PCRE2, UTF-8) and matched many times.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lds {

/// Offsets (bytes) of the whole match and its groups; npos for a group that did not take part.
struct TRegexMatch {
  std::vector<std::pair<size_t, size_t>> Groups;  ///< (begin, end); [0] is the whole match
  std::string_view Subject;
  bool Matched(size_t i) const { return i < Groups.size() && Groups[i].first != std::string::npos; }
  std::string Group(size_t i) const;
  size_t Position(size_t i = 0) const { return Groups.at(i).first; }
  size_t Length(size_t i = 0) const { return Groups.at(i).second - Groups.at(i).first; }
};

class TRegex {
public:
  enum Options : uint32_t { None = 0, IgnoreCase = 1, Multiline = 2, DotAll = 4 };
  /// Raises Exception naming the pattern and the offset when it does not compile.
  explicit TRegex(std::string_view pattern, uint32_t options = None);
  ~TRegex();
  TRegex(TRegex&&) noexcept;
  TRegex& operator=(TRegex&&) noexcept;
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  const std::string& Pattern() const { return pattern_; }
  /// Searches from `start` (a byte offset); "$" also matches before a final line break.
  bool Match(std::string_view text, TRegexMatch& m, size_t start = 0) const;
  bool IsMatch(std::string_view text) const;
  /// The whole first match, or empty.
  std::string FirstMatch(std::string_view text) const;

private:
  std::string pattern_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lds
