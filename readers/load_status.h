// Every status a load can end with: its code, its symbolic name and what it means for a user. The
// list below is the one place to add a status; the names, the texts and status_text all come from it.
//
// Codes below 200 that are not in the list are the JPEG library's own message codes: a library error
// ends a JPEG load with the code of its message. The system's codes 39, 40, 114, 118 and 119 share
// numbers with library messages and take precedence over them. Reader modules use 201 and above.
#pragma once

// X(code, name, text)
#define LOAD_STATUS_LIST(X)                                                                        \
  X(0, LOAD_STATUS_OK, "finished, but no picture was read")                                        \
  X(39, LOAD_STATUS_EMPTY, "empty file or picture")                                                \
  X(40, LOAD_STATUS_PREMATURE_END, "premature end of file")                                        \
  X(114, LOAD_STATUS_JPEG_PREMATURE_END, "premature end of JPEG file")                             \
  X(118, LOAD_STATUS_BAD_KEY, "container key missing or wrong")                                    \
  X(119, LOAD_STATUS_CANNOT_OPEN,                                                                  \
    "cannot open the file (missing, unreadable, not a regular file such as a folder, pipe or "     \
    "device, or a path over 255 characters)")                                                      \
  X(201, BMP_BAD_PALETTE, "bad BMP palette")                                                       \
  X(202, BMP_BAD_DEPTH, "unsupported BMP bit count")                                               \
  X(203, BMP_BAD_HEADER, "bad BMP header or pixel offset")                                         \
  X(204, BMP_BAD_PLANES, "BMP planes other than 1")                                                \
  X(205, BMP_BAD_SIZE, "unusable BMP size")                                                        \
  X(206, BMP_COMPRESSED, "compressed BMP")                                                         \
  X(207, BMP_NOT_BMP, "not a BMP file")                                                            \
  X(208, BMP_DAMAGED_RUNS, "BMP run-length data past its row or picture")                          \
  X(213, GIF_BAD_CODE_SIZE, "GIF minimum code size out of range")                                  \
  X(215, GIF_NO_IMAGE, "GIF file holds no image")                                                  \
  X(216, GIF_NOT_GIF, "not a GIF file")                                                            \
  X(217, GIF_IMAGE_FOUND, "GIF image found")                                                       \
  X(218, GIF_ODD_VERSION, "unknown GIF version")                                                   \
  X(219, GIF_EXTENSION, "GIF extension block")                                                     \
  X(220, GIF_ODD_ASPECT, "unusual GIF pixel aspect")                                               \
  X(221, GIF_CORRUPT_DATA, "corrupt GIF picture data")                                             \
  X(222, GIF_STRAY_BYTE, "unexpected byte between GIF blocks")                                     \
  X(223, GIF_EARLY_END_CODE, "GIF picture data ended early")                                       \
  X(224, GIF_OUT_OF_DATA, "GIF picture data ran out")                                              \
  X(225, TARGA_BAD_MAP, "unsupported Targa colour map")                                            \
  X(226, TARGA_UNSUPPORTED, "unsupported or inconsistent Targa header")                            \
  X(228, TARGA_TRUE_COLOUR, "true-colour Targa file")                                              \
  X(229, TARGA_GREY, "greyscale Targa file")                                                       \
  X(230, TARGA_MAPPED, "colour-mapped Targa file")                                                 \
  X(236, FITS_BAD_BITPIX, "FITS BITPIX missing or unusable")                                       \
  X(237, FITS_BAD_WIDTH, "FITS NAXIS1 unreadable")                                                 \
  X(238, FITS_BAD_HEIGHT, "FITS NAXIS2 unreadable")                                                \
  X(239, FITS_BAD_ZERO, "FITS BZERO unreadable or not finite")                                     \
  X(240, FITS_NOT_FITS, "not a FITS file")                                                         \
  X(241, FITS_SHORT_HEADER, "FITS header cut short")                                               \
  X(242, FITS_TOO_LARGE, "FITS picture size unusable")                                             \
  X(243, FITS_BAD_SCALE, "FITS BSCALE zero, infinite or unreadable")                               \
  X(250, LOAD_STATUS_NO_MEMORY, "not enough memory for the picture")                               \
  X(251, LOAD_STATUS_TOO_LARGE, "picture too large to load")                                      \
  X(260, PNG_NOT_PNG, "not a PNG file")                                                            \
  X(261, PNG_DAMAGED, "damaged PNG file")                                                          \
  X(262, TIFF_NOT_TIFF, "not a TIFF file")                                                         \
  X(263, TIFF_DAMAGED, "damaged TIFF file")                                                        \
  X(264, TIFF_UNSUPPORTED, "TIFF layout that cannot be turned into colour (e.g. floating point)")  \
  X(265, WEBP_NOT_WEBP, "not a WebP file")                                                         \
  X(266, WEBP_DAMAGED, "damaged WebP file")                                                        \
  X(267, WEBP_UNSUPPORTED, "WebP feature the decoder does not support")                            \
  X(268, HEIF_NOT_HEIF, "not a HEIF file (HEIC or AVIF)")                                          \
  X(269, HEIF_DAMAGED, "damaged HEIF file (HEIC or AVIF)")                                         \
  X(270, HEIF_UNSUPPORTED, "HEIF coding or feature the decoder does not support")

enum : int {
#define LOAD_STATUS_ENUM(code, name, text) name = code,
  LOAD_STATUS_LIST(LOAD_STATUS_ENUM)
#undef LOAD_STATUS_ENUM
};

// What a status means, in a few words for messages: the text of the list; for a JPEG library code
// "JPEG decoder: " and the library's own message with its values left out (or, where the value is a
// fixed limit of the library, filled in); otherwise "unknown status". Never null; callable on any
// thread.
const char* status_text(int status);
