// The one updating line a batch shows on a terminal: files done of the total, failures so far and the
// file being converted. Nothing at all is written when stderr is not a terminal.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>

// "3 of 10 done, 1 failed: shots/photo.jpg". With `columns` > 0 the text is cut to fit that many
// characters, dropping the start of the name ("...o.jpg") and never splitting a UTF-8 character.
std::string ProgressText(size_t done, size_t total, size_t failed, const std::string& name,
                         size_t columns);

// Safe to call from the batch's threads.
class BatchProgress {
 public:
  explicit BatchProgress(size_t total);
  void Started(const std::string& name);
  void Finished(bool failed);
  // Removes the line, so the summary starts on a clean line.
  void Clear();

 private:
  void Show();  // with lock_ held

  bool on_terminal_;
  size_t total_;
  size_t done_ = 0;
  size_t failed_ = 0;
  std::string current_;
  std::mutex lock_;
};
