// HTTP client over libcurl.
#include "core/UHttpClient.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace lds {

namespace {

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

THttpClient::THttpClient() {
  GlobalInitOnce();
  Curl = curl_easy_init();
  if (!Curl) throw EHttpError("Can not start the HTTP client");
}

THttpClient::~THttpClient() { curl_easy_cleanup(static_cast<CURL*>(Curl)); }

size_t THttpClient::ReadHeader(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<THttpClient*>(self);
  std::string line = LowerAscii(std::string(data, size * count));
  // Each response of a redirect chain starts with its status line; only the last one counts.
  if (line.rfind("http/", 0) == 0) c->Chunked = false;
  if (line.rfind("transfer-encoding:", 0) == 0 && line.find("chunked") != std::string::npos) c->Chunked = true;
  return size * count;
}

void THttpClient::BeginWork() {
  if (Begun) return;
  Begun = true;
  curl_off_t length = -1;
  if (curl_easy_getinfo(static_cast<CURL*>(Curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
  Announced = length;
  if (OnWorkBegin) OnWorkBegin(Announced, Chunked);
}

size_t THttpClient::WriteBody(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<THttpClient*>(self);
  size_t n = size * count;
  c->BeginWork();
  if (c->Aborted) return 0;
  if (n && std::fwrite(data, 1, n, c->Out) != n) {
    c->WriteError = std::strerror(errno);
    return 0;
  }
  c->Received += static_cast<int64_t>(n);
  if (c->OnWork) c->OnWork(c->Received);
  return c->Aborted ? 0 : n;
}

int THttpClient::Progress(void* self, int64_t, int64_t, int64_t, int64_t) {
  return static_cast<THttpClient*>(self)->Aborted ? 1 : 0;
}

int64_t THttpClient::Get(const std::string& url, std::FILE* out) {
  auto* curl = static_cast<CURL*>(Curl);
  Out = out;
  Received = 0;
  Announced = -1;
  Chunked = Begun = Aborted = false;
  WriteError.clear();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THttpClient::WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &THttpClient::ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THttpClient::Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  CURLcode rc = curl_easy_perform(curl);
  if (Aborted) throw EHttpError("Operation stopped");
  if (!WriteError.empty()) throw EHttpError("Can not write the downloaded data: " + WriteError);
  if (rc != CURLE_OK) throw EHttpError(std::string(error[0] ? error : curl_easy_strerror(rc)) + " (" + url + ")");
  BeginWork();
  // A body that differs from its announced length is a broken transfer, not a file.
  if (!Chunked && Announced >= 0 && Received != Announced)
    throw EHttpError("Received " + std::to_string(Received) + " bytes where " + std::to_string(Announced) +
                     " were announced (" + url + ")");
  return Received;
}

}  // namespace lds
