// Short forms for the engine's lines on the "Global" logger.
#pragma once

#include <string_view>

#include "core/ULog.h"

namespace lds {

inline void LogGlobalDebug(std::string_view text) { TLog::GetGlobalLogger()->Debug(text); }
inline void LogGlobalInfo(std::string_view text) { TLog::GetGlobalLogger()->Info(text); }
inline void LogGlobalError(std::string_view text) { TLog::GetGlobalLogger()->Error(text); }

}  // namespace lds
