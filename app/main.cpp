// The entry routine: keeps the start directory, tells the loader whether the screen is a palette
// device, shows the window and runs the event loop. An exception that escapes a handler is shown in a
// message box and the program carries on, as the toolkit's own exception display would.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <exception>
#include <unistd.h>

#include "app/Fflexscale.h"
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
  StartDirectory = CaptureStartDirectory();
  FlexscaleApplication application(argc, argv);
  try {
    const QScreen* screen = QGuiApplication::primaryScreen();
    SetScreenIsPalette(screen != nullptr && screen->depth() <= 8);
    TFormFlexscale form;
    FormFlexscale = &form;
    form.show();
    application.exec();
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException(nullptr);
  }
  return 0;
}
