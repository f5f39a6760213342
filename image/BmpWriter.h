// BmpWriter: stores an ImageRecord as an uncompressed BMP file: the two headers built from the record's
// header values, the 256-entry colour table for 8-bit pictures, then the rows exactly as they lie in
// pixel memory (bottom row first, padding included). Nothing is converted.
#pragma once
#include <string>

#include "image/ImageRecord.h"

// Writes `record` (8-bit or 24-bit; any bit count other than 8 is written as 24-bit) to `file_name`
// through the safe file replacement (platform/safe_file.h): a failed save leaves a previous file as it
// was and no partial file behind; a regular file is never written in place.
// Returns 1 when the whole file was written, or 0 when:
//  - the record's width or height is below 0, its height is above 0 but it has no pixel memory, or
//    its file would exceed the 2 GiB a BMP header can state (nothing is opened);
//  - the safe replacement refuses the target or any write, the close or the rename fails.
// On 0, `failure` (when given) holds a sentence for the user with the system's reason.
// A record with height 0 gives the 54-byte file of the two headers alone.
int WriteBmpFile(const char* file_name, const ImageRecord& record, std::string* failure = nullptr);
