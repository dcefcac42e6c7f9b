// Blocking HTTP and HTTPS requests (over libcurl): the one place the program speaks HTTP.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/SysUtils.h"

namespace lds {

/// A failed request: no connection, an HTTP error status, a transfer cut short, a stop.
class EHttpError : public Exception {
public:
  using Exception::Exception;
};

/// One part of a multipart form: a text field, or a file sent under the field's name.
struct THttpFormPart {
  std::string Name;
  std::string Value;  ///< the text, or the file's path for a file part
  bool IsFile = false;
  std::string ContentType;  ///< a file part's type
};

/// GET into a file, following redirects; HTTP statuses from 400 fail the request.
class THttpClient {
public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  /// Writes the body of the final response to `out`; raises EHttpError on any failure and when
  /// the body is shorter or longer than the announced length. Returns the bytes written.
  int64_t Get(const std::string& url, std::FILE* out);
  /// GET of a text: the body of a final status 200, empty for any other status; raises EHttpError
  /// when no answer arrives. `status` receives the final status when given.
  std::string GetText(const std::string& url, long* status = nullptr);
  /// POST of a multipart form (text parts as UTF-8, transfer encoding 8bit); the answer's body.
  /// Raises EHttpError when no answer arrives, on an HTTP error status, and for an unreadable file.
  std::string PostForm(const std::string& url, const std::vector<THttpFormPart>& parts);
  /// Ends the running request from one of the events; Get then raises "Operation stopped".
  void Abort() { Aborted = true; }

  /// The final response's headers are in: its announced length (-1 when none) and whether the body
  /// comes in chunks.
  std::function<void(int64_t contentLength, bool chunked)> OnWorkBegin;
  /// Body bytes received so far.
  std::function<void(int64_t bytes)> OnWork;

private:
  static size_t WriteBody(char* data, size_t size, size_t count, void* self);
  static size_t ReadHeader(char* data, size_t size, size_t count, void* self);
  static int Progress(void* self, int64_t, int64_t, int64_t, int64_t);
  void BeginWork();
  /// Resets the handle for a request to the address; the body goes to Out or, when null, to Body.
  void Prepare(const std::string& url, char* errorBuffer);
  void Perform(const std::string& url, const char* errorBuffer);

  void* Curl = nullptr;
  std::FILE* Out = nullptr;
  std::string Body;
  int64_t Received = 0;
  int64_t Announced = -1;
  bool Chunked = false;
  bool Begun = false;
  bool Aborted = false;
  std::string WriteError;
};

}  // namespace lds
