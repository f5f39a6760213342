/*
 * Supplies the real desktop behind ActiveDesktop through Qt file dialogs, message boxes and
 * QDesktopServices, and the helpers that turn pipe-separated filter text into dialog filters and
 * settle a saved name's extension. A file-local pointer starts at the built-in object and
 * SetActiveDesktop swaps it, so every call through ActiveDesktop reaches whichever object was last
 * installed. The save dialog ties the helpers together: DialogNameFilters labels its filters, the
 * position of the selected label picks the patterns, and NameForSaveFilter then settles the
 * returned name.
 */
#include "app/Desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace {

// The patterns of filter number `index` of "Description|a;b|Other|c"; none for a number out of range.
QStringList FilterPatterns(const QString& filter, int index) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  // Patterns sit at the odd positions: for "A|*.a|B|*.b;*.c" index 1 reads parts[3] and gives *.b
  // and *.c, while index 2 would need parts[5] and returns an empty list, as does -1.
  if (index < 0 || 2 * qsizetype(index) + 1 >= parts.size()) return {};
  return parts[2 * index + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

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
    // Replacing is not confirmed here; the caller asks once the name is final, since
    // NameForSaveFilter may still add an extension.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList names = DialogNameFilters(filter);
    dialog.setNameFilters(names);
    dialog.setDefaultSuffix(default_extension);
    // A name typed without an extension takes the one of the filter chosen at that moment.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filter, &names](const QString& chosen) {
      // The lambda's references stay valid because exec runs modally inside this function; an
      // unknown label gives index -1, hence no patterns and an unchanged suffix.
      const QStringList patterns = FilterPatterns(filter, int(names.indexOf(chosen)));
      if (!patterns.isEmpty() && patterns.first().startsWith(QStringLiteral("*.")))
        dialog.setDefaultSuffix(patterns.first().mid(2));
    });
    dialog.selectFile(initial_name);
    if (!RunAndTakeName(dialog, file_name)) return false;
    // Runs after the dialog's own default suffix, so a typed extension that belongs to no filter
    // still gets the chosen filter's one.
    file_name = NameForSaveFilter(file_name, filter, int(names.indexOf(dialog.selectedNameFilter())));
    return true;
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
    // A one-letter scheme is not taken as an address, so a path such as C:/a.png goes on to the
    // file check.
    if (address.isValid() && address.scheme().size() > 1) return QDesktopServices::openUrl(address);
    const QFileInfo file(file_or_address);
    return QDesktopServices::openUrl(file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath())
                                                   : QUrl::fromUserInput(file_or_address));
  }

 private:
  static bool RunAndTakeName(QFileDialog& dialog, QString& file_name) {
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selection still returns true, with an empty name.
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
  // Null never becomes the active object: it brings back the built-in desktop.
  active_desktop = desktop != nullptr ? desktop : &system_desktop;
  return previous;
}

QStringList DialogNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  // Steps over description/pattern pairs; a trailing description with no patterns is dropped
  // because i + 1 must be a valid index.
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

QString NameForSaveFilter(const QString& name, const QString& filter, int chosen) {
  const QString base = QFileInfo(name).fileName();
  const QStringList parts = filter.split(QLatin1Char('|'));
  // Every filter is tested, not only the chosen one, so "photo.gif" stays as typed when a GIF
  // pattern is present anywhere.
  for (int index = 0; 2 * qsizetype(index) + 1 < parts.size(); ++index)
    if (QDir::match(FilterPatterns(filter, index), base)) return name;
  const QStringList patterns = FilterPatterns(filter, chosen);
  if (patterns.isEmpty() || !patterns.first().startsWith(QStringLiteral("*."))) return name;
  // mid(1) drops the star: "*.png" adds ".png".
  return name + patterns.first().mid(1);
}
