#pragma once
// The update check: asks the update service whether a release newer than the running one exists and records
// the answer as the updater's state. Only worker threads check; the interface reads the state.
//
// Request: GET {api_base_url}/v1/app/updates?platform=linux&version=1.1.0 with "x-vorlami-locale" and the
// user agent "Vorlami/1.1.0"; 20 s for the whole request; HTTP error statuses are answers, not failures.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/update_state.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

// What an HTTP call gave: the final status and the body, or nothing when no response came.
struct HttpAnswer {
  long status = 0;
  std::string body;
};

struct ApiData {
  nlohmann::json data;  // the "data" member, null when absent
};
struct ApiHttpError {
  long status = 0;
  std::string message;
};
struct ApiNetworkError {};
using ApiAnswer = std::variant<ApiData, ApiHttpError, ApiNetworkError>;

// Reads an answer of the update service: 2xx gives "data", another status its "error"."message" (or
// "Réponse inattendue du serveur." / "Unexpected response from the server."), no response a network error.
// A body that is not JSON counts as null.
ApiAnswer read_api_json_response(const std::optional<HttpAnswer>& answer);

// "VORLAMI_API" when set and valid UTF-8, used as it stands; else the service's built-in base address.
std::string api_base_url();

// The base address plus path and query of the update request.
std::string update_request_url();

// The numbers between the '-' of a text that read as signed 64-bit integers, in order.
std::vector<std::int64_t> date_parts(std::string_view text);

// Unix seconds at 00:00 UTC of the date YYYY-MM-DD that begins the text; 0 when it does not begin with one.
std::int64_t parse_release_date(std::string_view text);

// The release described by the "data" of an answer.
UpdateInfo update_info_from_data(const nlohmann::json& data);

// One check. Returns at once while a check or a download runs or an installer is ready; otherwise the
// outcome is the new state: Unreachable, UpToDate (also for a version not above the running one), Ready
// (the installer is already in the updates folder with the announced SHA-256) or Available, and with
// auto_download a download started in `workers`.
void check_for_updates(WorkerSet& workers, bool auto_download, std::stop_token stop = {});

// Body of the periodic thread: tidies the updates folder, waits 6 s, then checks every 6 hours with the
// stored automatic-update setting, until `stop` is requested (the waits end at once then).
void update_check_loop(std::stop_token stop, WorkerSet& workers);

}  // namespace vorlami
