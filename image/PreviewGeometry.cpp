/*
 * Computes where the preview is drawn in one pass: it takes the space the box offers, limited to
 * the picture's own span when enlarging is off, fits the source's aspect into it, then optionally
 * centres the result.
 */
#include "image/PreviewGeometry.h"

#include <algorithm>

void FitPreviewRect(PreviewRect& destination, const PreviewRect& source, uint32_t flags,
                    int32_t source_width, int32_t source_height) {
  // Spans are one less than the pixel counts; the box spans are its full size.
  const int32_t source_span_x = source.right - source.left;
  const int32_t source_span_y = source.bottom - source.top;
  const int32_t box_width = destination.right - destination.left;
  const int32_t box_height = destination.bottom - destination.top;

  // Single precision on purpose: the rectangles users have seen come from this rounding.
  const float aspect =
      source_span_y == 0 ? 1.0f : static_cast<float>(source_span_x) / static_cast<float>(source_span_y);

  int32_t available_x = box_width;
  int32_t available_y = box_height;
  // A 100 x 50 picture (spans 99 and 49) in the 305 x 233 box gets 99 by 49 here, equal to its
  // spans, so it is drawn at its own size.
  if (flags & PREVIEW_NO_ENLARGE) {
    available_x = std::min(source_width - 1, box_width);
    available_y = std::min(source_height - 1, box_height);
  }
  const int32_t height_from_width =
      aspect == 0.0f ? 0 : static_cast<int32_t>(static_cast<float>(available_x) / aspect);
  const int32_t width_from_height = static_cast<int32_t>(static_cast<float>(available_y) * aspect);

  if (!(flags & PREVIEW_FIT) || (available_x == source_span_x && available_y == source_span_y)) {
    destination.right = destination.left + source_span_x;
    destination.bottom = destination.top + source_span_y;
  } else if (available_y < height_from_width) {
    destination.right = destination.left + width_from_height;
    destination.bottom = destination.top + available_y;
  } else {
    destination.right = destination.left + available_x;
    destination.bottom = destination.top + height_from_width;
  }

  if (flags & PREVIEW_CENTRE) {
    // A negative difference divides toward zero or is clamped by max, so a rectangle as large as
    // the box stays at its top-left corner.
    const int32_t shift_x = std::max(0, (box_width - (destination.right - destination.left)) / 2);
    const int32_t shift_y = std::max(0, (box_height - (destination.bottom - destination.top)) / 2);
    destination.left += shift_x;
    destination.right += shift_x;
    destination.top += shift_y;
    destination.bottom += shift_y;
  }
}
