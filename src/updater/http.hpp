#pragma once
// The libcurl side of the updater: one easy handle per request, with what every request shares.

#include <curl/curl.h>

#include <stop_token>
#include <string>

namespace vorlami {

// libcurl's and libsodium's process-wide set-up. Call once in main before any thread starts.
void updater_global_init();

// A GET with the settings shared by the update check and the download: http and https only, at most 10
// redirects and never from https down to http, the "x-vorlami-locale" header ("fr" or "en" by the interface
// language), no signals (the request runs on a worker thread), and an end as CURLE_ABORTED_BY_CALLBACK as
// soon as `stop` is requested, so that quitting never waits on the network.
class CurlGet {
 public:
  CurlGet(const std::string& url, std::stop_token stop);
  ~CurlGet();
  CurlGet(const CurlGet&) = delete;
  CurlGet& operator=(const CurlGet&) = delete;

  // None when libcurl could not make a handle.
  CURL* handle() const { return handle_; }
  CURLcode perform() const;
  // The final response's status; 0 when no response came.
  long status() const;

 private:
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::stop_token stop_;
};

}  // namespace vorlami
