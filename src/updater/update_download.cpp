#include "updater/update_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>

#include "i18n/language.hpp"
#include "updater/http.hpp"
#include "updater/update_files.hpp"
#include "updater/update_verify.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace vorlami {

constexpr Logger kLog{"updater"};
namespace fs = std::filesystem;
namespace {

// The body goes to the file in blocks of this size, and the state takes the progress once per block.
constexpr std::size_t block_bytes = 256 * 1024;

std::mutex limits_mutex;
DownloadLimits limits_now;

std::string download_failed_text() {
  return tr("Téléchargement impossible. Vérifie ta connexion à internet.",
            "Download failed. Check your internet connection.");
}

std::string interrupted_text() {
  return tr("Le téléchargement a été interrompu.", "The download was interrupted.");
}

std::string security_failed_text() {
  return tr("La mise à jour téléchargée n'a pas passé la vérification de sécurité. Réessaie plus tard.",
            "The downloaded update failed the security check. Try again later.");
}

bool write_all(int fd, std::string_view data, int& err) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct DownloadSink {
  CURL* handle = nullptr;
  int fd = -1;
  const UpdateInfo* info = nullptr;
  bool started = false;
  std::uint64_t total = 0;     // the progress total
  std::uint64_t cap = 0;       // the most bytes accepted: the announced size, else a fixed ceiling
  std::uint64_t incoming = 0;  // bytes handed over by libcurl
  std::uint64_t written = 0;   // bytes in the file
  std::string block;
  bool cut_off = false;
  int write_errno = 0;

  // The length of the final response (redirects are behind us once its body arrives).
  void begin() {
    started = true;
    curl_off_t declared = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    // libcurl itself reads no byte past a declared length.
    total = declared >= 0 ? static_cast<std::uint64_t>(declared) : info->size_bytes;
    if (declared >= 0 && static_cast<std::uint64_t>(declared) > cap) {
      kLog.info("refusing a body of {} bytes for a release of {}", declared, info->size_bytes);
      cut_off = true;
    }
  }

  bool flush_block() {
    if (block.empty()) return true;
    if (!write_all(fd, block, write_errno)) return false;
    written += block.size();
    block.clear();
    const double ratio =
        static_cast<double>(written) / static_cast<double>(std::max<std::uint64_t>(total, 1));
    set_update_state(UpdateDownloading{*info, static_cast<float>(std::min(ratio, 1.0))});
    return true;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const std::size_t n = size * count;
    if (!sink->started) sink->begin();
    sink->incoming += n;
    if (sink->cut_off || sink->incoming > sink->cap) {
      sink->cut_off = true;
      return 0;
    }
    std::string_view rest(data, n);
    while (!rest.empty()) {
      const std::size_t take = std::min(rest.size(), block_bytes - sink->block.size());
      sink->block.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (sink->block.size() == block_bytes && !sink->flush_block()) return 0;
    }
    return n;
  }
};

}  // namespace

DownloadLimits download_limits() {
  std::lock_guard lock(limits_mutex);
  return limits_now;
}

void set_download_limits(DownloadLimits limits) {
  std::lock_guard lock(limits_mutex);
  limits_now = limits;
}

void start_update_download(WorkerSet& workers, const UpdateInfo& info) {
  start_update_download(
      [&workers](std::function<void(std::stop_token)> body) {
        return workers.start("update-download", std::move(body));
      },
      info);
}

void start_update_download(const WorkerStarter& start, const UpdateInfo& info) {
  if (!try_begin_update_download(info)) return;
  auto started = start([info](std::stop_token stop) {
    auto result = download_update(info, stop);
    if (result) {
      set_update_state(UpdateReady{info, *result});
    } else {
      kLog.warn("download of {}: {}", info.version, result.error().full());
      set_update_state(UpdateFailed{result.error().message()});
    }
  });
  // Without its thread the download would stay Downloading for ever, and every later start would be refused.
  if (!started) {
    set_update_state(UpdateFailed{trf("Le téléchargement n'a pas pu démarrer : {}",
                                      "The download couldn't start: {}", started.error().message())});
  }
}

namespace {

// Removes the part file when the download ends in any way but its rename to the final name, so that a
// failed or cut-off body never stays on disk.
class PartFileGuard {
 public:
  explicit PartFileGuard(fs::path path) : path_(std::move(path)) {}
  ~PartFileGuard() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
  }
  PartFileGuard(const PartFileGuard&) = delete;
  PartFileGuard& operator=(const PartFileGuard&) = delete;
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

}  // namespace

Result<fs::path> download_update(const UpdateInfo& info, std::stop_token stop) {
  const fs::path dir = updates_dir();
  const fs::path final_path = dir / installer_file_name(info.version);
  const fs::path part_path = dir / part_file_name(info.version);

  UniqueFd fd(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) return make_error(write_error_text(errno_text(errno)));
  PartFileGuard part_guard(part_path);

  const DownloadLimits limits = download_limits();
  CurlGet get(info.url, stop);
  DownloadSink sink;
  sink.handle = get.handle();
  sink.fd = fd.get();
  sink.info = &info;
  // The body may not exceed the announced size: a longer one is not the announced installer, and without a
  // size it could fill the disk. libcurl refuses a larger declared length as soon as the headers arrive.
  sink.cap = info.size_bytes > 0 ? info.size_bytes : limits.unknown_size_cap;
  CURLcode rc = CURLE_FAILED_INIT;
  if (get.handle()) {
    curl_easy_setopt(get.handle(), CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(get.handle(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
    curl_easy_setopt(get.handle(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(get.handle(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
    curl_easy_setopt(get.handle(), CURLOPT_LOW_SPEED_LIMIT, limits.bytes_per_second);
    curl_easy_setopt(get.handle(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.window.count()));
    curl_easy_setopt(get.handle(), CURLOPT_WRITEFUNCTION, &DownloadSink::on_body);
    curl_easy_setopt(get.handle(), CURLOPT_WRITEDATA, &sink);
    rc = get.perform();
  }
  if (rc == CURLE_OK && !sink.flush_block()) rc = CURLE_WRITE_ERROR;
  const long status = get.status();
  if (::close(fd.release()) != 0 && rc == CURLE_OK) {
    sink.write_errno = errno;
    rc = CURLE_WRITE_ERROR;
  }

  if (rc != CURLE_OK) {
    kLog.info("download of {}: {} (status {})", info.url, curl_easy_strerror(rc), status);
    if (sink.write_errno != 0) return make_error(write_error_text(errno_text(sink.write_errno)));
    if (sink.cut_off || rc == CURLE_FILESIZE_EXCEEDED || stop.stop_requested())
      return make_error(interrupted_text());
    if (rc == CURLE_HTTP_RETURNED_ERROR || status == 0) return make_error(download_failed_text());
    // A response came and then broke off, stalled, ran past the deadline or short of its declared length.
    return make_error(interrupted_text());
  }

  // The hash covers the file's bytes, the signature covers the version and that hash text.
  const auto hash = sha256_file_hex(part_path);
  const bool passes = hash && is_sha256_hex(info.sha256) && *hash == info.sha256 &&
                      verify_update_signature(info.version, info.sha256, info.signature);
  if (!passes) return make_error(security_failed_text());
  std::error_code ec;
  fs::rename(part_path, final_path, ec);
  if (ec) return make_error(write_error_text(ec.message()));
  part_guard.keep();
  return final_path;
}

}  // namespace vorlami
