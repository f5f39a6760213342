/*
 * Paints an image record into a TPaintBox from its paint handler. PaintPreview gets the
 * destination rectangle from FitPreviewRect and fills the rest of the box with the button-face
 * colour. It builds the 256-entry palette for pictures that are not 24-bit, then draws either
 * opaquely, clipped to the box, or keyed on the transparent colour. Both draw paths go through
 * Stretched. Stretched keeps one nearest-sample stretched image in the context, keyed on the pixel
 * pointer, dimensions, bit depth, target size, visible area and palette. BindPreview empties that
 * cache and drops the palette.
 */
#include "app/PreviewPaint.h"

#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <vector>

#include "app/PaintBox.h"

namespace {

// PreviewRect corners are inclusive, so the two-point QRect is one wider and taller than right
// minus left: {0, 0, 9, 9} becomes 10 x 10.
QRect ToQRect(const PreviewRect& inclusive) {
  return QRect(QPoint(inclusive.left, inclusive.top), QPoint(inclusive.right, inclusive.bottom));
}

// qRgb sets alpha to 0xFF, and the quad's fourth byte is not used.
QRgb KeyColour(const RgbQuad& colour) {
  return qRgb(colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
}

// The source rectangle stretched to `size`, the part `area` of it: the one the context holds when it
// was made from the same pixels, size and colours, otherwise made now and kept.
const QImage& Stretched(PreviewContext& context, const ImageRecord& record,
                        const PreviewRect& source, const QSize& size, const QRect& area) {
  const PreviewPalette* palette = context.palette_handle.get();
  const int bits = record.info.biBitCount;
  const QList<QRgb> no_colours;
  // Only 8-bit pictures compare colours, so a palette change never forces a 24-bit picture to be
  // stretched again.
  const QList<QRgb>& colours = bits == 8 && palette != nullptr ? palette->colours : no_colours;
  StretchedPreview& kept = context.stretched;
  if (kept.image.isNull() || kept.pixels != record.pixels || kept.width != record.info.biWidth ||
      kept.height != record.info.biHeight || kept.bits != bits || kept.size != size ||
      kept.area != area || kept.colours != colours) {
    // A null result is stored too, and because a null kept image always fails the check above, a
    // failed stretch is retried on every paint.
    kept.image = StretchPicture(record, source, size.width(), size.height(), area, palette);
    kept.pixels = record.pixels;
    kept.width = record.info.biWidth;
    kept.height = record.info.biHeight;
    kept.bits = bits;
    kept.size = size;
    kept.area = area;
    kept.colours = colours;
  }
  return kept.image;
}

}  // namespace

void BindPreview(PreviewContext& context, TPaintBox* box, uint32_t flags) {
  context.paint_box = box;
  context.flags = flags;
  // Resetting stretched leaves its image null, so the first paint after binding always samples the
  // picture again.
  context.palette_handle.reset();
  context.stretched = StretchedPreview{};
}

QColor ButtonFaceColour(const QWidget* widget) {
  return widget->palette().color(QPalette::Button);
}

void FillAroundPicture(QPainter& painter, const PreviewRect& box, const PreviewRect& picture,
                       const QColor& colour) {
  if (picture == box) return;
  // The box is converted as exclusive and the picture as inclusive. With box {0, 0, 100, 80} and
  // picture {10, 0, 89, 79}, this leaves columns 0 to 9 and 90 to 99 to fill.
  const QRegion around = QRegion(box.left, box.top, box.right - box.left, box.bottom - box.top)
                             .subtracted(QRegion(ToQRect(picture)));
  for (const QRect& part : around) painter.fillRect(part, colour);
}

void MakePreviewPalette(const ImageRecord& record, PreviewContext& context) {
  // An existing palette is reused and overwritten, not made again.
  if (!context.palette_handle) context.palette_handle = std::make_unique<PreviewPalette>();
  QList<QRgb>& colours = context.palette_handle->colours;
  colours.resize(256);
  // Reads entries 0 to 255 of the record's colour table whatever the bit depth.
  for (int i = 0; i < 256; ++i) {
    const RgbQuad& entry = record.palette[i];
    colours[i] = qRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
}

QImage StretchPicture(const ImageRecord& record, const PreviewRect& source, int width, int height,
                      const QRect& visible, const PreviewPalette* palette) {
  const int bits = record.info.biBitCount;
  if (record.pixels == nullptr || (bits != 8 && bits != 24) || width <= 0 || height <= 0 ||
      visible.isEmpty() || (bits == 8 && (palette == nullptr || palette->colours.size() < 256))) {
    return QImage();
  }
  // The drawing call derives the row length from the header, as the BMP layout does.
  const int64_t stride = StrideFor(record.info.biWidth, bits);
  // Inclusive bounds: columns 0 to 9 count as 10.
  const int64_t source_columns = source.right - source.left + 1;
  const int64_t source_rows = source.bottom - source.top + 1;
  // One division per column and per row, not per pixel: repaints of big pictures stay cheap.
  const int bytes_per_pixel = bits / 8;
  std::vector<int64_t> column_offsets(static_cast<size_t>(visible.width()));
  for (int x = 0; x < visible.width(); ++x) {
    // Nearest sample, computed in 64 bits so that the product of position and source width cannot
    // overflow int. With 10 source columns stretched to 20, x = 0 and 1 read column 0, and x = 2
    // and 3 read column 1.
    const int64_t column = source.left + (visible.left() + x) * source_columns / width;
    column_offsets[static_cast<size_t>(x)] = column * bytes_per_pixel;
  }
  // RGB32 keeps alpha at 0xFF, so the result is opaque.
  QImage image(visible.size(), QImage::Format_RGB32);
  for (int y = 0; y < visible.height(); ++y) {
    const int64_t picture_y = visible.top() + y;
    // Row 0 of the stretched picture is the top of the source rectangle, the highest stored row.
    const int64_t stored_row = source.bottom - picture_y * source_rows / height;
    const uint8_t* row = record.pixels + stored_row * stride;
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    if (bits == 24) {
      for (int x = 0; x < visible.width(); ++x) {
        const uint8_t* pixel = row + column_offsets[static_cast<size_t>(x)];
        // 24-bit pixels are stored blue, green, red.
        out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
      }
    } else {
      for (int x = 0; x < visible.width(); ++x) {
        // Each byte indexes the palette, which the guard above requires to hold at least 256
        // entries.
        out[x] = palette->colours[row[column_offsets[static_cast<size_t>(x)]]];
      }
    }
  }
  return image;
}

void DrawPicture(PreviewContext& context, QPainter& painter, const PreviewRect& box,
                 const ImageRecord& record, const PreviewRect& destination,
                 const PreviewRect& source) {
  const QRect drawn = ToQRect(destination);
  // The box is exclusive. If drawn starts at (10, 5) with size 100 x 50 and the box is 80 x 40,
  // visible is 70 x 35 at (10, 5). Translated, it becomes (0, 0) in the stretched picture, and
  // only that part is sampled.
  const QRect visible =
      drawn.intersected(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
  const QImage& image =
      Stretched(context, record, source, drawn.size(), visible.translated(-drawn.topLeft()));
  if (!image.isNull()) painter.drawImage(visible.topLeft(), image);
}

void DrawPictureTransparent(PreviewContext& context, QPainter& painter, const ImageRecord& record,
                            const PreviewRect& destination, const PreviewRect& source) {
  const QRect drawn = ToQRect(destination);
  // The whole destination is stretched, unclipped, because MaskedBlit places it at the destination
  // corner.
  const QImage& bitmap =
      Stretched(context, record, source, drawn.size(), QRect(QPoint(0, 0), drawn.size()));
  if (bitmap.isNull()) return;
  MaskedBlit(painter, drawn.left(), drawn.top(), bitmap, drawn.width(), drawn.height(),
             KeyColour(record.transparent_colour));
}

void MaskedBlit(QPainter& target, int x, int y, const QImage& source, int width, int height,
                QRgb key) {
  // Clipped to the source image, so the width and height may not exceed it.
  const QRect area = QRect(0, 0, width, height).intersected(source.rect());
  if (area.isEmpty()) return;
  // Key-coloured pixels become fully transparent, every other pixel fully opaque.
  QImage front(area.size(), QImage::Format_ARGB32);
  // Converting to RGB32 gives 32-bit scanlines for any source format.
  const QImage opaque = source.convertToFormat(QImage::Format_RGB32);
  for (int row = 0; row < area.height(); ++row) {
    const QRgb* in = reinterpret_cast<const QRgb*>(opaque.constScanLine(row));
    QRgb* out = reinterpret_cast<QRgb*>(front.scanLine(row));
    for (int column = 0; column < area.width(); ++column) {
      // Only the colour bits are compared with the key; an alpha of 0 makes a pixel fully
      // transparent.
      const QRgb colour = in[column] | 0xFF000000u;
      out[column] = (colour & 0x00FFFFFFu) == (key & 0x00FFFFFFu) ? 0u : colour;
    }
  }
  const QPainter::CompositionMode previous = target.compositionMode();
  // SourceOver lets the zero-alpha pixels leave the target unchanged. Restoring the previous mode
  // afterwards hands the caller's painter back as it was.
  target.setCompositionMode(QPainter::CompositionMode_SourceOver);
  target.drawImage(x, y, front);
  target.setCompositionMode(previous);
}

void PaintPreview(PreviewContext& context, const ImageRecord* record) {
  if (record == nullptr || context.paint_box == nullptr) return;
  QPainter* painter = context.paint_box->Canvas();
  // The painter exists only during the box's paint event.
  if (painter == nullptr) return;
  if (record->info.biHeight <= 1 || record->info.biWidth <= 1) return;

  const PreviewRect source{0, 0, record->info.biWidth - 1, record->info.biHeight - 1};
  // Exclusive bounds from the widget size, unlike the inclusive source.
  const PreviewRect box{0, 0, context.paint_box->width(), context.paint_box->height()};
  PreviewRect destination = box;
  FitPreviewRect(destination, source, context.flags, record->source_width, record->source_height);

  // Only a has_transparent of exactly 1 counts, and the opaque flag overrides it.
  const bool keyed = record->has_transparent == 1 && !(context.flags & PREVIEW_OPAQUE);
  const QColor face = ButtonFaceColour(context.paint_box);
  if (keyed) {
    // The whole box is filled because keyed pixels let the background show through anywhere in the
    // picture.
    painter->fillRect(QRect(0, 0, box.right, box.bottom), face);
  } else {
    FillAroundPicture(*painter, box, destination, face);
  }
  // Runs for every depth other than 24, before the pixel check.
  if (record->info.biBitCount != 24) MakePreviewPalette(*record, context);
  if (record->pixels == nullptr) return;

  if (keyed) {
    DrawPictureTransparent(context, *painter, *record, destination, source);
  } else {
    DrawPicture(context, *painter, box, *record, destination, source);
  }
}
