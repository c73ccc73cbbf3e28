#include "platform/file_dialog.hpp"

#include <chrono>
#include <thread>

#include "i18n/language.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"dialog"};

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

Error dialog_error(const std::string& reason) {
  return Error(trf("La fenêtre de choix de fichier n'a pas pu s'ouvrir : {}",
                   "The file dialog couldn't open: {}", reason));
}

}  // namespace

std::vector<std::string> file_dialog_arguments(const FileDialogRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  // Built by appending: g++ 12 at -O3 warns falsely on "literal" + string (-Wrestrict).
  auto option = [](std::string_view name, std::string_view value) {
    std::string out(name);
    out.append(value);
    return out;
  };
  if (!request.title.empty()) args.push_back(option("--title=", request.title));
  switch (request.kind) {
    case FileDialogRequest::Kind::Open:
      break;
    case FileDialogRequest::Kind::Save:
      args.emplace_back("--save");
      args.emplace_back("--confirm-overwrite");
      break;
    case FileDialogRequest::Kind::Folder:
      args.emplace_back("--directory");
      break;
  }
  if (!request.start.empty()) {
    std::string start = request.start.string();
    // zenity opens a folder given with a final slash, and proposes the name otherwise.
    if (request.kind != FileDialogRequest::Kind::Save && !start.ends_with('/')) start += '/';
    args.push_back(option("--filename=", start));
  }
  for (const FileFilter& f : request.filters) {
    std::string filter = option("--file-filter=", f.name);
    filter.append(" |");
    for (const std::string& p : f.patterns) {
      filter.append(" ").append(p);
      if (upper(p) != p) filter.append(" ").append(upper(p));
    }
    args.push_back(std::move(filter));
  }
  return args;
}

std::optional<std::filesystem::path> file_dialog_answer(std::string output) {
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return std::nullopt;
  return std::filesystem::path(std::move(output));
}

Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest& request,
                                                             std::stop_token stop) {
  Command command("zenity");
  command.add(file_dialog_arguments(request));
  command.stdout_mode = Stdio::Pipe;
  auto child = spawn(command);
  if (!child) return std::unexpected(dialog_error(child.error().message()));
  // The answer is one path: it fits the pipe, so it is read once the dialog has closed.
  while (true) {
    auto status = child->try_wait();
    if (!status) return std::unexpected(dialog_error(status.error().message()));
    if (*status) {
      std::string out = read_to_end(child->stdout_pipe.get());
      const ExitStatus& s = **status;
      if (s.success()) return file_dialog_answer(std::move(out));
      if (s.signal == 0 && s.code == 1) return std::optional<std::filesystem::path>{};  // cancelled
      kLog.warn("zenity ended with code {} signal {}", s.code, s.signal);
      return std::unexpected(
          dialog_error(s.signal != 0 ? fmt::format("signal {}", s.signal) : fmt::format("code {}", s.code)));
    }
    if (stop.stop_requested()) {
      // Nobody waits for a cancelled dialog's answer, nor for how its end went.
      (void)child->kill();
      (void)child->wait();
      return std::optional<std::filesystem::path>{};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest& request) {
  return run_file_dialog(request, std::stop_token{});
}

}  // namespace vorlami
