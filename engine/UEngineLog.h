// Short forms for the engine's lines on the "Global" logger.
#pragma once

#include <string_view>

#include "core/ULog.h"

namespace lds {

inline void LogGlobalDebug(std::string_view text) { TLog::GetGlobalLogger()->Debug(text); }
inline void LogGlobalInfo(std::string_view text) { TLog::GetGlobalLogger()->Info(text); }
/// A line about the data or the destination of a run (a failed item, a rejected record): it is
/// reported on the convert page and in the run's log, and is no fault of the program, so it stays out of
/// the error report.
inline void LogGlobalWarn(std::string_view text) { TLog::GetGlobalLogger()->Log(llWarn, text); }
inline void LogGlobalError(std::string_view text) { TLog::GetGlobalLogger()->Error(text); }

}  // namespace lds
