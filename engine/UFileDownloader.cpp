// File downloader.
#include "engine/UFileDownloader.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/UFileUtils.h"

namespace lds {

namespace {

/// Milliseconds of a steady clock, as the system tick count.
double TickCountMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The monitor is given int values, so a size above INT_MAX is shown as INT_MAX and a negative one
// as 0.
int ClampToInt(int64_t n) { return static_cast<int>(std::clamp<int64_t>(n, 0, INT_MAX)); }

}  // namespace

TFileDownloader::TFileDownloader() : Http(std::make_unique<THttpClient>()) {
  Http->OnWorkBegin = [this](int64_t length, bool chunked) { WorkBegin(length, chunked); };
  Http->OnWork = [this](int64_t bytes) { Work(bytes); };
}

void TFileDownloader::WorkBegin(int64_t contentLength, bool chunked) {
  ContentLength = contentLength;
  // A chunked body or a length of 0 gives no total to measure against, so the scale becomes 100
  // and Work makes up the steps.
  SizeKnown = !chunked && contentLength > 0;
  Shown().SetMax(SizeKnown ? ClampToInt(ContentLength) : 100);
  Shown().StartTime = TickCountMs();
}

void TFileDownloader::Work(int64_t bytes) {
  if (SizeKnown) {
    Shown().Progress(ClampToInt(bytes));
    return;
  }
  // The value climbs by 5 to 95, then falls back to 80 before the step, so a long transfer repeats
  // 85, 90, 95 and never reaches 100 here.
  if (PseudoProgress > 90) PseudoProgress = 80;
  PseudoProgress += 5;
  Shown().Progress(PseudoProgress);
}

void TFileDownloader::Stop() {
  Stopped = true;
  Http->Abort();
}

void TFileDownloader::Download(const std::string& url, const std::string& fileName) {
  Stopped = false;
  PseudoProgress = 0;
  SizeKnown = false;
  Shown().Reset();
  std::FILE* stream = nullptr;
  try {
    // The download replaces the file only once it is whole.
    TFileReplace replace(fileName);
    // From here this function must close the stream, on success and in the handler.
    stream = replace.ReleaseStream();
    Http->Get(url, stream);
    std::FILE* f = stream;
    // Cleared before fclose, so that the handler does not close the same stream twice when fclose
    // fails.
    stream = nullptr;
    // Closing flushes the buffered bytes, so a write error can first show here and must stop the
    // commit.
    if (std::fclose(f) != 0) throw EInOutError("Can not write file \"" + fileName + "\": " + std::strerror(errno));
    replace.Commit();
  } catch (const std::exception& e) {
    if (stream) std::fclose(stream);
    Shown().Progress(0);
    // Stop sets the flag before it aborts, which lets an exception from the aborted transfer be
    // reported as a stop.
    if (Stopped) {
      Shown().Message("Download Stopped.");
      throw Exception("Download Stopped.");
    }
    Shown().Message("Download Failed.");
    throw Exception(e.what());
  }
  Shown().Done(SizeKnown ? ClampToInt(ContentLength) : 100);
  Shown().Message("Download Complete.");
}

}  // namespace lds
