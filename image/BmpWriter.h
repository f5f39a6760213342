// BmpWriter: stores an ImageRecord as an uncompressed BMP file: the two headers built from the record's
// header values, the 256-entry colour table for 8-bit pictures, then the rows exactly as they lie in
// pixel memory (bottom row first, padding included). Nothing is converted.
#pragma once
#include "image/ImageRecord.h"

// Writes `record` (8-bit or 24-bit; any bit count other than 8 is written as 24-bit) to `file_name`.
// The file is written beside the target under a temporary name and renamed over it only when every
// byte and the close have succeeded, so a failed save leaves a previous file as it was and leaves no
// partial file behind. A new file gets the permissions any newly created file gets; a replaced file
// keeps its permissions (and, where allowed, its owner). An existing target that is not a regular file
// (a device, say), or a writable file in a directory where the caller may not create or replace names,
// is written in place.
// Returns 1 when the whole file was written, or 0 when:
//  - the record's width or height is below 0, its height is above 0 but it has no pixel memory, or
//    its file would exceed the 2 GiB a BMP header can state (nothing is opened);
//  - the target is a directory, or exists without write permission (judged by its permission bits as
//    well as by the caller's access, so even a privileged caller leaves a read-only file alone);
//  - the directory is missing or not writable, or any write, the close or the rename fails.
// A record with height 0 gives the 54-byte file of the two headers alone.
int WriteBmpFile(const char* file_name, const ImageRecord& record);
