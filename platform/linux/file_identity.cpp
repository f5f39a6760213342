/*
 * Reads the device and inode a path leads to through stat, which follows links.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

int get_file_identity(const char* path, FileIdentity& identity) {
  struct stat status;
  if (!path || stat(path, &status) != 0) return 0;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  return 1;
}
