#include "app/Desktop.h"

#include <gtest/gtest.h>

#include "app/Fflexscale.h"
#include "tests/app/AppTestSupport.h"

namespace {

// The save dialog's answer: a name that fits any filter stays; any other takes the chosen filter's
// extension, so the chosen filter decides the format.
TEST(SaveDialogName, ChosenFilterDecidesWhenTheNameDoesNot) {
  const QString filter = QString::fromLatin1(TFormFlexscale::kSaveFilter);
  struct NameCase {
    const char* typed;
    int chosen;
    const char* given;
  } table[] = {
      {"/p/photo.png", 0, "/p/photo.png"},       // a typed extension wins over the filter
      {"/p/photo.JPEG", 4, "/p/photo.JPEG"},
      {"/p/photo", 1, "/p/photo.png"},
      {"/p/photo", 2, "/p/photo.jpg"},
      {"/p/photo.gif", 3, "/p/photo.gif.tif"},
      {"/p.png/photo", 4, "/p.png/photo.webp"},  // a folder's dot is no extension
      {"/p/photo", -1, "/p/photo"},              // no filter known: left as typed
  };
  for (const NameCase& c : table)
    EXPECT_EQ(NameForSaveFilter(QString::fromLatin1(c.typed), filter, c.chosen), QString::fromLatin1(c.given))
        << c.typed << " " << c.chosen;
}

TEST(SaveDialogName, AllFilesPatternTakesAnyName) {
  EXPECT_EQ(NameForSaveFilter(QStringLiteral("x.gif"), QStringLiteral("PNG|*.png|All Files|*"), 0),
            QStringLiteral("x.gif"));
}

}  // namespace
