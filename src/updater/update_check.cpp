#include "updater/update_check.hpp"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/json_map.hpp"
#include "project/settings.hpp"
#include "updater/http.hpp"
#include "updater/update_download.hpp"
#include "updater/update_files.hpp"
#include "updater/update_verify.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"updater"};

// The update service of release builds.
constexpr std::string_view builtin_api_base_url = "https://api.vorlami.app";

// An answer of the service is a few kilobytes; a server that streams more is not answering.
constexpr std::size_t max_answer_bytes = 4u << 20;

struct AnswerSink {
  std::string body;
  bool too_long = false;
};

std::size_t collect_answer(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > max_answer_bytes) {
    sink->too_long = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// The check's request: 20 s for everything, our user agent, error statuses returned as answers.
std::optional<HttpAnswer> http_get_answer(const std::string& url, std::stop_token stop) {
  CurlGet get(url, std::move(stop));
  if (!get.handle()) return std::nullopt;
  AnswerSink sink;
  const std::string agent = fmt::format("Vorlami/{}", running_version);
  curl_easy_setopt(get.handle(), CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(get.handle(), CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(get.handle(), CURLOPT_WRITEFUNCTION, &collect_answer);
  curl_easy_setopt(get.handle(), CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = get.perform();
  if (rc != CURLE_OK) {
    kLog.info("update check: {}", sink.too_long ? "answer too long" : curl_easy_strerror(rc));
    return std::nullopt;
  }
  return HttpAnswer{get.status(), std::move(sink.body)};
}

std::string string_member(const nlohmann::json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Sleeps until the time has passed or a stop is requested; true when it was not stopped.
bool wait_for(std::stop_token stop, std::chrono::seconds duration) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

ApiAnswer read_api_json_response(const std::optional<HttpAnswer>& answer) {
  if (!answer) return ApiNetworkError{};
  json::Reader reader;
  nlohmann::json root = json::parse_document(answer->body, reader).value_or(nlohmann::json());
  if (answer->status >= 200 && answer->status <= 299) {
    if (root.is_object()) {
      if (auto it = root.find("data"); it != root.end()) return ApiData{*it};
    }
    return ApiData{nlohmann::json()};
  }
  std::string message = tr("Réponse inattendue du serveur.", "Unexpected response from the server.");
  if (root.is_object()) {
    auto error = root.find("error");
    if (error != root.end() && error->is_object()) {
      auto text = error->find("message");
      if (text != error->end() && text->is_string()) message = text->get<std::string>();
    }
  }
  return ApiHttpError{answer->status, std::move(message)};
}

std::string api_base_url() {
  const char* env = std::getenv("VORLAMI_API");
  if (env && utf8_valid(env)) return env;
  return std::string(builtin_api_base_url);
}

std::string update_request_url() {
  return fmt::format("{}/v1/app/updates?platform={}&version={}", api_base_url(), "linux", running_version);
}

std::vector<std::int64_t> date_parts(std::string_view text) {
  std::vector<std::int64_t> parts;
  for (;;) {
    const auto dash = text.find('-');
    std::string_view piece = text.substr(0, dash);
    // A leading '+' is a sign, as in any signed integer text ('-' cannot occur: it separates).
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && ec == std::errc{} && end == piece.data() + piece.size()) parts.push_back(value);
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  return parts;
}

std::int64_t parse_release_date(std::string_view text) {
  // The first ten bytes, unless they end inside a character.
  const std::string_view head = utf8_cut(text, 10).size() == 10 ? text.substr(0, 10) : std::string_view();
  const auto parts = date_parts(head);
  if (parts.size() != 3) return 0;
  // Days from civil: the year starts in March, eras of 400 years (146097 days). Ten bytes hold at most
  // eight digits of numbers, far from any overflow.
  const std::int64_t m = parts[1];
  const std::int64_t d = parts[2];
  const std::int64_t y = parts[0] - (m <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400;
}

UpdateInfo update_info_from_data(const nlohmann::json& data) {
  UpdateInfo info;
  if (!data.is_object()) return info;
  info.version = string_member(data, "version");
  info.notes = string_member(data, "notes");
  info.sha256 = string_member(data, "sha256");
  info.signature = string_member(data, "signature");
  info.url = string_member(data, "url");
  if (auto it = data.find("size_bytes"); it != data.end() && it->is_number_unsigned())
    info.size_bytes = it->get<std::uint64_t>();
  if (auto it = data.find("published_at"); it != data.end() && it->is_string())
    info.published = parse_release_date(it->get<std::string>());
  return info;
}

void check_for_updates(WorkerSet& workers, bool auto_download, std::stop_token stop) {
  if (!try_begin_update_check()) return;

  const ApiAnswer answer = read_api_json_response(http_get_answer(update_request_url(), stop));
  const auto* data = std::get_if<ApiData>(&answer);
  if (!data) {
    if (const auto* error = std::get_if<ApiHttpError>(&answer))
      kLog.info("update check: status {}: {}", error->status, error->message);
    set_update_state(UpdateUnreachable{});
    return;
  }
  const nlohmann::json& d = data->data;
  const auto flag = d.is_object() ? d.find("available") : d.end();
  if (!d.is_object() || flag == d.end() || !flag->is_boolean() || !flag->get<bool>()) {
    set_update_state(UpdateUpToDate{});
    return;
  }
  UpdateInfo info = update_info_from_data(d);
  // A version that is not above ours is no update, even when signed: an older release replayed by the
  // service must never replace a newer program.
  if (info.url.empty() || info.version.empty() || !version_greater(info.version, running_version)) {
    set_update_state(UpdateUpToDate{});
    return;
  }

  const auto installer = updates_dir() / installer_file_name(info.version);
  if (auto hash = sha256_file_hex(installer); hash && *hash == info.sha256) {
    set_update_state(UpdateReady{std::move(info), installer});
    return;
  }
  set_update_state(UpdateAvailable{info});
  if (auto_download && !stop.stop_requested()) start_update_download(workers, info);
}

void update_check_loop(std::stop_token stop, WorkerSet& workers) {
  clean_old_updates();
  if (!wait_for(stop, std::chrono::seconds(6))) return;
  for (;;) {
    const Config config = load_config();
    check_for_updates(workers, config.auto_update, stop);
    if (!wait_for(stop, std::chrono::seconds(21600))) return;
  }
}

}  // namespace vorlami
