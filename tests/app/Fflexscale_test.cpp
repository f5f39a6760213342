/*
 * Drives the resizing window through its controls as a user would, with a RecordingDesktop in
 * place of every dialog, message and shell request. Each Window fixture creates the application,
 * the desktop and a scratch folder before the form, so the form's dialogs reach the recording
 * desktop. Tests write small pictures into the scratch folder, open them through queued
 * open-dialog answers, type into fields and click buttons. They then check labels, resized pixels,
 * recorded dialogs and saved bytes. Several compare the window's result with WarpImage called
 * directly, or with the command-line tool run as a child process on the same settings.
 */
#include "app/Fflexscale.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Desktop.h"
#include "app/Htmllabel.h"
#include "app/PaintBox.h"
#include "app/UpDown.h"
#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "platform/executable_path.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/module_files.h"

namespace {

// A BMP of the given size: a smooth colour pattern, or one colour (0xRRGGBB) everywhere.
std::vector<uint8_t> BmpPicture(int width, int height, int64_t solid = -1) {
  // With solid left at -1 the pixel list stays empty, which gives the pattern named above.
  // Otherwise all width*height pixels get one colour: 100x80 with 0xFF0000 gives 8000 red pixels.
  // The size_t casts keep the product out of int range.
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  if (solid >= 0) spec.pixels.assign(size_t(width) * size_t(height), uint32_t(solid));
  return MakeBmp(spec);
}

class Window : public testing::Test {
 protected:
  // The form is built in the body, after the member initialisers have made the application and
  // installed desktop_, so it never exists without either.
  Window() {
    form_ = std::make_unique<TFormFlexscale>();
  }

  template <typename Control>
  Control* Find(const char* name) {
    // findChild searches all descendants by objectName, so controls inside GroupBox1 or Panel1 are
    // found as well. A missing name is reported with that name and null comes back.
    Control* control = form_->findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QString Text(const char* label) { return Find<QLabel>(label)->text(); }
  void Type(const char* edit, const char* text) {
    // The text is set directly rather than typed key by key; the tests rely on the window reacting
    // to the text change alone.
    Find<QLineEdit>(edit)->setText(QString::fromUtf8(text));
  }
  // QAbstractButton covers push, tool and check buttons alike, and click() emits the same clicked
  // signal a mouse click does.
  void Click(const char* button) { Find<QAbstractButton>(button)->click(); }

  // Opens `path` through the Open button and the open dialog.
  void Open(const std::string& path) {
    // The answer must be queued before the click, because the open dialog runs inside the click
    // and takes the front of the queue.
    desktop_.open_answers.push_back(QString::fromStdString(path));
    Click("ButtonOpen");
  }
  std::string Save(const std::string& name) {
    // The file need not exist yet; the returned path lets the test read back what the window wrote
    // there.
    const std::string path = scratch_.File(name);
    desktop_.save_answers.push_back(QString::fromStdString(path));
    Click("ButtonSaveAs");
    return path;
  }
  // Runs `action` from the empty scratch folder, with the program taken to lie in `program_folder`:
  // help then finds only the page that folder holds, never a copy where the tests run.
  void FromScratchWithProgramIn(const std::string& program_folder, const std::function<void()>& action) {
    // An ASSERT that fails inside action only returns from the lambda, so the folder and
    // executable path are still put back for the tests after it.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
    SetExecutablePathForTesting((program_folder + "/flexscale").c_str());
    action();
    SetExecutablePathForTesting(nullptr);
    std::filesystem::current_path(previous);
  }
  QImage Grab(const char* paint_box) {
    // Converting to RGB32 makes pixel() compare directly with qRgb values, whatever format the
    // grabbed pixmap had.
    return Find<QWidget>(paint_box)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Members are built in declaration order: application, then desktop, then scratch folder. They
  // are destroyed in reverse, so the form goes first, while its desktop is still installed.
  WithApplication application_;
  RecordingDesktop desktop_;
  ScratchDir scratch_;
  std::unique_ptr<TFormFlexscale> form_;
};

struct Placement {
  const char* name;
  QRect geometry;  // an empty size: only the position is fixed (labels size to their text)
  const char* caption;
};

// Each Placement runs as its own test on a fresh window, named after its control.
class WindowLayout : public Window, public testing::WithParamInterface<Placement> {};

TEST_P(WindowLayout, ControlSitsWhereTheLayoutPutsIt) {
  const Placement& placement = GetParam();
  QWidget* control = Find<QWidget>(placement.name);
  ASSERT_NE(control, nullptr);
  // Labels size to their text, so a table entry with an empty size checks only the top-left
  // corner.
  if (placement.geometry.size().isEmpty()) {
    EXPECT_EQ(control->pos(), placement.geometry.topLeft());
  } else {
    EXPECT_EQ(control->geometry(), placement.geometry);
  }
  if (placement.caption == nullptr) return;
  const QString caption = QString::fromLatin1(placement.caption);
  QString shown;
  // A failed qobject_cast gives null, so only the cast matching the control's kind sets shown. A
  // control of none of these kinds leaves shown empty and fails if a caption was expected.
  if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) shown = edit->text();
  if (auto* group = qobject_cast<QGroupBox*>(control)) shown = group->title();
  EXPECT_EQ(shown, caption);
}

// Geometries are relative to the parent widget: Label3 at (16,32) sits inside GroupBox1, which
// itself is at (8,336) in the window, and HtmlLabel1 sits inside Panel1.
INSTANTIATE_TEST_SUITE_P(
    Controls, WindowLayout,
    testing::Values(
        Placement{"LabelOriginal", QRect(8, 48, 0, 0), "Original:"},
        Placement{"PaintBoxOrig", QRect(8, 64, 305, 233), nullptr},
        Placement{"LabelNew", QRect(320, 48, 0, 0), "Resized:"},
        Placement{"PaintBoxNew", QRect(320, 64, 305, 233), nullptr},
        Placement{"ButtonOpen", QRect(8, 304, 75, 25), "Open..."},
        Placement{"ButtonSaveAs", QRect(552, 304, 75, 25), "Save As..."},
        Placement{"GroupBox1", QRect(8, 336, 617, 137), "Resize Settings"},
        Placement{"Label3", QRect(16, 32, 0, 0), "Resolution (Width X Height):"},
        Placement{"EditResX", QRect(16, 48, 65, 21), "1024"},
        Placement{"Label4", QRect(88, 52, 0, 0), "X"},
        Placement{"EditResY", QRect(104, 48, 65, 21), "768"},
        Placement{"Label5", QRect(264, 24, 0, 0), "Flexscale Factors: (warp effects)"},
        Placement{"Label6", QRect(248, 52, 0, 0), "Horiz:"},
        Placement{"EditWarpHoriz", QRect(280, 48, 49, 21), "100"},
        Placement{"UpDownWarpHoriz", QRect(329, 48, 16, 21), nullptr},
        Placement{"Label7", QRect(360, 52, 0, 0), "Vert:"},
        Placement{"EditWarpVert", QRect(386, 48, 49, 21), "100"},
        Placement{"UpDownWarpVert", QRect(435, 48, 16, 21), nullptr},
        Placement{"Label1", QRect(256, 80, 0, 0), "(100 = linear  resize in that dimension)"},
        Placement{"Label2", QRect(256, 96, 0, 0), "(Above 100 = squeeze center and stretch edges)"},
        Placement{"Label8", QRect(256, 112, 0, 0), "(Below 100 = stretch center and squeeze edges)"},
        Placement{"ButtonApply", QRect(520, 48, 75, 25), "Apply"},
        Placement{"CheckBoxAutoApply", QRect(520, 80, 73, 17), "auto-apply"},
        Placement{"Panel1", QRect(8, 480, 617, 41), nullptr},
        Placement{"HtmlLabel1", QRect(104, 8, 409, 21), nullptr},
        Placement{"BitBtn1", QRect(8, 8, 617, 25),
                  "Click here for HELP and INSTRUCTIONS on how to use this program"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Window, FixedDialogWithItsDefaults) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Flexscale Image Resizing Tool"));
  EXPECT_EQ(form_->size(), QSize(635, 530));
  // Equal minimum and maximum sizes fix the window at 635x530, so it cannot be resized.
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  EXPECT_TRUE(Find<QCheckBox>("CheckBoxAutoApply")->isChecked());
  for (const char* name : {"UpDownWarpHoriz", "UpDownWarpVert"}) {
    TUpDown* up_down = Find<TUpDown>(name);
    EXPECT_EQ(up_down->Min(), 50);
    EXPECT_EQ(up_down->Max(), 150);
    EXPECT_EQ(up_down->Position(), 100);
  }
  // The parents checked here are what make the group and panel positions in the layout table
  // relative.
  EXPECT_EQ(Find<QWidget>("GroupBox1")->parentWidget(), form_.get());
  EXPECT_EQ(Find<QWidget>("EditResX")->parentWidget(), Find<QWidget>("GroupBox1"));
  EXPECT_EQ(Find<QWidget>("HtmlLabel1")->parentWidget(), Find<QWidget>("Panel1"));
  EXPECT_EQ(Find<THtmlLabel>("HtmlLabel1")->GetCaption(),
            QStringLiteral("Visit <blue><u>flexscale.example.org</u></blue> for more free software!"));
  EXPECT_EQ(Find<QWidget>("HtmlLabel1")->font().pixelSize(), 16);
  EXPECT_EQ(form_->font().pixelSize(), 11);

  // Tab order: Open, Save As, the group's fields and buttons, then Help.
  std::vector<std::string> order;
  // Walks the focus chain from ButtonOpen and takes the next nine named widgets that accept focus.
  // The inner while skips any unnamed or unfocusable widget in between.
  QWidget* widget = Find<QWidget>("ButtonOpen");
  for (int i = 0; i < 9; ++i, widget = widget->nextInFocusChain()) {
    while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty()) {
      widget = widget->nextInFocusChain();
    }
    order.push_back(widget->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ButtonOpen", "ButtonSaveAs", "EditResX", "EditResY",
                                             "EditWarpHoriz", "EditWarpVert", "ButtonApply",
                                             "CheckBoxAutoApply", "BitBtn1"}));
}

TEST_F(Window, OpenShowsBothSizeLinesWithAutoApply) {
  // A 400x300 picture gives ar 400/300 = 1.33. With auto-apply on, the default 1024x768 target is
  // warped at once, giving 1.33 as well.
  Open(scratch_.Write("photo.bmp", BmpPicture(400, 300)));
  // Exactly one open dialog ran. Its filter is pairs of description and semicolon-separated
  // patterns, joined by '|'.
  ASSERT_EQ(desktop_.open_filters.size(), 1);
  EXPECT_EQ(desktop_.open_filters[0],
            QStringLiteral("Image Files|*.jpg;*.gif;*.bmp;*.png;*.tif;*.webp;*.heic"
                           "|All Supported Images|*.jpg;*.jpeg;*.jpe;*.jfif;*.gif;*.bmp;*.tga;*.fts;*.fits;*.fit"
                           ";*.png;*.tif;*.tiff;*.webp;*.heic;*.heif;*.avif"
                           "|JPEG Images|*.jpg;*.jpeg;*.jpe;*.jfif"
                           "|GIF Images|*.gif"
                           "|BMP Images|*.bmp"
                           "|Targa Images|*.tga"
                           "|FITS Images|*.fts;*.fits;*.fit"
                           "|PNG Images|*.png"
                           "|TIFF Images|*.tif;*.tiff"
                           "|WebP Images|*.webp"
                           "|HEIF Images|*.heic;*.heif;*.avif"
                           "|All Files|*"));
  EXPECT_EQ(Text("LabelOriginal"), QStringLiteral("Original: (400x300 ar=1.33:1)"));
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (1024x768 ar=1.33:1)"));
  EXPECT_NE(form_->ResizedImage.pixels, nullptr);
}

TEST_F(Window, OpenDialogOffersEveryReadableKind) {
  Click("ButtonOpen");
  ASSERT_EQ(desktop_.open_filters.size(), 1);
  // DialogNameFilters turns the pipe pairs into the dialog's "Description (*.a *.b)" entries, one
  // per pair.
  const QStringList filters = DialogNameFilters(desktop_.open_filters[0]);
  ASSERT_GE(filters.size(), 3);
  EXPECT_EQ(filters.first(), QStringLiteral("Image Files (*.jpg *.gif *.bmp *.png *.tif *.webp *.heic)"));
  EXPECT_EQ(filters.last(), QStringLiteral("All Files (*)"));
  EXPECT_EQ(filters[1],
            QStringLiteral("All Supported Images (*.jpg *.jpeg *.jpe *.jfif *.gif *.bmp *.tga *.fts *.fits *.fit"
                           " *.png *.tif *.tiff *.webp *.heic *.heif *.avif)"));
  // QStringList::filter matches substrings, so "*.fit" also counts entries holding "*.fits". Each
  // pattern must appear at least twice: in the combined list and in its own kind's entry.
  for (const char* pattern : {"*.jpg", "*.gif", "*.bmp", "*.tga", "*.fts", "*.fits", "*.fit", "*.png",
                              "*.tif", "*.webp", "*.heic", "*.avif"}) {
    EXPECT_GE(filters.filter(QString::fromLatin1(pattern)).size(), 2) << pattern;
  }
}

TEST_F(Window, CancelledOpenChangesNothing) {
  // nullopt makes the scripted dialog report Cancel; it still counts as one dialog shown.
  desktop_.open_answers.push_back(std::nullopt);
  Click("ButtonOpen");
  EXPECT_EQ(desktop_.open_filters.size(), 1);
  EXPECT_EQ(Text("LabelOriginal"), QStringLiteral("Original:"));
  // No preview is attached when nothing was opened.
  EXPECT_EQ(form_->OpenedPreview.paint_box, nullptr);
}

TEST_F(Window, EscClicksOpen) {
  // Escape sent to a field still reaches the window's Open action. With no answer queued, the
  // dialog cancels after being recorded.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(Find<QLineEdit>("EditResX"), &escape);
  EXPECT_EQ(desktop_.open_filters.size(), 1);
}

TEST_F(Window, FileOnTheCommandLineOpensAtStartAndNamesTheWindow) {
  const std::string path = scratch_.Write("photo.bmp", BmpPicture(400, 300));
  // A command line of only the program name opens nothing, returns 0 and leaves the bare title.
  EXPECT_EQ(form_->OpenCommandLineFile({"flexscale"}), 0);
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Flexscale Image Resizing Tool"));
  // A single path opens straight away, without any open dialog, as the empty open_filters below
  // shows.
  EXPECT_EQ(form_->OpenCommandLineFile({"flexscale", QString::fromStdString(path)}), 0);
  EXPECT_EQ(Text("LabelOriginal"), QStringLiteral("Original: (400x300 ar=1.33:1)"));
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Flexscale Image Resizing Tool - photo.bmp"));
  EXPECT_TRUE(desktop_.open_filters.isEmpty());
  // A picture that does not open takes its name out of the title.
  Open(scratch_.File("missing.jpg"));
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Flexscale Image Resizing Tool"));
}

TEST_F(Window, CommandLineWithAnUnknownOptionOrTwoFilesOpensNothing) {
  const QString path = QString::fromStdString(scratch_.Write("photo.bmp", BmpPicture(40, 30)));
  // Both an unknown option and a second file name make it return 2 without opening either file.
  EXPECT_EQ(form_->OpenCommandLineFile({"flexscale", "--frobnicate", path}), 2);
  EXPECT_EQ(form_->OpenCommandLineFile({"flexscale", path, path}), 2);
  EXPECT_EQ(Text("LabelOriginal"), QStringLiteral("Original:"));
}

// answered inspects the desktop and the window after the key, to tell which action ran.
struct ShortcutCase {
  const char* name;
  QKeyCombination key;
  std::function<bool(const RecordingDesktop&, const QWidget&)> answered;
};

class WindowShortcuts : public Window, public testing::WithParamInterface<ShortcutCase> {};

// Sent to a field, as a person types with the cursor in it.
TEST_P(WindowShortcuts, KeyDoesWhatItsButtonDoes) {
  // The picture is opened directly, so no open dialog is recorded before the key. That lets the
  // Ctrl+O and Ctrl+S checks count only what the key did. The window is shown so that Ctrl+Q can
  // be seen hiding it.
  form_->OpenImageFile(QString::fromStdString(scratch_.Write("photo.bmp", BmpPicture(40, 30))));
  form_->show();
  // Help finds no page: a message, not a browser.
  FromScratchWithProgramIn(scratch_.path(), [&] {
    QKeyEvent press(QEvent::KeyPress, GetParam().key.key(), GetParam().key.keyboardModifiers());
    QApplication::sendEvent(Find<QLineEdit>("EditResX"), &press);
  });
  EXPECT_TRUE(GetParam().answered(desktop_, *form_));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WindowShortcuts,
    testing::Values(
        ShortcutCase{"CtrlO", QKeyCombination(Qt::ControlModifier, Qt::Key_O),
                     [](const RecordingDesktop& desktop, const QWidget&) {
                       return desktop.open_filters.size() == 1 && desktop.save_dialogs.empty();
                     }},
        ShortcutCase{"CtrlS", QKeyCombination(Qt::ControlModifier, Qt::Key_S),
                     [](const RecordingDesktop& desktop, const QWidget&) {
                       // No save answer is queued, so the save dialog runs once and cancels.
                       return desktop.save_dialogs.size() == 1 && desktop.open_filters.isEmpty();
                     }},
        ShortcutCase{"F1", QKeyCombination(Qt::Key_F1),
                     [](const RecordingDesktop& desktop, const QWidget&) {
                       return desktop.messages.size() == 1 &&
                              desktop.messages[0].text.startsWith(QStringLiteral("Unable to find"));
                     }},
        ShortcutCase{"CtrlQ", QKeyCombination(Qt::ControlModifier, Qt::Key_Q),
                     [](const RecordingDesktop& desktop, const QWidget& window) {
                       // Closing hides the window without opening anything.
                       return !window.isVisible() && desktop.open_filters.isEmpty();
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// What a factor field shows after Enter is the factor in force, and the arrows go on from it.
TEST_F(Window, FactorFieldShowsTheValueInForceAfterEnter) {
  QLineEdit* horiz = Find<QLineEdit>("EditWarpHoriz");
  const auto enter = [horiz](const char* text) {
    horiz->setText(QString::fromLatin1(text));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(horiz, &press);
    return horiz->text();
  };
  // The field is clamped to the up-down's range of 50 to 150: 200 shows as 150 and 20 as 50. A
  // value that is not a whole number, 12.5, leaves the last factor, 120, in place.
  EXPECT_EQ(enter("200"), QStringLiteral("150"));
  EXPECT_EQ(enter("120"), QStringLiteral("120"));
  EXPECT_EQ(enter("12.5"), QStringLiteral("120"));  // not a whole number: the factor stays
  EXPECT_EQ(enter("20"), QStringLiteral("50"));
  // The up arrow starts from the factor in force, 50, not from the typed 20, and gives 51.
  Find<TUpDown>("UpDownWarpHoriz")->ClickUp();
  EXPECT_EQ(horiz->text(), QStringLiteral("51"));
}

struct KeepCentreCase {
  int width, height;
  const char* target_width;
  const char* target_height;
  const char* horiz;
  const char* vert;
};

class WindowKeepCentre : public Window, public testing::WithParamInterface<KeepCentreCase> {};

// The factors are first set to 140 and 60, so the button must overwrite both of them.
TEST_P(WindowKeepCentre, SetsBothFactorsAndApplies) {
  const KeepCentreCase& sizes = GetParam();
  Open(scratch_.Write("photo.bmp", BmpPicture(sizes.width, sizes.height)));
  Type("EditResX", sizes.target_width);
  Type("EditResY", sizes.target_height);
  Type("EditWarpHoriz", "140");
  Type("EditWarpVert", "60");
  Click("ButtonKeepCentre");
  EXPECT_EQ(Find<QLineEdit>("EditWarpHoriz")->text(), QString::fromLatin1(sizes.horiz));
  EXPECT_EQ(Find<QLineEdit>("EditWarpVert")->text(), QString::fromLatin1(sizes.vert));

  ImageRecord expected{};
  // Warping the opened picture directly with the button's factors, at nearest sampling, must give
  // the window's result byte for byte over stride*height bytes.
  const int width = std::atoi(sizes.target_width);
  const int height = std::atoi(sizes.target_height);
  ASSERT_EQ(WarpImage(form_->OpenedImage, expected, width, height, std::atoi(sizes.horiz) / 100.0,
                      std::atoi(sizes.vert) / 100.0, WARP_NEAREST),
            1);
  ASSERT_NE(form_->ResizedImage.pixels, nullptr);
  EXPECT_EQ(0, std::memcmp(expected.pixels, form_->ResizedImage.pixels,
                           size_t(expected.stride) * size_t(height)));
  FreePixels(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowKeepCentre,
    testing::Values(KeepCentreCase{160, 90, "120", "90", "75", "100"},      // a panorama narrowed
                    KeepCentreCase{144, 108, "192", "108", "133", "100"},   // 4:3 widened to 16:9
                    KeepCentreCase{600, 400, "192", "108", "100", "84"}));  // the height bends

TEST_F(Window, KeepCentreWithoutAPictureChangesNothing) {
  Click("ButtonKeepCentre");
  EXPECT_EQ(Find<QLineEdit>("EditWarpHoriz")->text(), QStringLiteral("100"));
  // In free space of the group: it covers no other control.
  QWidget* button = Find<QWidget>("ButtonKeepCentre");
  EXPECT_EQ(button->parentWidget(), Find<QWidget>("GroupBox1"));
  // Only the group's direct children are checked, since those share the button's coordinate space.
  for (QWidget* other : button->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == button) continue;
    EXPECT_FALSE(button->geometry().intersects(other->geometry())) << other->objectName().toStdString();
  }
}

TEST_F(Window, MissingFileShowsNoSizeAndDropsTheResult) {
  Open(scratch_.Write("photo.bmp", BmpPicture(400, 300)));
  // The missing file replaces the good picture: its size line shows 0x0 with ar 0.00 rather than a
  // division by zero, and the resized result is dropped.
  Open(scratch_.File("missing.jpg"));
  EXPECT_EQ(Text("LabelOriginal"), QStringLiteral("Original: (0x0 ar=0.00:1)"));
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized:"));
  // With no opened picture, Apply has nothing to warp and the label stays bare.
  Click("ButtonApply");  // nothing to warp
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized:"));
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.messages[0].text.endsWith(QStringLiteral("(status 119)"))) << desktop_.messages[0].text.toStdString();
}

struct FieldCase {
  const char* edit;
  const char* text;
  const char* size_line;
  bool has_pixels;
};

class WindowFields : public Window, public testing::WithParamInterface<FieldCase> {};

TEST_P(WindowFields, TypingRecomputesWithAutoApply) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  Type(GetParam().edit, GetParam().text);
  EXPECT_EQ(Text("LabelNew"), QString::fromLatin1(GetParam().size_line));
  EXPECT_EQ(form_->ResizedImage.pixels != nullptr, GetParam().has_pixels);
}

// ar is width over height with two decimals, e.g. 640/768 = 0.83. Letters in the width keep the
// old 1024 and give no picture. Letters in the height show 1, and the warp still yields a picture
// at 1024x1.
INSTANTIATE_TEST_SUITE_P(
    Edits, WindowFields,
    testing::Values(
        FieldCase{"EditResX", "640", "Resized: (640x768 ar=0.83:1)", true},
        // The warp refuses a width that is not a number: the old size stays, without a picture.
        FieldCase{"EditResX", "abc", "Resized: (1024x768 ar=1.33:1)", false},
        FieldCase{"EditResY", "abc", "Resized: (1024x1 ar=1024.00:1)", true},
        FieldCase{"EditResY", "0", "Resized: (1024x0 ar=0.00:1)", false},
        FieldCase{"EditWarpHoriz", "120", "Resized: (1024x768 ar=1.33:1)", true}));

TEST_F(Window, LettersInTheWidthLeaveTheResizedBoxEmpty) {
  Open(scratch_.Write("red.bmp", BmpPicture(100, 80, 0xFF0000)));
  Type("EditResX", "abc");
  const QImage box = Grab("PaintBoxNew");
  // 152 and 116 are the centre of the 305x233 box. Matching the corner shows the box is all
  // background.
  EXPECT_EQ(box.pixel(152, 116), box.pixel(0, 0));  // no picture anywhere
  EXPECT_NE(box.pixel(152, 116), qRgb(255, 0, 0));
}

// Unticking stops typing from recomputing. Ticking back on by itself does not pick up the pending
// values. Apply recomputes even with auto-apply off: 320/200 = 1.60.
TEST_F(Window, WithoutAutoApplyOnlyApplyRecomputes) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  Find<QCheckBox>("CheckBoxAutoApply")->setChecked(false);
  Type("EditResX", "320");
  Type("EditResY", "200");
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (1024x768 ar=1.33:1)"));
  Find<QCheckBox>("CheckBoxAutoApply")->setChecked(true);  // ticking alone recomputes nothing
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (1024x768 ar=1.33:1)"));
  Find<QCheckBox>("CheckBoxAutoApply")->setChecked(false);
  Click("ButtonApply");
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (320x200 ar=1.60:1)"));
}

// The factor the warp gets is the up-down position the edit has just set: compare the window's
// result with the warp called directly.
TEST_F(Window, WarpFieldsReachTheWarpAsFactors) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  Type("EditResX", "50");
  Type("EditResY", "40");
  Type("EditWarpHoriz", "150");
  // One click on the vertical up-down's Down button moves it from 100 to 99, so the warp gets
  // 0.99.
  Find<TUpDown>("UpDownWarpVert")->findChild<QToolButton*>(QStringLiteral("Down"))->click();
  EXPECT_EQ(Find<QLineEdit>("EditWarpVert")->text(), QStringLiteral("99"));

  ImageRecord expected{};
  ASSERT_EQ(WarpImage(form_->OpenedImage, expected, 50, 40, 1.5, 0.99, WARP_NEAREST), 1);
  ASSERT_NE(form_->ResizedImage.pixels, nullptr);
  EXPECT_EQ(0, std::memcmp(expected.pixels, form_->ResizedImage.pixels, size_t(expected.stride) * 40));
  FreePixels(expected);
}

TEST_F(Window, PaintBoxesShowThePicturesCentred) {
  Open(scratch_.Write("red.bmp", BmpPicture(100, 80, 0xFF0000)));
  // The button face colour is what each box shows wherever no picture covers it.
  const QRgb face = ButtonFaceColour(form_.get()).rgb();
  const QRgb red = qRgb(255, 0, 0);
  const auto shows = [&](const QImage& image, QRect picture) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb expected = picture.contains(x, y) ? red : face;
        if (image.pixel(x, y) != expected) {
          ADD_FAILURE() << "pixel " << x << "," << y;
          return;
        }
      }
    }
  };
  // The 100x80 picture is centred in the 305x233 box at (103,77). Those offsets are (305-100)/2 =
  // 102.5 and (233-80)/2 = 76.5, both rounded up.
  shows(Grab("PaintBoxOrig"), QRect(QPoint(103, 77), QPoint(202, 156)));
  // The expected area spans all 305 columns and 229 rows starting at row 2. 229 is 768*305/1024 =
  // 228.75 rounded, and (233-229)/2 = 2.
  shows(Grab("PaintBoxNew"), QRect(QPoint(0, 2), QPoint(304, 230)));  // 1024x768, clipped right
}

// Each change of a field repaints the new result, never a picture kept from before.
TEST_F(Window, RepaintShowsTheResultOfTheLatestChange) {
  BmpSpec spec;
  spec.width = 100;
  spec.height = 80;
  // The first 25 of 100 columns are red, the rest blue.
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) spec.pixels.push_back(x < 25 ? 0xFF0000u : 0x0000FFu);
  }
  Open(scratch_.Write("quarter.bmp", MakeBmp(spec)));
  // 100x80 at the default factors of 100 resizes the picture to its own size, so 25 red pixels
  // show across the box's centre row.
  Type("EditResX", "100");
  Type("EditResY", "80");
  const auto red_in_row = [this] {
    const QImage box = Grab("PaintBoxNew");
    int red = 0;
    for (int x = 0; x < box.width(); ++x) red += box.pixel(x, 116) == qRgb(255, 0, 0);
    return red;
  };
  EXPECT_EQ(red_in_row(), 25);
  Type("EditWarpHoriz", "150");  // edges stretched: the red quarter widens
  EXPECT_GT(red_in_row(), 25);
  Type("EditWarpHoriz", "50");  // edges squeezed: it narrows
  EXPECT_LT(red_in_row(), 25);
}

TEST_F(Window, SaveAsWritesWhatTheCommandLineToolWrites) {
  const std::string source = scratch_.Write("photo.bmp", BmpPicture(64, 48));
  Open(source);
  Find<QCheckBox>("CheckBoxAutoApply")->setChecked(false);  // Save As warps whatever the setting
  Type("EditResX", "100");
  Type("EditResY", "70");
  Type("EditWarpHoriz", "120");
  Type("EditWarpVert", "80");
  const std::string saved = Save("window.bmp");
  ASSERT_EQ(desktop_.save_dialogs.size(), 1u);
  EXPECT_EQ(desktop_.save_dialogs[0].initial_name, QStringLiteral("photo-100x70.bmp"));
  // BMP first, so the default stays; the dialog shows each description once, not
  // "BMP Image (*.bmp) (*.bmp)".
  EXPECT_EQ(DialogNameFilters(desktop_.save_dialogs[0].filter),
            (QStringList{"BMP Image (*.bmp)", "PNG Image (*.png)", "JPEG Image (*.jpg *.jpeg)",
                         "TIFF Image (*.tif *.tiff)", "WebP Image (*.webp)"}));
  EXPECT_EQ(desktop_.save_dialogs[0].default_extension, QStringLiteral("bmp"));
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (100x70 ar=1.43:1)"));

  const std::string reference = scratch_.File("cli.bmp");
  const ChildResult cli =
      RunChild(FLEXSCALE_CLI_PATH, {"convert", source, reference, "--size", "100x70", "--warp", "120,80"});
  ASSERT_EQ(cli.exit_code, 0) << cli.err;
  const std::vector<uint8_t> window_bytes = ReadWholeFile(saved);
  // A 54-byte header plus 70 rows of 100*3 = 300 bytes; 300 is already a multiple of 4, so the
  // rows need no padding.
  EXPECT_EQ(window_bytes.size(), 54u + 300u * 70u);
  EXPECT_EQ(window_bytes, ReadWholeFile(reference));
}

TEST_F(Window, SuggestedNameIsThePictureWithItsNewSizeInTheLastSaveFolder) {
  // Before any picture is opened the suggestion is a fixed name.
  EXPECT_EQ(form_->SuggestedSaveName(), QStringLiteral("resized.bmp"));
  Open(scratch_.Write("holiday.photo.bmp", BmpPicture(64, 48)));
  Type("EditResX", "1920");
  Type("EditResY", "1080");
  // Only the last extension is replaced: "holiday.photo.bmp" keeps its inner dot.
  EXPECT_EQ(form_->SuggestedSaveName(), QStringLiteral("holiday.photo-1920x1080.bmp"));
  ScratchDir folder;
  desktop_.save_answers.push_back(QString::fromStdString(folder.File("first.bmp")));
  Type("EditResX", "32");
  Type("EditResY", "24");
  Click("ButtonSaveAs");
  ASSERT_TRUE(desktop_.messages.empty());
  // After a save, the suggestion moves into that save's folder and takes the current size, 32x24.
  EXPECT_EQ(form_->SuggestedSaveName(),
            QString::fromStdString(folder.File("holiday.photo-32x24.bmp")));
}

// Two windows one after the other, as two runs of the program, with a config folder of their own.
TEST_F(Window, SettingsSurviveARestart) {
  ScratchDir config;
  // Points user-scope settings at a scratch folder, so neither window reads or writes the real
  // user configuration.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.path()));
  ScratchDir pictures;
  ScratchDir saves;
  {
    TFormFlexscale first;
    first.LoadSettings();
    EXPECT_EQ(first.findChild<QLineEdit*>(QStringLiteral("EditResX"))->text(), QStringLiteral("1024"));
    desktop_.open_answers.push_back(QString::fromStdString(pictures.Write("photo.bmp", BmpPicture(64, 48))));
    first.ButtonOpen->click();
    first.EditResX->setText(QStringLiteral("320"));
    first.EditResY->setText(QStringLiteral("200"));
    first.EditWarpHoriz->setText(QStringLiteral("130"));
    // 200 is clamped, so the stored vertical factor is 150.
    first.EditWarpVert->setText(QStringLiteral("200"));  // in force: 150
    desktop_.save_answers.push_back(QString::fromStdString(saves.File("out.bmp")));
    first.ButtonSaveAs->click();
    first.CheckBoxAutoApply->setChecked(false);
    first.SaveSettings();
  }
  TFormFlexscale second;
  second.LoadSettings();
  EXPECT_EQ(second.EditResX->text(), QStringLiteral("320"));
  EXPECT_EQ(second.EditResY->text(), QStringLiteral("200"));
  EXPECT_EQ(second.EditWarpHoriz->text(), QStringLiteral("130"));
  EXPECT_EQ(second.EditWarpVert->text(), QStringLiteral("150"));
  EXPECT_EQ(second.UpDownWarpVert->Position(), 150);
  EXPECT_FALSE(second.CheckBoxAutoApply->isChecked());
  EXPECT_EQ(second.LastSaveFolder, QString::fromStdString(saves.path()));
  desktop_.open_answers.push_back(std::nullopt);
  second.ButtonOpen->click();
  // desktop_ spans both windows: the first entry is the first window's dialog, and the second
  // shows the new window starting in the folder of the picture opened last time.
  ASSERT_EQ(desktop_.open_directories.size(), 2);
  EXPECT_EQ(desktop_.open_directories[1], QString::fromStdString(pictures.path()));
  EXPECT_TRUE(std::filesystem::exists(config.File("flexscale/flexscale.conf")));
}

// Save As writes the format of the name's extension, byte for byte what the command-line tool
// writes for the same fields.
TEST_F(Window, SaveAsWritesPngAndJpegLikeTheCommandLineTool) {
  const std::string source = scratch_.Write("photo.bmp", BmpPicture(64, 48));
  Open(source);
  Type("EditResX", "100");
  Type("EditResY", "70");
  Type("EditWarpHoriz", "120");
  // The vertical factor is left at its default, so the tool is given "120,100".
  for (const char* name : {"window.png", "window.jpg"}) {
    SCOPED_TRACE(name);
    const std::string saved = Save(name);
    EXPECT_TRUE(desktop_.messages.empty());
    const std::string reference = scratch_.File(std::string("cli-") + name);
    const ChildResult cli =
        RunChild(FLEXSCALE_CLI_PATH, {"convert", source, reference, "--size", "100x70", "--warp", "120,100"});
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    const std::vector<uint8_t> window_bytes = ReadWholeFile(saved);
    ASSERT_GT(window_bytes.size(), 4u);
    EXPECT_EQ(window_bytes, ReadWholeFile(reference));
  }
  // Byte 1 of a PNG signature is 'P', and a JPEG starts with 0xFF, so each file holds the format
  // its extension names.
  EXPECT_EQ(ReadWholeFile(scratch_.File("window.png"))[1], 'P');
  EXPECT_EQ(ReadWholeFile(scratch_.File("window.jpg"))[0], 0xFF);
}

TEST_F(Window, SaveAsWithANameNoWriterKnowsSaysSoAndWritesNothing) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  // No writer handles .gif, so one message is shown and no file is created.
  const std::string path = Save("resized.gif");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Window, FailedSaveSaysSoOnceWithTheReason) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  // The missing folder makes the write fail, and the system's reason ends the single message.
  const std::string path = Save("no such folder/resized.bmp");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].text,
            QStringLiteral("Error While Saving: cannot write %1: No such file or directory")
                .arg(QString::fromStdString(path)));
  EXPECT_EQ(desktop_.messages[0].caption, QStringLiteral("Error"));
}

TEST_F(Window, SavingOverAFileAsksFirst) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  const std::string path = scratch_.Write("out.bmp", Bytes{'o', 'l', 'd'});
  // Answering No leaves the existing three bytes untouched.
  desktop_.question_answers.push_back(false);
  Save("out.bmp");
  ASSERT_EQ(desktop_.questions.size(), 1u);
  EXPECT_EQ(desktop_.questions[0].text, QStringLiteral("out.bmp already exists. Replace it?"));
  EXPECT_EQ(ReadWholeFile(path), (Bytes{'o', 'l', 'd'}));
  desktop_.question_answers.push_back(true);
  Save("out.bmp");
  EXPECT_EQ(desktop_.questions.size(), 2u);
  // With Yes the file is replaced: a 54-byte header plus 768 rows of 1024*3 = 3072 bytes, from the
  // default 1024x768 target.
  EXPECT_EQ(ReadWholeFile(path).size(), 54u + 3072u * 768u);
  Save("new.bmp");  // nothing there: no question
  EXPECT_EQ(desktop_.questions.size(), 2u);
  EXPECT_TRUE(desktop_.messages.empty());
}

// Without a result there is nothing to save: no dialog before any open, no file after a size that
// gives no picture.
TEST_F(Window, SaveWithoutAResultSaysSoAndWritesNothing) {
  // Before any open there is no result, so no save dialog appears and the queued answer stays
  // unused.
  desktop_.save_answers.push_back(QString::fromStdString(scratch_.File("empty.bmp")));
  Click("ButtonSaveAs");
  EXPECT_TRUE(desktop_.save_dialogs.empty());
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  Type("EditResX", "abc");
  const std::string path = Save("resized.bmp");
  ASSERT_EQ(desktop_.messages.size(), 2u);
  for (const auto& message : desktop_.messages) EXPECT_EQ(message.text, QStringLiteral("Nothing to save"));
  // The first queued answer is still at the front of the queue, so both paths are checked,
  // whichever one a dialog might have taken.
  EXPECT_FALSE(std::filesystem::exists(scratch_.File("empty.bmp")));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A failed open leaves nothing of the picture before it: no result, blank previews, and a message
// that names the file and says why.
TEST_F(Window, FailedOpenClearsTheResultAndSaysWhy) {
  // Blank previews are grabbed before anything is opened, for comparison after the failed open.
  const QImage blank_original = Grab("PaintBoxOrig"), blank_resized = Grab("PaintBoxNew");
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  ASSERT_GT(form_->ResizedImage.width, 0);
  std::vector<uint8_t> huge = BmpPicture(1, 1);
  // The BMP header holds its width at offset 18 and its height at 22, little-endian, so FF FF 00
  // 00 gives 65535 in each.
  for (int i = 0; i < 4; ++i) huge[18 + i] = huge[22 + i] = i < 2 ? 0xFF : 0;  // 65535 x 65535
  const std::string damaged = scratch_.Write("huge.bmp", huge);
  Open(damaged);
  EXPECT_EQ(form_->OpenedImage.width, 0);
  EXPECT_EQ(form_->ResizedImage.width, 0);
  EXPECT_EQ(form_->ResizedImage.pixels, nullptr);
  EXPECT_EQ(Grab("PaintBoxOrig"), blank_original);
  EXPECT_EQ(Grab("PaintBoxNew"), blank_resized);
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized:"));
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].text,
            QStringLiteral("Cannot open %1:\npicture too large to load (status 251)")
                .arg(QString::fromStdString(damaged)));
  // A save after the failed open must find no stale result from the earlier picture.
  Save("stale.bmp");
  EXPECT_EQ(desktop_.messages.back().text, QStringLiteral("Nothing to save"));
  EXPECT_FALSE(std::filesystem::exists(scratch_.File("stale.bmp")));
}

// A pipe without a writer is refused at once instead of blocking the window for good.
TEST_F(Window, PipeIsRefusedWithoutWaiting) {
  const std::string pipe = scratch_.File("pipe.jpg");
  // A named pipe with no writer would normally block a plain open for reading until a writer
  // appears.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Open(pipe);
  EXPECT_EQ(form_->OpenedImage.width, 0);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.messages[0].text.startsWith(QStringLiteral("Cannot open %1:").arg(QString::fromStdString(pipe))));
  EXPECT_TRUE(desktop_.messages[0].text.endsWith(QStringLiteral("(status 119)")));
}

// 100000 x 100000 would need 28 GiB: refused before any allocation, and said in the result's label.
TEST_F(Window, TargetOverTheMemoryLimitIsRefusedInTheLabel) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  // The limit is checked before any pixels are allocated, and the refusal is shown in the result's
  // label rather than as a message.
  Type("EditResX", "100000");
  Type("EditResY", "100000");
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: 100000x100000 is over the picture memory limit"));
  EXPECT_EQ(form_->ResizedImage.pixels, nullptr);
  // With a sensible height the same huge width is accepted again: 100000/10 gives ar 10000.00.
  Type("EditResY", "10");
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (100000x10 ar=10000.00:1)"));
}

TEST_F(Window, CancelledSaveDoesNothing) {
  Open(scratch_.Write("photo.bmp", BmpPicture(64, 48)));
  desktop_.save_answers.push_back(std::nullopt);
  // An unchanged pixel pointer shows that the cancelled save did not warp again.
  const void* before = form_->ResizedImage.pixels;
  Click("ButtonSaveAs");
  EXPECT_EQ(form_->ResizedImage.pixels, before);  // not warped again
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(Window, HelpWithoutDocumentationShowsOneMessage) {
  std::string start = scratch_.path();
  // StartDirectory points into start, a local string, so it is reset before the test ends rather
  // than left pointing at freed memory for later tests.
  StartDirectory = start.data();
  FromScratchWithProgramIn(scratch_.path(), [this] { Click("BitBtn1"); });
  StartDirectory = nullptr;
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].text, QStringLiteral("Unable to find documentation"));
  EXPECT_TRUE(desktop_.shell_requests.isEmpty());
}

TEST_F(Window, HelpOpensTheDocumentationBesideTheProgram) {
  ScratchDir program;
  // A help page beside the program folder is handed to the shell by its full path.
  WriteFile(program.File("flexscale.html"), Bytes{'<', 'p', '>'});
  FromScratchWithProgramIn(program.path(), [this] { Click("BitBtn1"); });
  EXPECT_EQ(desktop_.shell_requests,
            QStringList{QString::fromStdString(program.File("flexscale.html"))});
}

TEST_F(Window, HelpThatTheDesktopCannotOpenGivesThePagesPath) {
  ScratchDir program;
  WriteFile(program.File("flexscale.html"), Bytes{'<', 'p', '>'});
  // With the shell failing, the message ends with the page's path on its own line.
  desktop_.shell_opens = false;
  FromScratchWithProgramIn(program.path(), [this] { Click("BitBtn1"); });
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_TRUE(desktop_.messages[0].text.endsWith(
      QStringLiteral("\n") + QString::fromStdString(program.File("flexscale.html"))))
      << desktop_.messages[0].text.toStdString();
}

TEST_F(Window, LinkOpensTheHomePage) {
  QWidget* link = Find<QWidget>("HtmlLabel1");
  // (20,10) lies inside the 409x21 link label. A press and release there is a click, which hands
  // the home page address to the shell.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), link->mapToGlobal(QPointF(20, 10)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10),
                      link->mapToGlobal(QPointF(20, 10)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(link, &press);
  QApplication::sendEvent(link, &release);
  EXPECT_EQ(desktop_.shell_requests, QStringList{QString::fromLatin1(kHomePageAddress)});
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Window, DroppedFileOpensAsOpenDoes) {
  const std::string path = scratch_.Write("dropped.bmp", BmpPicture(30, 20));
  QMimeData local;
  // A local file is accepted and a remote address refused, already at drag enter.
  local.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/picture.jpg"))});
  // Delivered to the window's own event handling: outside a real drag the application does not route
  // drop events.
  QObject* window = form_.get();
  QDragEnterEvent enter_remote(QPoint(100, 100), Qt::CopyAction, &remote, Qt::LeftButton,
                               Qt::NoModifier);
  // Calling event() directly reaches the window's own drag and drop handling without a real drag.
  window->event(&enter_remote);
  EXPECT_FALSE(enter_remote.isAccepted());
  QDragEnterEvent enter_local(QPoint(100, 100), Qt::CopyAction, &local, Qt::LeftButton,
                              Qt::NoModifier);
  window->event(&enter_local);
  EXPECT_TRUE(enter_local.isAccepted());

  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
  window->event(&drop);
  EXPECT_EQ(Text("LabelOriginal"), QStringLiteral("Original: (30x20 ar=1.50:1)"));
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (1024x768 ar=1.33:1)"));
  // The dropped file opens without an open dialog, like a file given on the command line.
  EXPECT_TRUE(desktop_.open_filters.isEmpty());
  // The fields take no drops, so a drop on one reaches the window rather than typing the name in.
  for (const char* field : {"EditResX", "EditResY", "EditWarpHoriz", "EditWarpVert"})
    EXPECT_FALSE(Find<QWidget>(field)->acceptDrops()) << field;
}

// Every kind of file the loader reads opens through the Open button.
struct FormatCase {
  const char* name;
  std::function<Bytes()> make;
};

class WindowOpensEveryFormat : public Window, public testing::WithParamInterface<FormatCase> {};

TEST_P(WindowOpensEveryFormat, ShowsItsSizeAndResizes) {
  // Each format builds a 40x30 picture, so every case expects the same size lines.
  Open(scratch_.Write(GetParam().name, GetParam().make()));
  EXPECT_EQ(Text("LabelOriginal"), QStringLiteral("Original: (40x30 ar=1.33:1)"));
  EXPECT_EQ(Text("LabelNew"), QStringLiteral("Resized: (1024x768 ar=1.33:1)"));
  EXPECT_NE(form_->ResizedImage.pixels, nullptr);
}

Bytes Indices(int count) {
  Bytes indices(size_t(count), 0);
  // Cycles 0 to 3 over the four-entry colour table; 1200 is 40*30.
  for (int i = 0; i < count; ++i) indices[size_t(i)] = uint8_t(i % 4);
  return indices;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WindowOpensEveryFormat,
    testing::Values(
        FormatCase{"photo.jpg",
                   [] {
                     JpegSpec jpeg;
                     jpeg.width = 40;
                     jpeg.height = 30;
                     return MakeJpeg(jpeg);
                   }},
        FormatCase{"photo.bmp", [] { return BmpPicture(40, 30); }},
        FormatCase{"photo.gif",
                   [] {
                     GifSpec gif;
                     gif.width = 40;
                     gif.height = 30;
                     gif.indices = Indices(1200);
                     gif.global_table = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                     return MakeGif(gif);
                   }},
        FormatCase{"photo.tga",
                   [] {
                     TargaSpec targa;
                     targa.width = 40;
                     targa.height = 30;
                     // 3600 bytes are 40*30 pixels of three bytes each, all set to 90.
                     targa.pixels = Bytes(3600, 90);
                     return MakeTarga(targa);
                   }},
        FormatCase{"photo.fts", [] { return MakeFits(8, 40, 30, Indices(1200)); }}),
    [](const auto& info) {
      // Names each case by the text after the first dot, giving jpg, bmp, gif, tga and fts.
      std::string name = info.param.name;
      return name.substr(name.find('.') + 1);
    });

}  // namespace
