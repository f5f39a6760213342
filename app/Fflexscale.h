// TFormFlexscale: the tool's one window. Open a picture, see it and its size, set the target size and
// the two warp factors, see the warped result, save it as BMP, PNG, JPEG, TIFF or WebP. The window
// builds its controls and runs the handlers' steps; dialogs, messages and the desktop go through
// ActiveDesktop() (Desktop.h).
#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

#include "app/PreviewPaint.h"
#include "image/ImageRecord.h"
#include "image/PixelOwner.h"
#include "image/PreviewGeometry.h"
#include "readers/load_flags.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class THtmlLabel;
class TPaintBox;
class TUpDown;

// The process's current directory when the program started (at most 259 characters), or null when
// it could not be read. Set once by the entry routine; read by the help button.
extern char* StartDirectory;

// The window's caption; an opened picture's file name follows it ("CAPTION - photo.jpg").
inline constexpr char kWindowCaption[] = "Flexscale Image Resizing Tool";

// The project's home page, opened by the link at the bottom of the window, which shows its host name.
inline constexpr char kHomePageAddress[] = "https://flexscale.example.org";

// Preview flags and load flags of the window: fit, never enlarge, centre; load at full size.
inline constexpr uint32_t kWindowPreviewFlags = PREVIEW_WINDOW_FLAGS;
// Turning pictures as their orientation asks and converting colour profiles to sRGB come with it.
inline constexpr uint32_t kWindowLoadFlags = LOAD_DEFAULT_FLAGS;

class TFormFlexscale : public QWidget {
  Q_OBJECT

 public:
  explicit TFormFlexscale(QWidget* parent = nullptr);
  ~TFormFlexscale() override;

  // Event handlers, named after their control and event.
  void ButtonOpenClick(QObject* Sender);
  void ButtonApplyClick(QObject* Sender);
  void EditChanged(QObject* Sender);
  void PaintBoxOrigPaint(QObject* Sender);
  void PaintBoxNewPaint(QObject* Sender);
  void ButtonSaveAsClick(QObject* Sender);
  void HtmlLabel1Click(QObject* Sender);
  void BitBtn1Click(QObject* Sender);
  void ButtonKeepCentreClick(QObject* Sender);
  // Enter in a factor field, or leaving it: the field shows the factor in force.
  void EditWarpEditingFinished(QObject* Sender);

  // Warps the opened picture into the resized one from the current fields: mode 0 nearest (preview),
  // 1 bilinear (saving).
  void ApplyResize(int mode);
  // Loads `file_name` as the opened picture: what Open does once a name is chosen, and what dropping
  // a file on the window does.
  void OpenImageFile(const QString& file_name);
  // The program's arguments once the toolkit has taken its own options: the program name, then at
  // most one file, opened at once. Returns 0, or 2 after writing a usage message to standard error
  // for an unknown option or a second file (nothing is opened then).
  int OpenCommandLineFile(const QStringList& arguments);

  // What the window remembers between runs, in the desktop's config folder
  // ($XDG_CONFIG_HOME/flexscale/flexscale.conf): the folders last opened from and saved to, the
  // target size, the two factors and auto-apply. The entry routine loads them before the window
  // shows and saves them when it has closed; a window that never loads starts from its defaults.
  void LoadSettings();
  void SaveSettings() const;
  QString LastOpenFolder;
  QString LastSaveFolder;

  // The name Save As suggests: the opened picture's name with the target size
  // ("photo-1920x1080.bmp", "resized.bmp" with none), in the folder last saved to.
  QString SuggestedSaveName() const;
  // The opened picture's file, empty when none is open.
  QString OpenedFileName;

  // Controls.
  QLabel* LabelOriginal;
  TPaintBox* PaintBoxOrig;
  QLabel* LabelNew;
  TPaintBox* PaintBoxNew;
  QPushButton* ButtonOpen;
  QPushButton* ButtonSaveAs;
  QGroupBox* GroupBox1;
  QLabel* Label3;
  QLineEdit* EditResX;
  QLabel* Label4;
  QLineEdit* EditResY;
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* EditWarpHoriz;
  TUpDown* UpDownWarpHoriz;
  QLabel* Label7;
  QLineEdit* EditWarpVert;
  TUpDown* UpDownWarpVert;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label8;
  QPushButton* ButtonApply;
  QCheckBox* CheckBoxAutoApply;
  QFrame* Panel1;
  THtmlLabel* HtmlLabel1;
  QPushButton* BitBtn1;
  QPushButton* ButtonKeepCentre;

  PreviewContext OpenedPreview;
  ImageRecord OpenedImage;
  PreviewContext ResizedPreview;
  ImageRecord ResizedImage;
  // The window's two pictures are released with it.
  PixelOwner OpenedOwner{OpenedImage};
  PixelOwner ResizedOwner{ResizedImage};

  // The open dialog's filter: the three classic patterns first, then every readable kind, then all.
  static const std::string kOpenFilter;
  // The save dialog's filter: BMP first (the default), then the other formats the writers make.
  static const char* const kSaveFilter;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  // Drops the resized picture (its preview goes blank) and shows `label` in its place.
  void ClearResult(const QString& label);
};

// The window the entry routine created.
extern TFormFlexscale* FormFlexscale;

// "Original: (...)" / "Resized: (...)" size line of a record.
QString SizeLine(const char* format, const ImageRecord& record);
