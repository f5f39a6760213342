// The one limit on the memory a picture may claim. Every decoder asks here before it allocates
// pixel memory or a picture-sized working buffer, so a header that claims an enormous picture is
// refused at once, whatever the file holds, instead of after gigabytes have been allocated.
#pragma once
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "image/PictureLimit.h"  // PICTURE_MEMORY_LIMIT
#include "readers/load_status.h"

// 1 when `rows` rows of `row_bytes` bytes each stay within PICTURE_MEMORY_LIMIT. Otherwise records
// LOAD_STATUS_TOO_LARGE as an error in cinfo's error sink (which returns) and gives 0: the caller
// then allocates nothing and ends its step.
int picture_memory_fits(j_common_ptr cinfo, uint64_t row_bytes, uint64_t rows);

// The same test for a virtual array of the library's memory manager, which keeps a row pointer
// beside every row: for a narrow, tall picture the pointers outweigh the samples.
int virtual_array_fits(j_common_ptr cinfo, uint64_t row_bytes, uint64_t rows);

// The same test for the working memory the JPEG library will ask for on its own once decompression
// starts: the coefficient buffer of a multi-scan file and the whole-picture buffer of the two-pass
// quantizer. Call it once the header is read and the output size chosen.
int jpeg_memory_fits(j_decompress_ptr dobj);
