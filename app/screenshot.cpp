// flexscale-screenshot: renders the whole window to a PNG file, with the test chart opened and warped
// as a person would do it (Open, then the factor fields), so the window can be looked at without a
// display.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "app/Fflexscale.h"
#include "tools/TestChart.h"
#include "image/BmpWriter.h"
#include "image/PixelOwner.h"

int main(int argc, char** argv) {
  const char* usage = "usage: flexscale-screenshot OUT.png\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  // An option is never taken for the name of the file to write.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(usage, stderr);
    return 2;
  }
  QApplication application(argc, argv);
  QTemporaryDir folder;
  const QByteArray chart_path = QDir(folder.path()).filePath(QStringLiteral("chart.bmp")).toLocal8Bit();
  {
    ImageRecord chart{};
    PixelOwner owner(chart);
    if (!folder.isValid() || !MakeTestChart(chart, 800, 600) ||
        !WriteBmpFile(chart_path.constData(), chart)) {
      std::fprintf(stderr, "flexscale-screenshot: cannot write the sample picture\n");
      return 1;
    }
  }

  TFormFlexscale form;
  form.OpenImageFile(QString::fromLocal8Bit(chart_path));
  form.EditResX->setText(QStringLiteral("640"));
  form.EditResY->setText(QStringLiteral("480"));
  form.EditWarpHoriz->setText(QStringLiteral("150"));
  form.EditWarpVert->setText(QStringLiteral("70"));
  form.show();
  application.processEvents();
  if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "flexscale-screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote %s\n", argv[1]);
  return 0;
}
