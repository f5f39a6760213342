// Desktop: what the window asks of the person in front of it and of the desktop: the file dialogs, the
// message box, and opening a document or web address with the desktop's default handler. Everything
// goes through one replaceable object, so tests drive the real handlers and record what was asked.
#pragma once
#include <QString>

class QWidget;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Filters are written as "Description|pattern;pattern|Description|pattern". Each dialog returns
  // false when the person cancels; otherwise `file_name` holds the chosen name.
  // The open dialog starts in `directory` (an empty one: the dialog's own choice).
  virtual bool RunOpenDialog(QWidget* owner, const QString& filter, const QString& directory,
                             QString& file_name) = 0;
  virtual bool RunSaveDialog(QWidget* owner, const QString& initial_name, const QString& filter,
                             const QString& default_extension, QString& file_name) = 0;
  // A modal message with a single OK button.
  virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption) = 0;
  // A modal question with Yes and No (the default); true for Yes.
  virtual bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
  // Hands a file path or a web address to the desktop. Text with a scheme ("https://example.org") is
  // that address; text that names an existing file is that file; anything else is an address as a
  // person types it into a browser. False when the desktop could not start a program for it.
  virtual bool ShellOpen(const QString& file_or_address) = 0;
};

// The desktop in use: the real one unless a test installed its own.
Desktop& ActiveDesktop();
// Installs `desktop` (null brings back the real one) and returns the one it replaces.
Desktop* SetActiveDesktop(Desktop* desktop);

// "Description|a;b|Other|c" as the name filters of a file dialog: "Description (a b)", "Other (c)".
// A description that already shows its patterns in brackets ("BMP Image (*.bmp)") stays as it is.
QStringList DialogNameFilters(const QString& filter);
// The name a save dialog gives back when its filter number `chosen` (0 = the first) was selected:
// `name` as it is when its extension fits a pattern of any of the filters, else `name` with the
// chosen filter's first extension added ("photo" or "photo.gif" with "PNG Image|*.png" chosen gives
// "photo.png" or "photo.gif.png"), so that the chosen filter decides whatever was typed.
QString NameForSaveFilter(const QString& name, const QString& filter, int chosen);
