// The formats the loader reads: the one table that names each format's file extensions, the reader
// module that reads it and its entry in the open dialog. Adding a format is adding a row there
// (picture_formats.cpp); the dispatch, the open dialog's filter and the command-line help follow.
#pragma once

struct reader_source;
struct reader_context;
// A reader module's creation routine (reader.h).
using module_init_fn = reader_source* (*)(reader_context*);

struct picture_format {
  const char* dialog_name;       // "GIF Images": the open dialog's entry for the format
  const char* extensions[5];     // ".gif", ...: lower case, the usual one first; null after the last
  module_init_fn init;           // the reader module; null for JPEG, which reads every other name
  bool in_short_list;            // the usual extension is in the dialog's first entry, "Image Files"
  const char* name;              // "gif": how reports name the format read
};

// In dispatch order: the first format with a matching extension reads the file. ".fits" and ".fit"
// are the usual names of FITS files besides ".fts"; no JPEG is ever named so.
extern const picture_format picture_formats[];
extern const int picture_format_count;

// Whether the path's last extension is `ext` (with its dot), whatever its case.
bool has_extension(const char* path, const char* ext);
// The format whose extensions include the path's; JPEG's row for any other name.
const picture_format& format_for_path(const char* path);
// The format of that name ("png"); null for none.
const picture_format* format_named(const char* name);
