/*
 * Builds and runs the resizing window: it loads one picture into OpenedImage, warps it into
 * ResizedImage from the size fields and the two up-down factors, paints both previews and writes
 * the result through the picture writer. Text changes in the four fields run EditChanged, which
 * re-warps with nearest sampling while auto-apply is on; saving re-warps with bilinear sampling
 * first. Dialogs, messages and the browser go through ActiveDesktop, and the factors, size and
 * folders persist through QSettings, loaded before the window shows and saved after it closes.
 */
#include "app/Fflexscale.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/Desktop.h"
#include "app/Htmllabel.h"
#include "app/PaintBox.h"
#include "app/UpDown.h"
#include "app/Viewdoc.h"
#include "image/PictureLimit.h"
#include "image/KeepCentre.h"
#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "readers/load_status.h"
#include "readers/loader.h"
#include "writers/picture_writer.h"

char* StartDirectory = nullptr;
TFormFlexscale* FormFlexscale = nullptr;

// "Image Files|*.jpg;*.gif;*.bmp|All Supported Images|...|JPEG Images|*.jpg;...|...|All Files|*", from
// the loader's format table.
const std::string TFormFlexscale::kOpenFilter = [] {
  // Appends "*" plus the extension, with ";" before every pattern but the first.
  const auto add_pattern = [](std::string& patterns, const char* extension) {
    if (!patterns.empty()) patterns += ';';
    patterns += '*';
    patterns += extension;
  };
  std::string short_list, all, each;
  // Each format adds all its extensions to its own entry and to the all-formats list, but only its
  // first one to the short list, so the short list holds one pattern per listed format.
  for (int i = 0; i < picture_format_count; ++i) {
    const picture_format& format = picture_formats[i];
    std::string patterns;
    for (const char* const* extension = format.extensions; *extension; ++extension) {
      add_pattern(patterns, *extension);
      add_pattern(all, *extension);
    }
    if (format.in_short_list) add_pattern(short_list, format.extensions[0]);
    // Each entry starts with '|', so the pieces join directly after the all-formats list.
    each += '|';
    each += format.dialog_name;
    each += '|';
    each += patterns;
  }
  return "Image Files|" + short_list + "|All Supported Images|" + all + each + "|All Files|*";
}();

const char* const TFormFlexscale::kSaveFilter =
    "BMP Image (*.bmp)|*.bmp"
    "|PNG Image (*.png)|*.png"
    "|JPEG Image (*.jpg *.jpeg)|*.jpg;*.jpeg"
    "|TIFF Image (*.tif *.tiff)|*.tif;*.tiff"
    "|WebP Image (*.webp)|*.webp";

namespace {

constexpr char kOriginalFormat[] = "Original: (%dx%d ar=%0.2f:1)";
constexpr char kResizedFormat[] = "Resized: (%dx%d ar=%0.2f:1)";

// The layout's widths were made for a narrow sans-serif face: take the narrowest common one there is.
QFont SansSerifFont(int pixel_height) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_height);
  return font;
}

QLabel* AddLabel(QWidget* parent, const char* name, int left, int top, const QString& caption) {
  QLabel* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QRect& placement, const QString& text) {
  QLineEdit* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  // A file dropped on a field opens as on the rest of the window, instead of typing its name in.
  edit->setAcceptDrops(false);
  edit->setGeometry(placement);
  return edit;
}

QPushButton* AddButton(QWidget* parent, const char* name, const QRect& placement,
                       const QString& caption) {
  QPushButton* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(placement);
  button->setAutoDefault(false);
  return button;
}

TUpDown* AddUpDown(QWidget* parent, const char* name, const QRect& placement, QLineEdit* edit) {
  TUpDown* up_down = new TUpDown(parent);
  up_down->setObjectName(QString::fromLatin1(name));
  up_down->setGeometry(placement);
  up_down->SetRange(50, 150);
  up_down->SetPosition(100);
  up_down->Associate(edit);
  return up_down;
}

// A record whose rows the BMP writer can copy: no rows at all, or rows in pixel memory. A warp that
// refused leaves the old size without pixels, and a negative height has no rows to write.
bool CanSupplyRows(const ImageRecord& record) {
  // Zero height is accepted with no pixels because there are no rows to copy.
  return record.height == 0 || (record.height > 0 && record.pixels != nullptr);
}

}  // namespace

QString SizeLine(const char* format, const ImageRecord& record) {
  // A zero source height gives aspect 0 instead of a division by zero; 1024x768 prints
  // "ar=1.33:1".
  const double aspect = record.source_height == 0
                            ? 0.0
                            : static_cast<double>(record.source_width) / record.source_height;
  // Formatted in the C locale whatever the user's locale: "ar=1.33", never "ar=1,33".
  return QString::asprintf(format, record.source_width, record.source_height, aspect);
}

TFormFlexscale::TFormFlexscale(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  // The records and preview contexts start zeroed, so paint handlers see a null paint_box and skip
  // painting until BindPreview is called.
  OpenedImage = ImageRecord{};
  OpenedPreview = PreviewContext{};
  ResizedImage = ImageRecord{};
  ResizedPreview = PreviewContext{};
  BuildControls();
}

TFormFlexscale::~TFormFlexscale() {
  // Clears the global only when it points here, so destroying some other window leaves it set.
  if (FormFlexscale == this) FormFlexscale = nullptr;
}

void TFormFlexscale::BuildControls() {
  setObjectName(QStringLiteral("FormFlexscale"));
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  setFont(SansSerifFont(11));
  // The fixed size matches the absolute geometry of every control placed below.
  setFixedSize(635, 530);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setAcceptDrops(true);
  // The window and the preview borders share the button-face colour.
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  LabelOriginal = AddLabel(this, "LabelOriginal", 8, 48, QStringLiteral("Original:"));
  PaintBoxOrig = new TPaintBox(this);
  PaintBoxOrig->setObjectName(QStringLiteral("PaintBoxOrig"));
  PaintBoxOrig->setGeometry(8, 64, PREVIEW_BOX_WIDTH, PREVIEW_BOX_HEIGHT);
  PaintBoxOrig->OnPaint = [this] { PaintBoxOrigPaint(PaintBoxOrig); };
  LabelNew = AddLabel(this, "LabelNew", 320, 48, QStringLiteral("Resized:"));
  PaintBoxNew = new TPaintBox(this);
  PaintBoxNew->setObjectName(QStringLiteral("PaintBoxNew"));
  PaintBoxNew->setGeometry(320, 64, PREVIEW_BOX_WIDTH, PREVIEW_BOX_HEIGHT);
  PaintBoxNew->OnPaint = [this] { PaintBoxNewPaint(PaintBoxNew); };

  ButtonOpen = AddButton(this, "ButtonOpen", QRect(8, 304, 75, 25), QStringLiteral("Open..."));
  ButtonSaveAs =
      AddButton(this, "ButtonSaveAs", QRect(552, 304, 75, 25), QStringLiteral("Save As..."));

  GroupBox1 = new QGroupBox(QStringLiteral("Resize Settings"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 336, 617, 137);
  Label3 = AddLabel(GroupBox1, "Label3", 16, 32, QStringLiteral("Resolution (Width X Height):"));
  EditResX = AddEdit(GroupBox1, "EditResX", QRect(16, 48, 65, 21), QStringLiteral("1024"));
  Label4 = AddLabel(GroupBox1, "Label4", 88, 52, QStringLiteral("X"));
  EditResY = AddEdit(GroupBox1, "EditResY", QRect(104, 48, 65, 21), QStringLiteral("768"));
  Label5 = AddLabel(GroupBox1, "Label5", 264, 24, QStringLiteral("Flexscale Factors: (warp effects)"));
  Label6 = AddLabel(GroupBox1, "Label6", 248, 52, QStringLiteral("Horiz:"));
  EditWarpHoriz = AddEdit(GroupBox1, "EditWarpHoriz", QRect(280, 48, 49, 21), QStringLiteral("100"));
  UpDownWarpHoriz = AddUpDown(GroupBox1, "UpDownWarpHoriz", QRect(329, 48, 16, 21), EditWarpHoriz);
  Label7 = AddLabel(GroupBox1, "Label7", 360, 52, QStringLiteral("Vert:"));
  EditWarpVert = AddEdit(GroupBox1, "EditWarpVert", QRect(386, 48, 49, 21), QStringLiteral("100"));
  UpDownWarpVert = AddUpDown(GroupBox1, "UpDownWarpVert", QRect(435, 48, 16, 21), EditWarpVert);
  Label1 = AddLabel(GroupBox1, "Label1", 256, 80,
                    QStringLiteral("(100 = linear  resize in that dimension)"));
  Label2 = AddLabel(GroupBox1, "Label2", 256, 96,
                    QStringLiteral("(Above 100 = squeeze center and stretch edges)"));
  Label8 = AddLabel(GroupBox1, "Label8", 256, 112,
                    QStringLiteral("(Below 100 = stretch center and squeeze edges)"));
  ButtonApply = AddButton(GroupBox1, "ButtonApply", QRect(520, 48, 75, 25), QStringLiteral("Apply"));
  CheckBoxAutoApply = new QCheckBox(QStringLiteral("auto-apply"), GroupBox1);
  CheckBoxAutoApply->setObjectName(QStringLiteral("CheckBoxAutoApply"));
  CheckBoxAutoApply->setGeometry(520, 80, 73, 17);
  CheckBoxAutoApply->setChecked(true);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(8, 480, 617, 41);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  HtmlLabel1 = new THtmlLabel(Panel1);
  HtmlLabel1->setObjectName(QStringLiteral("HtmlLabel1"));
  HtmlLabel1->setGeometry(104, 8, 409, 21);
  HtmlLabel1->setCursor(Qt::PointingHandCursor);
  HtmlLabel1->setFont(SansSerifFont(16));
  // Only the host of the home-page address appears in the link text.
  HtmlLabel1->SetCaption(QStringLiteral("Visit <blue><u>%1</u></blue> for more free software!")
                             .arg(QUrl(QString::fromLatin1(kHomePageAddress)).host()));

  BitBtn1 = AddButton(this, "BitBtn1", QRect(8, 8, 617, 25),
                      QStringLiteral("Click here for HELP and INSTRUCTIONS on how to use this program"));
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));

  // In free space of the group, below the size fields; last in the tab order so the order of the
  // controls before it stays.
  ButtonKeepCentre =
      AddButton(GroupBox1, "ButtonKeepCentre", QRect(16, 80, 81, 25), QStringLiteral("Keep centre"));
  ButtonKeepCentre->setToolTip(
      QStringLiteral("Factors that keep the centre of the picture in its own proportions"));

  // The chain ends with ButtonKeepCentre, so it is reached last from BitBtn1.
  setTabOrder(ButtonOpen, ButtonSaveAs);
  setTabOrder(ButtonSaveAs, EditResX);
  setTabOrder(EditResX, EditResY);
  setTabOrder(EditResY, EditWarpHoriz);
  setTabOrder(EditWarpHoriz, EditWarpVert);
  setTabOrder(EditWarpVert, ButtonApply);
  setTabOrder(ButtonApply, CheckBoxAutoApply);
  setTabOrder(CheckBoxAutoApply, BitBtn1);
  setTabOrder(BitBtn1, ButtonKeepCentre);

  connect(ButtonOpen, &QPushButton::clicked, this, [this] { ButtonOpenClick(ButtonOpen); });
  connect(ButtonSaveAs, &QPushButton::clicked, this, [this] { ButtonSaveAsClick(ButtonSaveAs); });
  connect(ButtonApply, &QPushButton::clicked, this, [this] { ButtonApplyClick(ButtonApply); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
  connect(ButtonKeepCentre, &QPushButton::clicked, this,
          [this] { ButtonKeepCentreClick(ButtonKeepCentre); });
  connect(HtmlLabel1, &THtmlLabel::OnClick, this, [this] { HtmlLabel1Click(HtmlLabel1); });
  // The up-downs were bound first, so EditChanged reads the position the new text has set.
  for (QLineEdit* edit : {EditResX, EditResY, EditWarpHoriz, EditWarpVert}) {
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditChanged(edit); });
  }
  for (QLineEdit* edit : {EditWarpHoriz, EditWarpVert}) {
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { EditWarpEditingFinished(edit); });
  }
}

void TFormFlexscale::ApplyResize(int mode) {
  // Without an opened picture there is nothing to warp; every text change before the first open
  // ends here.
  if (OpenedImage.width < 1) return;
  BindPreview(ResizedPreview, PaintBoxNew, kWindowPreviewFlags);
  const int target_width = StrToIntDef(EditResX->text(), 0);
  // Both fields are read fresh on each call, so the result follows the text as it is typed.
  const int target_height = StrToIntDef(EditResY->text(), 1);
  // A size the picture memory cannot hold is refused before anything is allocated: whatever is typed,
  // the window answers at once.
  if (!TargetFitsPictureLimit(target_width, target_height)) {
    ClearResult(QStringLiteral("Resized: %1x%2 is over the picture memory limit")
                    .arg(target_width)
                    .arg(target_height));
    return;
  }
  // A result of the same size is written over in place (the quick path for every keystroke); any
  // other needs a block of its own.
  if (ResizedImage.width != target_width || ResizedImage.height != target_height) FreePixels(ResizedImage);
  // Positions are percentages: 150 gives a factor of 1.5, 100 a linear resize.
  const double factor_x = UpDownWarpHoriz->Position() / 100.0;
  const double factor_y = UpDownWarpVert->Position() / 100.0;
  // A failure with a width or height below 1 is not reported here; the label then shows whatever
  // size the record kept.
  if (!WarpImage(OpenedImage, ResizedImage, target_width, target_height, factor_x, factor_y, mode) &&
      target_width >= 1 && target_height >= 1) {
    // The opened picture is 24-bit and the size usable, so only memory can have been missing.
    ClearResult(QStringLiteral("Resized: not enough memory for a %1 x %2 result")
                    .arg(target_width)
                    .arg(target_height));
    return;
  }
  // Reached on success, and on a refused warp for a size below 1.
  PaintBoxNew->update();
  LabelNew->setText(SizeLine(kResizedFormat, ResizedImage));
  LabelNew->adjustSize();
}

void TFormFlexscale::ClearResult(const QString& label) {
  FreePixels(ResizedImage);
  // Zeroing after freeing leaves no width, so Save As reports nothing to save and the preview
  // paints empty.
  ResizedImage = ImageRecord{};
  PaintBoxNew->update();
  LabelNew->setText(label);
  LabelNew->adjustSize();
}

void TFormFlexscale::ButtonApplyClick(QObject*) { ApplyResize(WARP_NEAREST); }

void TFormFlexscale::EditChanged(QObject*) {
  // With auto-apply off the fields change silently until Apply is pressed.
  if (CheckBoxAutoApply->isChecked()) ApplyResize(WARP_NEAREST);
}

void TFormFlexscale::ButtonOpenClick(QObject*) {
  QString file_name;
  // LastOpenFolder, empty on a first run, makes the dialog start in its own choice of folder.
  if (!ActiveDesktop().RunOpenDialog(this, QString::fromStdString(kOpenFilter), LastOpenFolder,
                                     file_name)) {
    return;
  }
  OpenImageFile(file_name);
}

void TFormFlexscale::OpenImageFile(const QString& file_name) {
  // The loader takes a narrow path, so the name is converted to the local 8-bit encoding.
  const QByteArray path = file_name.toLocal8Bit();
  // The folder is remembered even when loading fails, so the next dialog starts beside the file
  // tried.
  LastOpenFolder = QFileInfo(file_name).absolutePath();
  BindPreview(OpenedPreview, PaintBoxOrig, kWindowPreviewFlags);
  // The old pixels are released before loading, since the loader refills the same record.
  FreePixels(OpenedImage);
  const int32_t status =
      load_image(path.constData(), static_cast<uint32_t>(PaintBoxOrig->width()),
                 static_cast<uint32_t>(PaintBoxOrig->height()), OpenedImage, kWindowLoadFlags, nullptr);
  PaintBoxOrig->update();
  const QString caption = QString::fromLatin1(kWindowCaption);
  // A failed load clears the name, so the title and SuggestedSaveName no longer refer to the
  // previous file.
  OpenedFileName = OpenedImage.width >= 1 ? file_name : QString();
  setWindowTitle(OpenedFileName.isEmpty()
                     ? caption
                     : QStringLiteral("%1 - %2").arg(caption, QFileInfo(file_name).fileName()));
  if (OpenedImage.width < 1) {
    // Nothing of the previous picture may stay behind, to be saved as if it were this one.
    ClearResult(QStringLiteral("Resized:"));
    LabelOriginal->setText(SizeLine(kOriginalFormat, OpenedImage));
    LabelOriginal->adjustSize();
    ActiveDesktop().ShowMessage(this,
                                QStringLiteral("Cannot open %1:\n%2 (status %3)")
                                    .arg(file_name, QString::fromUtf8(status_text(status)))
                                    .arg(status),
                                QStringLiteral("Open"));
    return;
  }
  // Re-warps at once when auto-apply is on, so the result matches the new picture before the size
  // line updates.
  EditChanged(this);
  LabelOriginal->setText(SizeLine(kOriginalFormat, OpenedImage));
  LabelOriginal->adjustSize();
}

int TFormFlexscale::OpenCommandLineFile(const QStringList& arguments) {
  const QStringList files = arguments.mid(1);
  QString problem;
  for (const QString& argument : files) {
    // A lone "-" is not an option; it counts as a file name.
    if (argument.startsWith(QLatin1Char('-')) && argument != QStringLiteral("-")) {
      problem = QStringLiteral("unknown option %1").arg(argument);
      break;
    }
  }
  // Checked after the options, so an unknown option is reported even when several files are given:
  // "flexscale a.jpg b.jpg" gives "one file at a time" and 2.
  if (problem.isEmpty() && files.size() > 1) problem = QStringLiteral("one file at a time");
  if (!problem.isEmpty()) {
    std::fprintf(stderr, "flexscale: %s\nusage: flexscale [FILE] | --help | --version\n",
                 problem.toLocal8Bit().constData());
    return 2;
  }
  // With no file the window simply starts empty and the call returns 0.
  if (!files.isEmpty()) OpenImageFile(files.first());
  return 0;
}

namespace {

// The same organisation and application name on both sides select the one settings file.
QSettings WindowSettings() { return QSettings(QStringLiteral("flexscale"), QStringLiteral("flexscale")); }

// A remembered whole number goes back into its field; anything else leaves the field's default.
void RestoreNumber(const QSettings& settings, const QString& key, QLineEdit* edit) {
  int value = 0;
  if (ParseWholeNumber(settings.value(key).toString(), value)) edit->setText(QString::number(value));
}

}  // namespace

void TFormFlexscale::LoadSettings() {
  const QSettings settings = WindowSettings();
  // A missing key gives an empty folder, which the dialogs treat as no preference.
  LastOpenFolder = settings.value(QStringLiteral("folders/open")).toString();
  LastSaveFolder = settings.value(QStringLiteral("folders/save")).toString();
  RestoreNumber(settings, QStringLiteral("resize/width"), EditResX);
  RestoreNumber(settings, QStringLiteral("resize/height"), EditResY);
  RestoreNumber(settings, QStringLiteral("resize/horizontal"), EditWarpHoriz);
  RestoreNumber(settings, QStringLiteral("resize/vertical"), EditWarpVert);
  // The fields show the factors in force, also when the file held one out of range.
  EditWarpEditingFinished(EditWarpHoriz);
  EditWarpEditingFinished(EditWarpVert);
  CheckBoxAutoApply->setChecked(
      settings.value(QStringLiteral("resize/autoApply"), CheckBoxAutoApply->isChecked()).toBool());
}

void TFormFlexscale::SaveSettings() const {
  QSettings settings = WindowSettings();
  settings.setValue(QStringLiteral("folders/open"), LastOpenFolder);
  settings.setValue(QStringLiteral("folders/save"), LastSaveFolder);
  settings.setValue(QStringLiteral("resize/width"), EditResX->text());
  settings.setValue(QStringLiteral("resize/height"), EditResY->text());
  // The factors are saved as up-down positions, always within 50 to 150, while the size is saved
  // as typed text.
  settings.setValue(QStringLiteral("resize/horizontal"), UpDownWarpHoriz->Position());
  settings.setValue(QStringLiteral("resize/vertical"), UpDownWarpVert->Position());
  settings.setValue(QStringLiteral("resize/autoApply"), CheckBoxAutoApply->isChecked());
}

void TFormFlexscale::EditWarpEditingFinished(QObject* Sender) {
  // Sender must be one of the two factor fields; any field but EditWarpHoriz is paired with the
  // vertical up-down.
  QLineEdit* edit = static_cast<QLineEdit*>(Sender);
  const TUpDown* up_down = edit == EditWarpHoriz ? UpDownWarpHoriz : UpDownWarpVert;
  const QString in_force = QString::number(up_down->Position());
  // Setting text only when it differs avoids a textChanged signal and so a second resize.
  if (edit->text() != in_force) edit->setText(in_force);
}

void TFormFlexscale::ButtonKeepCentreClick(QObject*) {
  if (OpenedImage.width < 1) return;
  KeepCentreFactors factors{};
  // Uses the picture's source size and the typed target size; a result of 0 means no factors, and
  // the fields stay as they are.
  if (ChooseKeepCentreFactors(OpenedImage.source_width, OpenedImage.source_height,
                              StrToIntDef(EditResX->text(), 0), StrToIntDef(EditResY->text(), 0),
                              factors) == 0) {
    return;
  }
  // Through the fields, as the arrows do: each change applies when auto-apply is on.
  EditWarpHoriz->setText(QString::number(std::lround(factors.factor_x * 100)));
  EditWarpVert->setText(QString::number(std::lround(factors.factor_y * 100)));
}

void TFormFlexscale::PaintBoxOrigPaint(QObject*) {
  // The null check covers paints before the first open binds this preview.
  if (OpenedPreview.paint_box != nullptr) PaintPreview(OpenedPreview, &OpenedImage);
}

void TFormFlexscale::PaintBoxNewPaint(QObject*) {
  if (ResizedPreview.paint_box != nullptr) PaintPreview(ResizedPreview, &ResizedImage);
}

void TFormFlexscale::ButtonSaveAsClick(QObject*) {
  if (OpenedImage.width < 1) {
    ActiveDesktop().ShowMessage(this, QStringLiteral("Nothing to save"), QStringLiteral("Save As"));
    return;
  }
  QString file_name;
  if (!ActiveDesktop().RunSaveDialog(this, SuggestedSaveName(), QString::fromLatin1(kSaveFilter),
                                     QStringLiteral("bmp"), file_name)) {
    return;
  }
  const QFileInfo target(file_name);
  // A dangling symbolic link does not exist but would still be replaced, so it is asked about too.
  if ((target.exists() || target.isSymLink()) &&
      !ActiveDesktop().AskYesNo(this, QStringLiteral("%1 already exists. Replace it?").arg(target.fileName()),
                                QStringLiteral("Confirm Save As"))) {
    return;
  }
  const QByteArray path = file_name.toLocal8Bit();
  // Re-warps with bilinear sampling for the saved file; the preview then shows this result, not
  // the nearest one.
  ApplyResize(WARP_BILINEAR);
  // The re-warp may have failed or cleared the result, so the record is checked again before
  // writing.
  if (ResizedImage.width < 1 || !CanSupplyRows(ResizedImage)) {
    ActiveDesktop().ShowMessage(this, QStringLiteral("Nothing to save"), QStringLiteral("Save As"));
    return;
  }
  // The name's extension decides the format (the dialog gives every name one of the filter's).
  const std::string name = path.toStdString();
  // FORMAT_COUNT stands for an extension the writers do not know, and gets its own message.
  const int format = format_for_file_name(name);
  std::string failure;
  if (format == FORMAT_COUNT)
    failure = "cannot tell the output format from " + name + "; use .bmp, .png, .jpg, .tif or .webp";
  if (format == FORMAT_COUNT ||
      write_picture_file(path.constData(), ResizedImage, format, WriteSettings{}, failure) == 0) {
    ActiveDesktop().ShowMessage(
        this, QStringLiteral("Error While Saving: %1").arg(QString::fromLocal8Bit(failure.c_str())),
        QStringLiteral("Error"));
    return;
  }
  // Only a successful save moves the remembered save folder.
  LastSaveFolder = QFileInfo(file_name).absolutePath();
}

QString TFormFlexscale::SuggestedSaveName() const {
  QString name = QStringLiteral("resized.bmp");
  int width = 0;
  int height = 0;
  if (!OpenedFileName.isEmpty()) {
    const QString base = QFileInfo(OpenedFileName).completeBaseName();
    // Both fields must parse: "scan.tiff" with 800 and 600 suggests "scan-800x600.bmp", otherwise
    // "scan-resized.bmp".
    name = ParseWholeNumber(EditResX->text(), width) && ParseWholeNumber(EditResY->text(), height)
               ? QStringLiteral("%1-%2x%3.bmp").arg(base).arg(width).arg(height)
               : QStringLiteral("%1-resized.bmp").arg(base);
  }
  // Without a remembered folder the bare name lets the dialog pick the folder.
  return LastSaveFolder.isEmpty() ? name : QDir(LastSaveFolder).filePath(name);
}

void TFormFlexscale::HtmlLabel1Click(QObject*) {
  if (!ActiveDesktop().ShellOpen(QString::fromLatin1(kHomePageAddress))) {
    ActiveDesktop().ShowMessage(
        this,
        QStringLiteral("The desktop could not open a web browser. The home page is\n%1")
            .arg(QString::fromLatin1(kHomePageAddress)),
        QStringLiteral("Error"));
  }
}

void TFormFlexscale::BitBtn1Click(QObject*) { FindAndOpenDoc("flexscale", StartDirectory, 0); }

void TFormFlexscale::keyPressEvent(QKeyEvent* event) {
  // Open is the window's cancel button: Esc clicks it. The other keys are the desktop's usual ones;
  // they reach the window from any control that has no use for them.
  const QKeyCombination key = event->keyCombination();
  // click() emits clicked, so the key runs the same handler and checks as the button.
  if (key == QKeyCombination(Qt::Key_Escape) || key == QKeyCombination(Qt::ControlModifier, Qt::Key_O)) {
    ButtonOpen->click();
  } else if (key == QKeyCombination(Qt::ControlModifier, Qt::Key_S)) {
    ButtonSaveAs->click();
  } else if (key == QKeyCombination(Qt::Key_F1)) {
    BitBtn1->click();
  } else if (key == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
    close();
  } else {
    // Unhandled keys go to QWidget so the usual handling still applies.
    QWidget::keyPressEvent(event);
  }
}

void TFormFlexscale::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first dragged URL is checked; the drag is accepted when it is a local file.
  if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void TFormFlexscale::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  // Only the first dropped file opens, through the same path as the Open dialog.
  OpenImageFile(urls.first().toLocalFile());
}
