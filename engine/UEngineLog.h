// The engine's log lines go through one replaceable sink (named logger, level, text), so the
// application decides where they land and tests can watch them.
#pragma once

#include <functional>
#include <string_view>

namespace lds {

enum class TEngineLogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

using TEngineLogSink = std::function<void(std::string_view logger, TEngineLogLevel level, std::string_view text)>;

/// Replaces the sink; an empty sink drops every line. Returns the previous one.
TEngineLogSink SetEngineLogSink(TEngineLogSink sink);
/// Hands one line to the sink; never throws.
void EngineLog(std::string_view logger, TEngineLogLevel level, std::string_view text);

inline void LogGlobalDebug(std::string_view text) { EngineLog("Global", TEngineLogLevel::Debug, text); }
inline void LogGlobalInfo(std::string_view text) { EngineLog("Global", TEngineLogLevel::Info, text); }
inline void LogGlobalError(std::string_view text) { EngineLog("Global", TEngineLogLevel::Error, text); }

}  // namespace lds
