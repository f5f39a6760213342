/*
 * Builds the progress line and draws it on stderr, each time from the start of the line.
 * ProgressText only formats; BatchProgress keeps the counts and the current name under lock_, and
 * Started and Finished redraw after each change. Every draw asks for the terminal width again, so
 * the line follows a resized window.
 */
#include "cli/batch_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The terminal's width, or 0 when it cannot be had.
size_t TerminalColumns() {
  winsize size{};
  // A failed ioctl gives 0, which ProgressText takes as no limit.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string ProgressText(size_t done, size_t total, size_t failed, const std::string& name,
                         size_t columns) {
  std::string text = std::to_string(done) + " of " + std::to_string(total) + " done, " +
                     std::to_string(failed) + " failed";
  if (name.empty()) return text;
  text += ": ";
  // One column stays free: a line that fills the last column wraps on some terminals.
  const size_t room = columns > 0 ? columns - 1 : 0;
  // Example: columns 30 gives room 29; "3 of 10 done, 1 failed: " is 24 characters, and 24 + 15
  // for "shots/photo.jpg" overruns, so the name is cut.
  if (columns == 0 || text.size() + name.size() <= room) return text + name;
  const std::string ellipsis = "...";
  // When not even the ellipsis fits, the counts alone are cut to room, and the name is left out.
  if (text.size() + ellipsis.size() >= room) return text.substr(0, room);
  // In the example, start = 15 - (29 - 24 - 3) = 13, giving "...pg" and a line of 29 characters.
  // The loop below moves start past UTF-8 continuation bytes, so the tail may come out a few bytes
  // shorter.
  size_t start = name.size() - (room - text.size() - ellipsis.size());
  while (start < name.size() && IsUtf8Continuation(name[start])) ++start;
  return text + ellipsis + name.substr(start);
}

// on_terminal_ is set only here, so the early returns below read it without the lock.
BatchProgress::BatchProgress(size_t total) : on_terminal_(isatty(STDERR_FILENO) == 1), total_(total) {}

void BatchProgress::Started(const std::string& name) {
  if (!on_terminal_) return;
  std::lock_guard<std::mutex> hold(lock_);
  current_ = name;
  Show();
}

void BatchProgress::Finished(bool failed) {
  if (!on_terminal_) return;
  std::lock_guard<std::mutex> hold(lock_);
  ++done_;
  failed_ += failed ? 1 : 0;
  Show();
}

void BatchProgress::Clear() {
  if (!on_terminal_) return;
  std::lock_guard<std::mutex> hold(lock_);
  // Carriage return then erase to end of line. Show uses the same pair, so a shorter text leaves
  // no old characters behind.
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

void BatchProgress::Show() {
  const std::string text = ProgressText(done_, total_, failed_, current_, TerminalColumns());
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}
