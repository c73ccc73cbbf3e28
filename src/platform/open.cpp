#include "platform/open.hpp"

#include <string>

#include "util/log.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"open"};

void xdg_open(std::string argument) {
  Command command("xdg-open");
  command.arg(std::move(argument));
  if (auto ok = spawn_detached(command); !ok) kLog.warn("xdg-open failed: {}", ok.error().full());
}

// An absolute path never starts with "-", so xdg-open cannot take it for an option.
std::string absolute_text(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal().string();
}

}  // namespace

void open_path(const std::filesystem::path& path) {
  xdg_open(absolute_text(path));
}

void reveal_in_file_manager(const std::filesystem::path& file) {
  std::filesystem::path folder = std::filesystem::path(absolute_text(file)).parent_path();
  if (folder.empty()) folder = "/";
  xdg_open(folder.string());
}

void open_url(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    kLog.warn("not opening an address that is not a web page");
    return;
  }
  xdg_open(std::string(url));
}

}  // namespace vorlami
