// Safe file replacement: new content is written to a temporary file beside the target and renamed
// over it only once complete, so at every moment the target holds either its old content or the whole
// new one. Every writer (pictures, sealed containers) saves through it.
//
// Rules:
//  - A symbolic link is followed: the file it names is replaced, the link stays.
//  - A regular file is never written in place. When the temporary file cannot be made beside it or
//    cannot be renamed over it (a folder without write permission, or one whose sticky bit keeps the
//    name from this user) the save is refused and the file left as it was. A folder or file whose
//    permission bits grant no write to anybody counts as not writable even for a privileged caller.
//  - A replacement keeps the old file's permissions and, where allowed, its owner; a new file gets
//    the permissions any newly created file gets.
//  - A target that exists and is not a regular file (a device, a pipe) is written in place: it has no
//    content to lose. A folder is refused.
//  - Pending temporary files are removed when the process is ended by SIGINT, SIGTERM or SIGHUP; the
//    process then ends as the signal asks. The handlers are installed on the first save, only for
//    signals whose action is still the default (an ignored SIGHUP stays ignored).
// On any failure `failure` says what went wrong for the user, with the system's reason
// ("cannot write NAME: No space left on device").
#pragma once
#include <cstdio>
#include <string>

struct SafeFile {
  FILE* file = nullptr;  // where the new content goes, between a successful begin and commit/abandon
  std::string failure;   // after a 0 result: a sentence for the user

  // The service's own state.
  std::string name;       // as the caller gave it, for messages
  std::string target;     // the file replaced (a link resolved)
  std::string temporary;  // empty when writing in place
  int slot = -1;          // its entry in the table the signal handlers clean up
};

// Starts replacing `path`. Returns 1 with `safe.file` open for binary writing, or 0 with
// `safe.failure` set and nothing created.
int safe_file_begin(SafeFile& safe, const char* path);
// Flushes, syncs and closes the file, then renames it over the target. Returns 1 when the target now
// holds the new content; 0 (with `safe.failure` set) when any write, the close or the rename failed,
// in which case the temporary file is removed and the target is as it was.
int safe_file_commit(SafeFile& safe);
// Closes and removes the temporary file; the target stays as it was. Safe to call after a failed
// begin or commit (it then does nothing).
void safe_file_abandon(SafeFile& safe);
