#include <cstring>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "image/PixelMemory.h"
#include "readers/load_driver.h"
#include "readers/loader.h"

namespace {

// ---- The service --------------------------------------------------------------------------------
//
// Protocol. Three semaphores of maximum count 1 carry it all; there is no other lock.
//  - service_free (starts at 1) admits one client at a time to the request slots and service_record.
//    A waiting client (load_image) takes it before posting and gives it back after copying the
//    result out. A non-waiting poster takes it too, and the worker gives it back when that load ends;
//    so no semaphore is ever released beyond its count of 1, and a second poster waits for the first
//    load to finish instead of overwriting a request the worker is still reading.
//  - request_ready hands pending_request to the worker.
//  - load_done hands service_record and current_request back to a waiting client.
// The worker alone writes current_request and service_record, between taking request_ready and
// releasing load_done or service_free.

struct load_request {
  uint32_t flags;
  uint32_t max_width;
  uint32_t max_height;
  int32_t no_wait;
  int32_t status;
  char file_name[LOAD_PATH_MAX + 1];
  int path_too_long;  // the path did not fit file_name: the load is refused, never run on a cut path
  int has_key;
  // The slot keeps its own copy of the key: a non-waiting poster's string need not outlive the call.
  std::string key_text;

  const char* key() const { return has_key ? key_text.c_str() : nullptr; }
};

struct loader_service {
  std::binary_semaphore request_ready{0};
  std::binary_semaphore load_done{0};
  std::binary_semaphore service_free{1};
  load_request pending_request{};
  load_request current_request{};
  ImageRecord service_record{};
};

// Made once and never destroyed: the detached worker waits on its semaphores until the process ends.
loader_service* service = nullptr;
std::once_flag service_started;

bool served_from_cache(const loader_service& s) {
  const load_request& pending = s.pending_request;
  const load_request& current = s.current_request;
  return !pending.path_too_long && !current.path_too_long &&
         std::strcmp(current.file_name, pending.file_name) == 0 &&
         current.flags == pending.flags && current.max_width == pending.max_width &&
         current.max_height == pending.max_height && s.service_record.pixel_handle != nullptr;
}

void loader_thread() {
  loader_service& s = *service;
  for (;;) {
    s.request_ready.acquire();
    if (!served_from_cache(s)) {
      s.current_request = s.pending_request;
      load_request& request = s.current_request;
      if (s.service_record.pixel_handle) FreePixels(s.service_record);
      std::memset(&s.service_record, 0, sizeof s.service_record);
      if (request.path_too_long) {
        prepare_load_record(s.service_record, nullptr, request.max_width, request.max_height,
                            request.flags);
        request.status = LOAD_STATUS_CANNOT_OPEN;
      } else {
        request.status = read_image_file(request.file_name, request.max_width, request.max_height,
                                         s.service_record, request.flags, request.key());
      }
    }
    if (s.pending_request.no_wait)
      s.service_free.release();
    else
      s.load_done.release();
  }
}

}  // namespace

void start_loader() {
  std::call_once(service_started, [] {
    service = new loader_service;
    std::thread(loader_thread).detach();
  });
}

void post_load_request(const char* path, uint32_t max_width, uint32_t max_height, uint32_t flags,
                       const char* key, int wait) {
  start_loader();
  loader_service& s = *service;
  // A waiting poster already holds service_free (load_image takes it); a non-waiting one takes it
  // here and the worker gives it back when the load ends.
  if (!wait) s.service_free.acquire();
  load_request& request = s.pending_request;
  size_t length = path ? std::strlen(path) : 0;
  request.path_too_long = !path || length > LOAD_PATH_MAX;
  if (request.path_too_long) {
    request.file_name[0] = '\0';
  } else {
    std::memcpy(request.file_name, path, length + 1);
  }
  request.max_width = max_width;
  request.max_height = max_height;
  request.flags = flags;
  request.has_key = key != nullptr;
  request.key_text = key ? key : "";
  request.no_wait = wait ? 0 : 1;
  s.request_ready.release();
  if (wait) s.load_done.acquire();
}

int32_t load_image(const char* path, uint32_t max_width, uint32_t max_height, ImageRecord& record,
                   uint32_t flags, const char* key) {
  start_loader();
  loader_service& s = *service;
  s.service_free.acquire();
  post_load_request(path, max_width, max_height, flags, key, 1);
  record = s.service_record;
  int32_t status = s.current_request.status;
  // The caller's copy owns the pixel memory now; the service forgets it, so a synchronous load is
  // never followed by a cache hit.
  s.service_record.pixel_handle = nullptr;
  s.service_record.pixels = nullptr;
  s.service_record.row_cursor = nullptr;
  s.service_free.release();
  return status;
}
