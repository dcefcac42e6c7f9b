// Entry points of the update check; the window layer installs the real checks, until then they do nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lds {

/// The automatic check at the start of a window run; returns at once.
void NotifyUpdate();
/// The manual check of the help menu; returns at once.
void CheckUpdate();
/// Installs the routines behind NotifyUpdate and CheckUpdate; empty functions restore the no-ops.
void SetUpdateCheckHandlers(std::function<void()> notifyUpdate, std::function<void()> checkUpdate);

/// The body of a GET answered with status 200, empty for any other status; raises EHttpError when
/// the request fails.
std::string HttpGetText(const std::string& address);
/// The part after the last "/".
std::string GetUrlFileName(const std::string& address);
/// Percent-encodes everything but unreserved characters, for a value in a query.
std::string PercentEncode(std::string_view value);
/// Reads "major.minor" (blanks around it allowed, "." whatever the locale); false for anything else.
bool ParseMajorMinorVersion(std::string_view text, long& major, long& minor);
/// True when latest is a readable major.minor above current, comparing major, then minor.
bool IsNewerVersion(std::string_view latest, std::string_view current);

}  // namespace lds
