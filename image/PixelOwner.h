// PixelOwner: releases a record's pixel memory when its scope (or the object holding it) ends.
// ImageRecord itself stays the plain type the core passes around: copies share one block and exactly
// one copy owns it. A PixelOwner watches that copy, so no path out of a function can leak the block
// or release it twice; a block handed on or released early is simply gone when the owner ends
// (FreePixels leaves the record without one).
#pragma once
#include "image/ImageRecord.h"
#include "image/PixelMemory.h"

class PixelOwner {
 public:
  explicit PixelOwner(ImageRecord& record) : record_(record) {}
  ~PixelOwner() { FreePixels(record_); }
  PixelOwner(const PixelOwner&) = delete;
  PixelOwner& operator=(const PixelOwner&) = delete;

 private:
  ImageRecord& record_;
};
