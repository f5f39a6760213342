// The entry routine: answers --help and --version on the terminal, keeps the start directory, tells
// the loader whether the screen is a palette device, opens the file named on the command line, shows
// the window and runs the event loop. An exception that escapes a handler is shown in a
// message box and the program carries on, as the toolkit's own exception display would.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

#include "app/Fflexscale.h"
#include "flexscale_config.h"
#include "platform/screen_palette.h"

namespace {

constexpr int kStartDirectorySize = 260;

// Null when the current directory cannot be read or is longer than 259 characters; the help button
// then skips the start directory.
char* CaptureStartDirectory() {
  char* directory = new char[kStartDirectorySize];
  if (getcwd(directory, kStartDirectorySize) == nullptr) {
    delete[] directory;
    return nullptr;
  }
  return directory;
}

const char* const usage =
    "usage: flexscale [FILE] | --help | --version\n"
    "\n"
    "Opens the Flexscale window: resize a picture with a separate non-linear warp per axis.\n"
    "  FILE       the picture to open at start\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "The window's toolkit options (such as -platform NAME) are accepted too.\n";

// Answers --help and --version without a display; returns -1 when the window should open.
int AnswerOnTheTerminal(int argc, char** argv) {
  if (argc != 2) return -1;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("flexscale %s\n", FLEXSCALE_VERSION);
    return 0;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  return -1;
}

void ShowException(const char* what) {
  QMessageBox::critical(nullptr, QStringLiteral("Flexscale"),
                        what != nullptr ? QString::fromLocal8Bit(what)
                                        : QStringLiteral("An unexpected error occurred."));
}

class FlexscaleApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ShowException(error.what());
    } catch (...) {
      ShowException(nullptr);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = AnswerOnTheTerminal(argc, argv); answered >= 0) return answered;
  StartDirectory = CaptureStartDirectory();
  FlexscaleApplication application(argc, argv);
  try {
    const QScreen* screen = QGuiApplication::primaryScreen();
    SetScreenIsPalette(screen != nullptr && screen->depth() <= 8);
    TFormFlexscale form;
    FormFlexscale = &form;
    form.LoadSettings();
    if (const int status = form.OpenCommandLineFile(QApplication::arguments()); status != 0) {
      return status;
    }
    form.show();
    application.exec();
    form.SaveSettings();
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException(nullptr);
  }
  return 0;
}
