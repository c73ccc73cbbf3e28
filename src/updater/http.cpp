#include "updater/http.hpp"

#include <sodium.h>

#include <cctype>
#include <string_view>

#include "i18n/language.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"updater"};

bool starts_with_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

void updater_global_init() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) kLog.error("curl_global_init failed");
  if (sodium_init() < 0) kLog.error("sodium_init failed");
}

CurlGet::CurlGet(const std::string& url, std::stop_token stop) : stop_(std::move(stop)) {
  handle_ = curl_easy_init();
  if (!handle_) return;
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L);
  // A redirect may move up to https, never down from it.
  curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, starts_with_https(url) ? "https" : "http,https");
  headers_ = curl_slist_append(headers_, ui_english.load() ? "x-vorlami-locale: en" : "x-vorlami-locale: fr");
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &CurlGet::on_progress);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
}

CurlGet::~CurlGet() {
  if (handle_) curl_easy_cleanup(handle_);
  curl_slist_free_all(headers_);
}

CURLcode CurlGet::perform() const {
  if (!handle_) return CURLE_FAILED_INIT;
  return curl_easy_perform(handle_);
}

long CurlGet::status() const {
  long code = 0;
  if (handle_) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

int CurlGet::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CurlGet*>(self)->stop_.stop_requested() ? 1 : 0;
}

}  // namespace vorlami
