/*
 * Provides the test program's one QApplication and the scripted desktop. TestApplication builds an
 * offscreen application on its first call and hands back the same object afterwards.
 * RecordingDesktop installs itself as the active desktop for as long as it lives, records each
 * dialog, message, question and shell request, and answers from queues the test fills before it
 * acts.
 */
#include "tests/app/AppTestSupport.h"

#include <QApplication>
#include <cstdlib>

QApplication& TestApplication() {
  static QApplication* application = [] {
    // The final 0 keeps any platform the environment already names; offscreen lets widgets be
    // built and grabbed without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // These are static because QApplication keeps references to argc and argv for its whole life,
    // so they must outlive this lambda.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

// SetActiveDesktop hands back the desktop it replaces; keeping it lets the destructor put that one
// back, so nested or successive fixtures restore each other in turn.
RecordingDesktop::RecordingDesktop() : previous_(SetActiveDesktop(this)) {}

RecordingDesktop::~RecordingDesktop() { SetActiveDesktop(previous_); }

namespace {
bool TakeAnswer(std::deque<std::optional<QString>>& answers, QString& file_name) {
  if (answers.empty()) return false;
  const std::optional<QString> answer = answers.front();
  answers.pop_front();
  // A queued nullopt is used up like any answer and plays Cancel, leaving file_name untouched.
  if (!answer) return false;
  file_name = *answer;
  return true;
}
}  // namespace

bool RecordingDesktop::RunOpenDialog(QWidget*, const QString& filter, const QString& directory,
                                     QString& file_name) {
  open_filters << filter;
  open_directories << directory;
  return TakeAnswer(open_answers, file_name);
}

bool RecordingDesktop::RunSaveDialog(QWidget*, const QString& initial_name, const QString& filter,
                                     const QString& default_extension, QString& file_name) {
  save_dialogs.push_back({initial_name, filter, default_extension});
  return TakeAnswer(save_answers, file_name);
}

void RecordingDesktop::ShowMessage(QWidget*, const QString& text, const QString& caption) {
  messages.push_back({text, caption});
}

bool RecordingDesktop::AskYesNo(QWidget*, const QString& text, const QString& caption) {
  questions.push_back({text, caption});
  // With no queued answer the question gets No, after it has still been recorded.
  if (question_answers.empty()) return false;
  const bool answer = question_answers.front();
  question_answers.pop_front();
  return answer;
}

bool RecordingDesktop::ShellOpen(const QString& file_or_address) {
  shell_requests << file_or_address;
  return shell_opens;
}
