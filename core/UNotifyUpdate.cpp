// Entry points of the update check, replaceable by the window layer.
#include "core/UNotifyUpdate.h"

#include <charconv>
#include <mutex>

#include "core/SysUtils.h"
#include "core/UHttpClient.h"

namespace lds {

namespace {
// Keeps two replaceable handlers behind one mutex and offers small helpers for fetching a text,
// cutting a file name, encoding a query value and comparing versions. SetUpdateCheckHandlers fills
// both slots under the lock; NotifyUpdate and CheckUpdate each run their own slot through
// CallHandler, and an empty slot does nothing. IsNewerVersion relies on ParseMajorMinorVersion to
// refuse texts it cannot compare.
std::mutex g_lock;
std::function<void()> g_notify;
std::function<void()> g_check;

void CallHandler(const std::function<void()>& slot) {
  std::function<void()> handler;
  {
    // The lock covers only the copy. The handler runs after its release, so it may itself call
    // SetUpdateCheckHandlers without deadlock, and a swap meanwhile cannot destroy the function
    // being run.
    std::lock_guard<std::mutex> guard(g_lock);
    handler = slot;
  }
  if (handler) handler();
}
}  // namespace

void NotifyUpdate() { CallHandler(g_notify); }
void CheckUpdate() { CallHandler(g_check); }

void SetUpdateCheckHandlers(std::function<void()> notifyUpdate, std::function<void()> checkUpdate) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_notify = std::move(notifyUpdate);
  g_check = std::move(checkUpdate);
}

std::string HttpGetText(const std::string& address) {
  THttpClient client;
  return client.GetText(address);
}

std::string GetUrlFileName(const std::string& address) {
  size_t slash = address.rfind('/');
  return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string PercentEncode(std::string_view value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken unsigned so that c >> 4 stays within 0 to 15; the UTF-8 bytes C3 A9 become
  // "%C3%A9".
  for (unsigned char c : value) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool ParseMajorMinorVersion(std::string_view text, long& major, long& minor) {
  std::string trimmed = Trim(text);
  const char* begin = trimmed.data();
  const char* end = begin + trimmed.size();
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (begin == end || !isDigit(*begin)) return false;
  auto r = std::from_chars(begin, end, major);
  // from_chars would accept a minus sign, so the digit test refuses "1.-5"; the end test before it
  // keeps "1." from being read past its end.
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.' || r.ptr + 1 == end || !isDigit(r.ptr[1])) return false;
  r = std::from_chars(r.ptr + 1, end, minor);
  return r.ec == std::errc() && r.ptr == end;
}

bool IsNewerVersion(std::string_view latest, std::string_view current) {
  long latestMajor = 0, latestMinor = 0, currentMajor = 0, currentMinor = 0;
  if (!ParseMajorMinorVersion(latest, latestMajor, latestMinor)) return false;
  // An unreadable own version never hides a readable newer one.
  if (!ParseMajorMinorVersion(current, currentMajor, currentMinor)) return true;
  // Parts compare as numbers, so 1.10 is newer than 1.9.
  if (latestMajor != currentMajor) return latestMajor > currentMajor;
  return latestMinor > currentMinor;
}

}  // namespace lds
