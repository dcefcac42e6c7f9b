// TRegex: a regular expression compiled once (PCRE2, UTF-8) and matched many times.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/Regex.h"

#include <pcre2.h>

#include "core/SysUtils.h"

namespace lds {

// Owns the compiled pattern. Freeing a null code is allowed, so a constructor that throws after a
// failed compile still cleans up.
struct TRegex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

namespace {
// One match block per thread, large enough for every pattern of the program.
pcre2_match_data* ThreadMatchData() {
  // Created on a thread's first match and freed when the thread ends. Each match overwrites it, so
  // offsets must be copied out before the same thread matches again.
  struct Holder {
    pcre2_match_data* data = pcre2_match_data_create(64, nullptr);
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  return holder.data;
}
}  // namespace

// A group that took no part gives an empty string, just like one that matched nothing; Matched
// tells them apart.
std::string TRegexMatch::Group(size_t i) const {
  if (!Matched(i)) return std::string();
  return std::string(Subject.substr(Groups[i].first, Groups[i].second - Groups[i].first));
}

TRegex::TRegex(std::string_view pattern, uint32_t options) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
  // PCRE2_MATCH_INVALID_UTF lets a text with broken UTF-8 be searched instead of failing with an
  // error.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options & IgnoreCase) flags |= PCRE2_CASELESS;
  if (options & Multiline) flags |= PCRE2_MULTILINE;
  if (options & DotAll) flags |= PCRE2_DOTALL;
  int err = 0;
  PCRE2_SIZE offset = 0;
  impl_->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), flags, &err, &offset, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw Exception("Invalid regular expression \"" + pattern_ + "\" at offset " +
                    IntToStr(static_cast<int64_t>(offset)) + ": " + reinterpret_cast<const char*>(msg));
  }
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
}

// These are defined here because destroying impl_ needs the complete Impl. A moved-from object has
// no impl_ and can only be assigned to or destroyed.
TRegex::~TRegex() = default;
TRegex::TRegex(TRegex&&) noexcept = default;
TRegex& TRegex::operator=(TRegex&&) noexcept = default;

// start is a byte offset, and the resulting group offsets count from the beginning of text, not
// from start.
bool TRegex::Match(std::string_view text, TRegexMatch& m, size_t start) const {
  pcre2_match_data* md = ThreadMatchData();
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md, nullptr);
  // A pattern with more groups than the shared block holds gets a block of its own.
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> own(nullptr, pcre2_match_data_free);
  // A result of 0 means the text matched but the block had too few pairs, so the match is run
  // again with a block sized for this pattern.
  if (rc == 0) {
    own.reset(pcre2_match_data_create_from_pattern(impl_->code, nullptr));
    if (!own) throw Exception("Out of memory matching \"" + pattern_ + "\"");
    md = own.get();
    rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md, nullptr);
  }
  m.Subject = text;
  m.Groups.clear();
  // Errors are negative as well as "no match", so both return false, with Groups already emptied.
  if (rc < 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  uint32_t captures = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  // The shared block has more pairs than most patterns need; only the whole match and the
  // pattern's own groups are reported.
  const uint32_t pairs = std::min<uint32_t>(captures + 1, pcre2_get_ovector_count(md));
  for (uint32_t i = 0; i < pairs; ++i) {
    // rc is one more than the highest group set. For "(a)|(b)", matching "a" leaves group 2 beyond
    // rc, while matching "b" leaves group 1 unset below it; both are stored as npos.
    if (i < static_cast<uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET)
      m.Groups.emplace_back(ov[2 * i], ov[2 * i + 1]);
    else
      m.Groups.emplace_back(std::string::npos, std::string::npos);
  }
  return true;
}

bool TRegex::IsMatch(std::string_view text) const {
  pcre2_match_data* md = ThreadMatchData();
  // A result of 0 counts as a match here, and no retry is needed because the groups aren't read.
  return pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr) >= 0;
}

std::string TRegex::FirstMatch(std::string_view text) const {
  TRegexMatch m;
  return Match(text, m) ? m.Group(0) : std::string();
}

}  // namespace lds
