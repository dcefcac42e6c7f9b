// Outputers.
#include "engine/UOutputer.h"

#include <cmath>
#include <cstdio>

#include "core/DateTime.h"
#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

std::string MillisecondsToTimeText(double t) {
  double h = 0, m = 0;
  if (t >= 3600000) {
    h = std::floor(t / 3600000);
    t -= h * 3600000;
  }
  if (t >= 60000) {
    m = std::floor(t / 60000);
    t -= m * 60000;
  }
  double s = std::nearbyint(t / 1000);
  return Format("%.2d:%.2d:%.2d", static_cast<int>(h), static_cast<int>(m), static_cast<int>(s));
}

void AppendOutputLine(const std::string& fileName, const std::string& text) {
  if (fileName.empty()) return;
  std::FILE* f = std::fopen(fileName.c_str(), "ab");
  if (!f) return;
  std::string line = "[" + FormatDateTime("yyyy-mm-dd hh:nn:ss:zzz", Now()) + "] " + text + "\r\n";
  std::string bytes = Utf8ToAnsi(line);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void TOutputer::Output(const std::string& text) {
  if (!LogFile.empty()) AppendOutputLine(LogFile, text);
}

void TConvertOutputer::Init() {
  Status->OnError = [this](TConvertStatus& s) { OnError(s); };
  Status->OnMessage = [this](TConvertStatus& s) { OnMessage(s); };
  Status->OnStart = [this](TConvertStatus& s) { OnStart(s); };
  Status->OnEnd = [this](TConvertStatus& s) { OnEnd(s); };
  Status->OnProgress = [this](TConvertStatus& s) { OnProgress(s); };
}

void TLogConvertOutputer::OnEnd(TConvertStatus& status) {
  std::string text = std::to_string(status.RowsConverted) + " records" + "    Elapsed: " +
                     MillisecondsToTimeText(status.GetElapsed());
  if (status.ErrorCount > 0) text += ".  " + std::to_string(status.ErrorCount) + " rows can not convert.";
  if (!status.SourceDesc.empty() && !status.DestDesc.empty()) {
    Output(status.SourceDesc);
    Output(status.DestDesc);
  }
  Output(text);
}

}  // namespace lds
