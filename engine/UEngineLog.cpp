// The engine's replaceable log sink.
#include "engine/UEngineLog.h"

#include <utility>

namespace lds {

namespace {
TEngineLogSink& Sink() {
  static TEngineLogSink sink;
  return sink;
}
}  // namespace

TEngineLogSink SetEngineLogSink(TEngineLogSink sink) { return std::exchange(Sink(), std::move(sink)); }

void EngineLog(std::string_view logger, TEngineLogLevel level, std::string_view text) {
  TEngineLogSink& sink = Sink();
  if (!sink) return;
  try {
    sink(logger, level, text);
  } catch (...) {
    // A failing log never disturbs the conversion.
  }
}

}  // namespace lds
