// HTTP client over libcurl.
#include "core/UHttpClient.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace lds {

namespace {

// The first client made anywhere runs libcurl's process-wide setup; a client made at the same time
// on another thread waits in call_once until it is done.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Touches A to Z only, whatever the locale, so header names compare without regard to case:
// "Transfer-Encoding: Chunked" becomes "transfer-encoding: chunked".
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

// libcurl hands over one header line a call, without a closing null, so its length comes from size
// * count; returning any other number would end the transfer.
size_t THttpClient::ReadHeader(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<THttpClient*>(self);
  std::string line = LowerAscii(std::string(data, size * count));
  // Each response of a redirect chain starts with its status line; only the last one counts.
  if (line.rfind("http/", 0) == 0) c->Chunked = false;
  if (line.rfind("transfer-encoding:", 0) == 0 && line.find("chunked") != std::string::npos) c->Chunked = true;
  return size * count;
}

// Runs its work once a request: at the first body bytes, when the final headers are in, or from
// Get after the transfer when the body was empty. Begun keeps the later calls from raising
// OnWorkBegin again.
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
  // OnWorkBegin may just have called Abort: nothing of this block is stored then.
  if (c->Aborted) return 0;
  if (!c->Out) {
    c->Body.append(data, n);
  } else if (n && std::fwrite(data, 1, n, c->Out) != n) {
    // libcurl would report only a general write error, so the system's reason is kept for Perform.
    c->WriteError = std::strerror(errno);
    return 0;
  }
  c->Received += static_cast<int64_t>(n);
  if (c->OnWork) c->OnWork(c->Received);
  // A count other than n makes libcurl stop; the block that OnWork aborted on is already stored
  // and counted.
  return c->Aborted ? 0 : n;
}

// Lets Abort take effect also while no body bytes arrive: a nonzero result ends the transfer.
int THttpClient::Progress(void* self, int64_t, int64_t, int64_t, int64_t) {
  return static_cast<THttpClient*>(self)->Aborted ? 1 : 0;
}

void THttpClient::Prepare(const std::string& url, char* errorBuffer) {
  auto* curl = static_cast<CURL*>(Curl);
  Received = 0;
  Announced = -1;
  Chunked = Begun = Aborted = false;
  WriteError.clear();
  Body.clear();
  // Drops the options of the request before, so callers set their own only after Prepare; open
  // connections stay for reuse.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THttpClient::WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &THttpClient::ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  // Without this libcurl never calls the progress function.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THttpClient::Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
}

void THttpClient::Perform(const std::string& url, const char* errorBuffer) {
  CURLcode rc = curl_easy_perform(static_cast<CURL*>(Curl));
  // A stop and a failed write also make rc an error, so both are looked at first to name the real
  // cause.
  if (Aborted) throw EHttpError("Operation stopped");
  if (!WriteError.empty()) throw EHttpError("Can not write the downloaded data: " + WriteError);
  if (rc != CURLE_OK)
    throw EHttpError(std::string(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)) + " (" + url + ")");
}

int64_t THttpClient::Get(const std::string& url, std::FILE* out) {
  char error[CURL_ERROR_SIZE] = {};
  Out = out;
  Prepare(url, error);
  // A status from 400 fails before its error page can reach `out`.
  curl_easy_setopt(static_cast<CURL*>(Curl), CURLOPT_FAILONERROR, 1L);
  Perform(url, error);
  BeginWork();
  // A body that differs from its announced length is a broken transfer, not a file.
  if (!Chunked && Announced >= 0 && Received != Announced)
    throw EHttpError("Received " + std::to_string(Received) + " bytes where " + std::to_string(Announced) +
                     " were announced (" + url + ")");
  return Received;
}

std::string THttpClient::GetText(const std::string& url, long* status) {
  char error[CURL_ERROR_SIZE] = {};
  // Without this the text would go to the file of an earlier Get.
  Out = nullptr;
  Prepare(url, error);
  Perform(url, error);
  long code = 0;
  curl_easy_getinfo(static_cast<CURL*>(Curl), CURLINFO_RESPONSE_CODE, &code);
  if (status) *status = code;
  // No CURLOPT_FAILONERROR here, so a 404 gives an empty text and its status instead of an
  // exception.
  return code == 200 ? std::move(Body) : std::string();
}

std::string THttpClient::PostForm(const std::string& url, const std::vector<THttpFormPart>& parts) {
  auto* curl = static_cast<CURL*>(Curl);
  char error[CURL_ERROR_SIZE] = {};
  Out = nullptr;
  Prepare(url, error);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_mime* mime = curl_mime_init(curl);
  // Frees the form on every way out, exceptions included, but not before Perform has sent it.
  struct TMimeFree {
    curl_mime* Mime;
    ~TMimeFree() { curl_mime_free(Mime); }
  } freeMime{mime};
  for (const THttpFormPart& part : parts) {
    curl_mimepart* field = curl_mime_addpart(mime);
    curl_mime_name(field, part.Name.c_str());
    if (part.IsFile) {
      if (curl_mime_filedata(field, part.Value.c_str()) != CURLE_OK)
        throw EHttpError("Can not read the file " + part.Value + " for the form field " + part.Name);
      if (!part.ContentType.empty()) curl_mime_type(field, part.ContentType.c_str());
    } else {
      curl_mime_data(field, part.Value.data(), part.Value.size());
      curl_mime_type(field, "text/plain; charset=UTF-8");
      // Only labels the part's transfer encoding; the bytes go out unchanged.
      curl_mime_encoder(field, "8bit");
    }
  }
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  Perform(url, error);
  return std::move(Body);
}

}  // namespace lds
