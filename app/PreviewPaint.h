// PreviewPaint: paints a picture into a preview box, fitted and centred by FitPreviewRect, with the
// rest of the box in the button-face colour. Scaling drops or repeats whole rows and columns (no
// blending), so repaints of large pictures stay cheap. A picture with a transparent colour shows the
// button face where it has that colour.
#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <cstdint>
#include <memory>

#include "image/ImageRecord.h"
#include "image/PreviewGeometry.h"

class QPainter;
class QWidget;
class TPaintBox;

// The colour table used to show an 8-bit picture: 256 entries.
struct PreviewPalette {
  QList<QRgb> colours;
};

// The picture as last stretched for a box, and what it was made from.
struct StretchedPreview {
  QImage image;
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int bits = 0;
  QSize size;
  QRect area;
  QList<QRgb> colours;  // 8-bit pictures: the palette it was drawn with
};

// Drawing state of one preview box.
struct PreviewContext {
  TPaintBox* paint_box = nullptr;  // not owned
  uint32_t flags = 0;
  std::unique_ptr<PreviewPalette> palette_handle;  // made on the first 8-bit paint, then reused
  // Repaints of an unchanged picture reuse it, so that a big picture is sampled once per binding,
  // not on every paint. The record's pixels are taken to stay as they are while the context is
  // bound: bind it again after changing them in place.
  StretchedPreview stretched;
};

// Points the context at `box` with `flags` and drops the palette and the stretched picture of the
// previous picture.
void BindPreview(PreviewContext& context, TPaintBox* box, uint32_t flags);

// Paints `record` into the context's box; to be called from the box's paint handler. A null record, a
// side of 1 pixel or less, or a record without pixel memory leave the box as it is (with the button
// face around where the picture would be, for the last).
void PaintPreview(PreviewContext& context, const ImageRecord* record);

// The window's background colour, also used around the picture.
QColor ButtonFaceColour(const QWidget* widget);

// Fills `box` (exclusive right and bottom) except the picture rectangle (inclusive right and bottom).
void FillAroundPicture(QPainter& painter, const PreviewRect& box, const PreviewRect& picture,
                       const QColor& colour);

// Fills the context's palette from the record's colour table, making the palette on first use.
void MakePreviewPalette(const ImageRecord& record, PreviewContext& context);

// The source rectangle (bitmap coordinates: rows count from the bottom of the picture) stretched to
// width x height by dropping or repeating rows and columns; only `visible` (in the stretched
// picture's coordinates) is produced, as an image of that size. 8-bit pixels take their colours from
// `palette`. A null image when the record holds no 8- or 24-bit pixels.
QImage StretchPicture(const ImageRecord& record, const PreviewRect& source, int width, int height,
                      const QRect& visible, const PreviewPalette* palette);

// Draws the source rectangle of the picture into the destination rectangle (both inclusive),
// clipped to `box`, with the context's palette and stretched picture.
void DrawPicture(PreviewContext& context, QPainter& painter, const PreviewRect& box,
                 const ImageRecord& record, const PreviewRect& destination,
                 const PreviewRect& source);
// The same, leaving the target as it was wherever the picture has its transparent colour.
void DrawPictureTransparent(PreviewContext& context, QPainter& painter, const ImageRecord& record,
                            const PreviewRect& destination, const PreviewRect& source);
// Copies the top-left width x height area of `source` to (x, y) of the target, except the pixels of
// the key colour, where the target stays as it was.
void MaskedBlit(QPainter& target, int x, int y, const QImage& source, int width, int height,
                QRgb key);
