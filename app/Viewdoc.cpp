/*
 * Looks for BASE.html, then BASE.htm, in a fixed series of directories and passes the first
 * existing non-directory file to the active desktop's shell open. FindAndOpenDoc builds both names
 * once, and OpenFirstOf joins them with each directory through JoinDocPath. The directories are,
 * in order, the caller's, the current one, the executable's and the documentation folder derived
 * from it. A failure at any step moves on to the next candidate.
 */
#include "app/Viewdoc.h"

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/Desktop.h"
#include "flexscale_config.h"
#include "platform/executable_path.h"

namespace {

constexpr char kPathSeparator = '/';

// Tries DIRECTORY/NAME for each of the two names in order.
int OpenFirstOf(const char* directory, const char* html_name, const char* htm_name) {
  char candidate[kDocPathSize];
  for (const char* name : {html_name, htm_name}) {
    // A path that would not fit is skipped, not tried in shortened form.
    if (JoinDocPath(directory, name, candidate) != nullptr && OpenDocFile(candidate)) return 1;
  }
  return 0;
}

// The executable's directory without a trailing separator, except that the root stays "/".
bool ExecutableDirectory(char* directory) {
  if (GetExecutablePath(directory, kDocPathSize) == 0) return false;
  char* last_separator = std::strrchr(directory, kPathSeparator);
  if (last_separator == nullptr) return false;
  // "/usr/bin/flexscale" loses its separator and becomes "/usr/bin"; in "/flexscale" the separator
  // is at index 0, so the terminator goes after it and leaves "/".
  last_separator[last_separator == directory ? 1 : 0] = '\0';
  return true;
}

// bin/../share/doc/flexscale, named without the "..".
std::string InstalledDocDirectory(const char* program_directory) {
  // lexically_normal folds "dir/.." in the text alone, without asking the file system.
  return (std::filesystem::path(program_directory) / FLEXSCALE_DOC_FROM_PROGRAM)
      .lexically_normal()
      .string();
}

}  // namespace

char* JoinDocPath(const char* directory, const char* file_name, char* output) {
  // This buffer is twice the caller's size, so a heap copy may be longer than an output buffer
  // could hold.
  char scratch[2 * kDocPathSize];
  char* target = output != nullptr ? output : scratch;
  const size_t capacity = output != nullptr ? kDocPathSize : sizeof scratch;
  const size_t directory_length = directory != nullptr ? std::strlen(directory) : 0;
  const bool needs_separator =
      directory_length > 0 && directory[directory_length - 1] != kPathSeparator;
  const int written = std::snprintf(target, capacity, "%s%s%s", directory_length > 0 ? directory : "",
                                    needs_separator ? "/" : "", file_name);
  // snprintf returns the full length it wanted, so a value equal to or above capacity means the
  // text was cut off.
  if (written < 0 || static_cast<size_t>(written) >= capacity) {
    target[0] = '\0';
    return nullptr;
  }
  return output != nullptr ? output : strdup(scratch);
}

int OpenDocFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return 0;
  const QString page = QString::fromLocal8Bit(path);
  if (!ActiveDesktop().ShellOpen(page)) {
    ActiveDesktop().ShowMessage(
        nullptr,
        QStringLiteral("The desktop could not open the help page. Open it in a web browser:\n%1")
            .arg(QFileInfo(page).absoluteFilePath()),
        QStringLiteral("Help"));
  }
  // The result is still 1 after a failed shell open, because the message with the full path stands
  // in for the page.
  return 1;
}

int FindAndOpenDoc(const char* base_name, const char* first_directory, int quiet) {
  char html_name[kDocPathSize];
  char htm_name[kDocPathSize];
  const int html_length = std::snprintf(html_name, sizeof html_name, "%s.html", base_name);
  const int htm_length = std::snprintf(htm_name, sizeof htm_name, "%s.htm", base_name);
  const bool names_fit = html_length > 0 && html_length < kDocPathSize && htm_length > 0 &&
                         htm_length < kDocPathSize;
  // If either name is too long, no directory is searched and only the message below can follow.
  if (names_fit) {
    if (first_directory != nullptr && first_directory[0] != '\0' &&
        OpenFirstOf(first_directory, html_name, htm_name)) {
      return 1;
    }
    // An empty directory gives the bare name, which the file system resolves against the current
    // directory.
    if (OpenFirstOf("", html_name, htm_name)) return 1;
    char program_directory[kDocPathSize];
    // When the executable's path cannot be read, both program-relative candidates are skipped.
    if (ExecutableDirectory(program_directory) &&
        (OpenFirstOf(program_directory, html_name, htm_name) ||
         OpenFirstOf(InstalledDocDirectory(program_directory).c_str(), html_name, htm_name))) {
      return 1;
    }
  }
  if (quiet == 0) {
    ActiveDesktop().ShowMessage(nullptr, QStringLiteral("Unable to find documentation"),
                                QStringLiteral("error"));
  }
  return 0;
}
