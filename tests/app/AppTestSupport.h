// Shared by the window tests: the application object and a desktop that answers dialogs from a
// script and records every message and shell request.
#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <ostream>

#include "app/Desktop.h"

class QApplication;

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// The one application object of the test program, made on first use (offscreen unless the
// environment names a platform).
QApplication& TestApplication();

// Put first among a fixture's members, so that the application exists before any widget member.
struct WithApplication {
  WithApplication() { TestApplication(); }
};

struct RecordedMessage {
  QString text;
  QString caption;
};

struct RecordedSaveDialog {
  QString initial_name;
  QString filter;
  QString default_extension;
};

class RecordingDesktop : public Desktop {
 public:
  // Installs itself as the active desktop for its lifetime.
  RecordingDesktop();
  ~RecordingDesktop() override;

  // The answers the next dialogs give: a file name, or nullopt for Cancel. With none queued a dialog
  // is cancelled.
  std::deque<std::optional<QString>> open_answers;
  std::deque<std::optional<QString>> save_answers;

  QStringList open_filters;
  QStringList open_directories;
  std::deque<RecordedSaveDialog> save_dialogs;
  std::deque<RecordedMessage> messages;
  // Yes/No questions asked, and the answers they get (No with none queued).
  std::deque<RecordedMessage> questions;
  std::deque<bool> question_answers;
  // What ShellOpen reports: false plays a desktop that could not start a program.
  bool shell_opens = true;
  QStringList shell_requests;

  bool RunOpenDialog(QWidget* owner, const QString& filter, const QString& directory,
                     QString& file_name) override;
  bool RunSaveDialog(QWidget* owner, const QString& initial_name, const QString& filter,
                     const QString& default_extension, QString& file_name) override;
  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override;
  bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
  bool ShellOpen(const QString& file_or_address) override;

 private:
  Desktop* previous_;
};
