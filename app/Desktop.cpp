#include "app/Desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace {

class SystemDesktop : public Desktop {
 public:
  bool RunOpenDialog(QWidget* owner, const QString& filter, const QString& directory,
                     QString& file_name) override {
    QFileDialog dialog(owner, QString(), directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name need not exist: the loader says so
    dialog.setNameFilters(DialogNameFilters(filter));
    return RunAndTakeName(dialog, file_name);
  }

  bool RunSaveDialog(QWidget* owner, const QString& initial_name, const QString& filter,
                     const QString& default_extension, QString& file_name) override {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(DialogNameFilters(filter));
    dialog.setDefaultSuffix(default_extension);
    dialog.selectFile(initial_name);
    return RunAndTakeName(dialog, file_name);
  }

  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.exec();
  }

  bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override {
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  }

  bool ShellOpen(const QString& file_or_address) override {
    const QUrl address(file_or_address, QUrl::StrictMode);
    if (address.isValid() && address.scheme().size() > 1) return QDesktopServices::openUrl(address);
    const QFileInfo file(file_or_address);
    return QDesktopServices::openUrl(file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath())
                                                   : QUrl::fromUserInput(file_or_address));
  }

 private:
  static bool RunAndTakeName(QFileDialog& dialog, QString& file_name) {
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    file_name = chosen.isEmpty() ? QString() : chosen.first();
    return true;
  }
};

SystemDesktop system_desktop;
Desktop* active_desktop = &system_desktop;

}  // namespace

Desktop& ActiveDesktop() { return *active_desktop; }

Desktop* SetActiveDesktop(Desktop* desktop) {
  Desktop* previous = active_desktop;
  active_desktop = desktop != nullptr ? desktop : &system_desktop;
  return previous;
}

QStringList DialogNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].endsWith(QLatin1Char(')'))) {
      filters << parts[i];
      continue;
    }
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return filters;
}
