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

// Drawing state of one preview box.
struct PreviewContext {
  TPaintBox* paint_box = nullptr;  // not owned
  uint32_t flags = 0;
  std::unique_ptr<PreviewPalette> palette_handle;  // made on the first 8-bit paint, then reused
};

// Points the context at `box` with `flags` and drops the palette of the previous picture.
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
// clipped to `box`.
void DrawPicture(QPainter& painter, const PreviewRect& box, const ImageRecord& record,
                 const PreviewRect& destination, const PreviewRect& source,
                 const PreviewPalette* palette);
// The same, leaving the target as it was wherever the picture has its transparent colour.
void DrawPictureTransparent(QPainter& painter, const ImageRecord& record,
                            const PreviewRect& destination, const PreviewRect& source,
                            const PreviewPalette* palette);
// Copies the top-left width x height area of `source` to (x, y) of the target, except the pixels of
// the key colour, where the target stays as it was.
void MaskedBlit(QPainter& target, int x, int y, const QImage& source, int width, int height,
                QRgb key);
