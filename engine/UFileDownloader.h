// Fetches one URL into a local file and shows the progress on a monitor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/UHttpClient.h"
#include "engine/UProgressMonitor.h"

namespace lds {

class TFileDownloader : public TObject {
public:
  TFileDownloader();
  const char* ClassName() const override { return "TFileDownloader"; }

  void SetMonitor(TProgressMonitor* monitor) { Monitor = monitor; }
  /// The file appears only when the whole body arrived: the transfer goes to a temporary file in
  /// the target's folder that is renamed at the end. Raises on failure and on Stop.
  void Download(const std::string& url, const std::string& fileName);
  /// Ends the running transfer; Download then raises "Download Stopped.".
  void Stop();

  std::unique_ptr<THttpClient> Http;
  TProgressMonitor* Monitor = nullptr;  ///< not owned
  int64_t ContentLength = 0;
  bool Stopped = false;
  int PseudoProgress = 0;

private:
  void WorkBegin(int64_t contentLength, bool chunked);
  void Work(int64_t bytes);
  bool SizeKnown = false;
  TMockProgressMonitor NoMonitor;
  TProgressMonitor& Shown() { return Monitor ? *Monitor : NoMonitor; }
};

}  // namespace lds
