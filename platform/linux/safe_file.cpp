#include "platform/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The pending temporary files, in a form a signal handler may read: fixed slots of plain characters,
// each published by its flag only once its name is complete.
constexpr int kSlotCount = 128;
struct PendingSlot {
  std::atomic<int> in_use{0};
  char name[PATH_MAX];
};
PendingSlot pending[kSlotCount];
std::mutex slot_lock;  // taken by savers only, never by the handler

void RemovePendingAndEnd(int signal_number) {
  for (PendingSlot& slot : pending)
    if (slot.in_use.load(std::memory_order_acquire)) unlink(slot.name);
  // The signal stays blocked while this handler runs; with the default action restored it ends the
  // process as soon as the handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

void InstallHandlersOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemovePendingAndEnd;
      sigemptyset(&action.sa_mask);
      for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, other);
      sigaction(signal_number, &action, nullptr);
    }
  });
}

int Register(const std::string& temporary) {
  if (temporary.size() >= PATH_MAX) return -1;
  std::lock_guard<std::mutex> hold(slot_lock);
  for (int i = 0; i < kSlotCount; ++i) {
    if (pending[i].in_use.load(std::memory_order_relaxed)) continue;
    std::memcpy(pending[i].name, temporary.c_str(), temporary.size() + 1);
    pending[i].in_use.store(1, std::memory_order_release);
    return i;
  }
  return -1;  // more saves at once than slots: this one is still safe, only not cleaned on a signal
}

void Unregister(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> hold(slot_lock);
  pending[slot].in_use.store(0, std::memory_order_release);
}

// A name in the target's own folder, so that the final rename never crosses file systems; hidden,
// and short enough to be a valid name whatever the target's length.
std::string TemporaryNameBeside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + base.substr(0, 180) + ".saving-" + std::to_string(getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

std::string FolderOf(const std::string& target) {
  size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

// A folder whose owner took away every write bit is left alone, as a read-only file is.
bool FolderIsLocked(const std::string& target) {
  struct stat folder;
  return stat(FolderOf(target).c_str(), &folder) == 0 && (folder.st_mode & 0222) == 0;
}

bool IsPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

int Fail(SafeFile& safe, const std::string& text) {
  safe.failure = text;
  return 0;
}

int FailWithReason(SafeFile& safe, int error) {
  return Fail(safe, "cannot write " + safe.name + ": " + std::strerror(error));
}

int FailFolder(SafeFile& safe) {
  return Fail(safe, "cannot replace " + safe.name + " safely: its folder is not writable");
}

// Gives the replacement the old file's mode and, where the caller may, its owner and group.
bool TakeOverIdentity(int descriptor, const struct stat& existing) {
  if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0 && geteuid() == 0) return false;
  return fchmod(descriptor, existing.st_mode & 07777) == 0;
}

}  // namespace

int safe_file_begin(SafeFile& safe, const char* path) {
  safe = SafeFile{};
  if (!path || !*path) return Fail(safe, "cannot write a file without a name");
  safe.name = path;
  safe.target = path;
  struct stat existing;
  bool exists = lstat(path, &existing) == 0;
  if (exists && S_ISLNK(existing.st_mode)) {
    if (char* resolved = realpath(path, nullptr)) {
      safe.target = resolved;
      std::free(resolved);
      exists = stat(safe.target.c_str(), &existing) == 0;
    }
  }
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return Fail(safe, "cannot write " + safe.name + ": it is a folder");
    if (!S_ISREG(existing.st_mode)) {
      safe.file = std::fopen(safe.target.c_str(), "wb");
      return safe.file ? 1 : FailWithReason(safe, errno);
    }
    if ((existing.st_mode & 0222) == 0) return FailWithReason(safe, EACCES);
    if (access(safe.target.c_str(), W_OK) != 0) return FailWithReason(safe, errno);
    if (FolderIsLocked(safe.target)) return FailFolder(safe);
  } else if (FolderIsLocked(safe.target)) {
    return FailWithReason(safe, EACCES);
  }

  InstallHandlersOnce();
  // A new file is created 0666 less the umask, like any other; a replacement starts private and takes
  // the old file's owner and mode once it exists.
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    safe.temporary = TemporaryNameBeside(safe.target);
    // Registered before it exists, so that no moment is left in which a signal would miss it.
    safe.slot = Register(safe.temporary);
    descriptor = open(safe.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      exists ? 0600 : 0666);
    if (descriptor >= 0) break;
    int error = errno;
    Unregister(safe.slot);
    safe.slot = -1;
    if (error == EEXIST) continue;
    safe.temporary.clear();
    return exists && IsPermissionError(error) ? FailFolder(safe) : FailWithReason(safe, error);
  }
  if (descriptor < 0) return FailWithReason(safe, EEXIST);
  if (exists && !TakeOverIdentity(descriptor, existing)) {
    int error = errno;
    close(descriptor);
    safe_file_abandon(safe);
    return FailWithReason(safe, error);
  }
  safe.file = fdopen(descriptor, "wb");
  if (!safe.file) {
    int error = errno;
    close(descriptor);
    safe_file_abandon(safe);
    return FailWithReason(safe, error);
  }
  return 1;
}

int safe_file_commit(SafeFile& safe) {
  if (!safe.file) return Fail(safe, safe.failure.empty() ? "nothing to save" : safe.failure);
  int error = 0;
  if (std::fflush(safe.file) != 0 || std::ferror(safe.file)) error = errno ? errno : EIO;
  // A device or pipe cannot be synced; for a file the sync is where a full disk may first show.
  if (!error && !safe.temporary.empty() && fsync(fileno(safe.file)) != 0) error = errno;
  errno = 0;
  if (std::fclose(safe.file) != 0 && !error) error = errno ? errno : EIO;
  safe.file = nullptr;
  if (!error && !safe.temporary.empty() && rename(safe.temporary.c_str(), safe.target.c_str()) != 0) {
    error = errno;
    if (IsPermissionError(error)) {
      safe_file_abandon(safe);
      return FailFolder(safe);
    }
  }
  if (error) {
    safe_file_abandon(safe);
    return FailWithReason(safe, error);
  }
  Unregister(safe.slot);
  safe.slot = -1;
  safe.temporary.clear();
  return 1;
}

void safe_file_abandon(SafeFile& safe) {
  if (safe.file) std::fclose(safe.file);
  safe.file = nullptr;
  if (!safe.temporary.empty()) unlink(safe.temporary.c_str());
  safe.temporary.clear();
  Unregister(safe.slot);
  safe.slot = -1;
}
