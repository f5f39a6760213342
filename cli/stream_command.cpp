#include "cli/stream_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/keep_centre_option.h"
#include "image/WarpPlan.h"
#include "readers/picture_limits.h"

namespace {

const char* const stream_usage =
    "usage: flexscale-cli stream --in WxH --size WxH [--warp H,V | --keep-centre] [--mode M]\n"
    "                            [--pix-fmt bgr24|rgb24] [-v]\n"
    "\n"
    "Reads raw frames of W x H pixels, 3 bytes each, top row first (ffmpeg's rawvideo) from\n"
    "standard input until it ends, and writes each frame warped to the --size on standard output\n"
    "in the same pixel format. Reading, warping and writing overlap.\n"
    "  --in WxH       size of the frames read\n"
    "  --size WxH     size of the frames written\n"
    "  --warp H,V     horizontal and vertical warp, 0 to 150, 100 = linear (default 100,100)\n"
    "  --keep-centre  choose the warp so the centre keeps its proportions (also --keep-center)\n"
    "  --mode M       nearest, bilinear, bspline or area (default bilinear; area for large\n"
    "                 reductions)\n"
    "  --pix-fmt bgr24|rgb24\n"
    "                 the frames' pixel format (default bgr24); the warp treats channels alike\n"
    "  -v             print the chosen factors and, at the end, frames per second on stderr\n"
    "Exits 0 at the end of the input, 1 when the last frame is incomplete, the input cannot be\n"
    "read or the output is closed or cannot be written.\n"
    "\n"
    "Example (1440x1080 to 1920x1080, sound copied):\n"
    "  ffmpeg -i in.mp4 -f rawvideo -pix_fmt bgr24 - |\n"
    "    flexscale-cli stream --in 1440x1080 --size 1920x1080 --keep-centre |\n"
    "    ffmpeg -f rawvideo -pix_fmt bgr24 -s 1920x1080 -r 25 -i - -i in.mp4 \\\n"
    "      -map 0:v -map 1:a? -c:a copy out.mp4\n";

constexpr int kBytesPerPixel = 3;
// Two frames of each side in flight: one being read (or written) while the other is warped.
constexpr int kFramesInFlight = 2;

// Frame buffer numbers handed from one thread to the next. Close() lets the taker drain what is
// queued; Abort() makes every taker give up at once.
class SlotQueue {
 public:
  void Push(int slot) {
    std::lock_guard<std::mutex> hold(lock_);
    if (aborted_) return;
    slots_.push_back(slot);
    ready_.notify_one();
  }
  // Waits for a slot; false when the queue is closed and empty, or aborted.
  bool Pop(int& slot) {
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [this] { return aborted_ || closed_ || !slots_.empty(); });
    if (aborted_ || slots_.empty()) return false;
    slot = slots_.front();
    slots_.pop_front();
    return true;
  }
  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    ready_.notify_all();
  }
  void Abort() {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<int> slots_;
  bool closed_ = false;
  bool aborted_ = false;
};

// One raw frame: rows top first, three bytes a pixel, no padding.
struct Frame {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  int row_bytes = 0;
  int height = 0;

  bool Allocate(int width, int height_in_rows) {
    row_bytes = width * kBytesPerPixel;
    height = height_in_rows;
    size = static_cast<size_t>(row_bytes) * static_cast<size_t>(height);
    bytes.reset(new (std::nothrow) uint8_t[size]);
    return bytes != nullptr;
  }
  // The warp counts rows from the bottom: the last row in memory, going up by one row length.
  uint8_t* BottomRow() const { return bytes.get() + static_cast<size_t>(height - 1) * row_bytes; }
};

enum class Transfer { kDone, kEnded, kFailed, kStopped };

// Moves `size` bytes at `bytes` through `fd`: read when reading, write otherwise. `moved` counts the
// bytes moved. Reading ends early (kEnded) at the end of the input; `stop_fd` becoming readable ends
// a wait for input (kStopped). kFailed leaves the reason in errno.
Transfer TransferFrame(int fd, bool reading, uint8_t* bytes, size_t size, int stop_fd, size_t& moved) {
  moved = 0;
  while (moved < size) {
    if (reading) {
      pollfd watch[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (poll(watch, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Transfer::kFailed;
      }
      if (watch[1].revents) return Transfer::kStopped;
    }
    const ssize_t count = reading ? read(fd, bytes + moved, size - moved) : write(fd, bytes + moved, size - moved);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left non-blocking by whoever started us: wait until it is ready.
        pollfd watch = {fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
        poll(&watch, 1, -1);
        continue;
      }
      return Transfer::kFailed;
    }
    if (count == 0 && reading) return Transfer::kEnded;
    moved += static_cast<size_t>(count);
  }
  return Transfer::kDone;
}

// Larger pipe buffers mean fewer, larger transfers between the processes of a pipeline; a descriptor
// that is not a pipe keeps what it has.
void WidenPipe(int fd) { fcntl(fd, F_SETPIPE_SZ, 1 << 20); }

// What the reading thread found and the writing thread met.
struct StreamEnd {
  int64_t frames_read = 0;
  size_t partial_bytes = 0;  // bytes of an incomplete last frame
  int read_error = 0;        // errno of a failed read
  int write_error = 0;       // errno of a failed write (EPIPE: the reader of our output has gone)
  bool warp_failed = false;
};

std::string FrameSizeProblem(const char* option, int width, int height) {
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * kBytesPerPixel;
  if (bytes > PICTURE_MEMORY_LIMIT)
    return std::string(option) + ": a frame of " + std::to_string(bytes) + " bytes is more than the " +
           std::to_string(PICTURE_MEMORY_LIMIT >> 20) + " MiB a picture may take";
  return "";
}

}  // namespace

std::string ReadVideoWarp(const Arguments& args, bool takes_mode, const char* command, VideoWarp& warp) {
  uint32_t width = 0, height = 0;
  if (!args.has("in")) return "--in WxH is required";
  if (!ParseSize(args.options.at("in"), width, height)) return "--in takes WxH, both at least 1";
  warp.in_width = int(width);
  warp.in_height = int(height);
  if (!args.has("size")) return "--size WxH is required";
  if (!ParseSize(args.options.at("size"), width, height)) return "--size takes WxH, both at least 1";
  warp.out_width = int(width);
  warp.out_height = int(height);
  std::string problem = FrameSizeProblem("--in", warp.in_width, warp.in_height);
  if (problem.empty()) problem = FrameSizeProblem("--size", warp.out_width, warp.out_height);
  if (!problem.empty()) return problem;
  const bool keep_centre = args.has("keep-centre");
  if (keep_centre && args.has("warp"))
    return "--keep-centre chooses the warp itself: give it or --warp, not both";
  if (args.has("warp") && !ParseWarp(args.options.at("warp"), warp.factor_x, warp.factor_y))
    return "--warp takes H,V, each from 0 to 150";
  if (takes_mode && args.has("mode") && !ParseMode(args.options.at("mode"), warp.mode))
    return "--mode takes nearest, bilinear, bspline or area";
  warp.verbose = args.has("verbose");
  if (keep_centre)
    ApplyKeepCentre(warp.in_width, warp.in_height, warp.out_width, warp.out_height, command, warp.verbose,
                    warp.factor_x, warp.factor_y);
  return "";
}

int RunStream(int argc, char** argv) {
  Arguments args;
  std::string problem =
      ParseArguments(argc, argv, {"in", "size", "warp", "keep-centre", "mode", "pix-fmt", "verbose"}, args);
  if (problem.empty() && args.help) return std::fputs(stream_usage, stdout), 0;
  if (problem.empty() && !args.files.empty()) problem = "stream takes no FILE: it reads standard input";
  if (problem.empty() && args.has("pix-fmt") && args.options.at("pix-fmt") != "bgr24" &&
      args.options.at("pix-fmt") != "rgb24")
    problem = "--pix-fmt takes bgr24 or rgb24";
  if (problem.empty() && isatty(STDOUT_FILENO))
    problem = "stream writes raw frames: send standard output to a pipe or a file, not a terminal";
  VideoWarp warp;
  if (problem.empty()) problem = ReadVideoWarp(args, true, "stream", warp);
  if (!problem.empty()) return ReportUsageError(problem, stream_usage);

  // Everything that depends only on the sizes and the warp is made once for all frames.
  std::unique_ptr<WarpPlan, void (*)(WarpPlan*)> plan(
      CreateWarpPlan(warp.in_width, warp.in_height, warp.out_width, warp.out_height, warp.factor_x,
                     warp.factor_y, warp.mode),
      DestroyWarpPlan);
  Frame sources[kFramesInFlight], targets[kFramesInFlight];
  for (int i = 0; plan && i < kFramesInFlight; ++i) {
    if (!sources[i].Allocate(warp.in_width, warp.in_height) ||
        !targets[i].Allocate(warp.out_width, warp.out_height)) {
      plan.reset();
      break;
    }
  }
  if (!plan) {
    std::fprintf(stderr, "flexscale-cli: stream: not enough memory for the frames and the warp\n");
    return 1;
  }
  // A closed output must end the stream with a status, not kill it: writes then fail with EPIPE.
  signal(SIGPIPE, SIG_IGN);
  WidenPipe(STDIN_FILENO);
  WidenPipe(STDOUT_FILENO);
  int stop_pipe[2];
  if (pipe(stop_pipe) != 0) {
    std::fprintf(stderr, "flexscale-cli: stream: %s\n", std::strerror(errno));
    return 1;
  }

  SlotQueue free_sources, read_sources, free_targets, warped_targets;
  for (int i = 0; i < kFramesInFlight; ++i) {
    free_sources.Push(i);
    free_targets.Push(i);
  }
  StreamEnd end;
  std::atomic<int64_t> frames_written{0};
  const auto started = std::chrono::steady_clock::now();

  // Ends the reading thread even while it waits for input that may never come.
  auto stop_reading = [&] {
    free_sources.Abort();
    read_sources.Abort();
    const char wake = 1;
    [[maybe_unused]] ssize_t written = write(stop_pipe[1], &wake, 1);
  };
  auto read_frames = [&] {
    int slot;
    while (free_sources.Pop(slot)) {
      size_t moved = 0;
      Transfer result = TransferFrame(STDIN_FILENO, true, sources[slot].bytes.get(), sources[slot].size,
                                      stop_pipe[0], moved);
      if (result != Transfer::kDone) {
        if (result == Transfer::kEnded) end.partial_bytes = moved;
        if (result == Transfer::kFailed) end.read_error = errno;
        break;
      }
      ++end.frames_read;
      read_sources.Push(slot);
    }
    read_sources.Close();
  };
  auto write_frames = [&] {
    int slot;
    while (warped_targets.Pop(slot)) {
      size_t moved = 0;
      if (TransferFrame(STDOUT_FILENO, false, targets[slot].bytes.get(), targets[slot].size, -1, moved) !=
          Transfer::kDone) {
        end.write_error = errno;
        // Nothing more can be delivered: stop reading and warping at once.
        free_targets.Abort();
        stop_reading();
        return;
      }
      ++frames_written;
      free_targets.Push(slot);
    }
  };

  std::thread reader, writer;
  try {
    reader = std::thread(read_frames);
    writer = std::thread(write_frames);
  } catch (const std::system_error&) {
    // Without threads the stream cannot overlap its steps; say so rather than run differently.
    if (reader.joinable()) {
      stop_reading();
      reader.join();
    }
    close(stop_pipe[0]);
    close(stop_pipe[1]);
    std::fprintf(stderr, "flexscale-cli: stream: cannot start its threads\n");
    return 1;
  }

  int source_slot, target_slot;
  while (read_sources.Pop(source_slot)) {
    if (!free_targets.Pop(target_slot)) break;
    const Frame& source = sources[source_slot];
    const Frame& target = targets[target_slot];
    if (!ApplyWarpPlan(plan.get(), source.BottomRow(), -source.row_bytes, target.BottomRow(), -target.row_bytes)) {
      end.warp_failed = true;
      stop_reading();
      break;
    }
    free_sources.Push(source_slot);
    warped_targets.Push(target_slot);
  }
  warped_targets.Close();
  writer.join();
  reader.join();
  close(stop_pipe[0]);
  close(stop_pipe[1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (warp.verbose)
    std::fprintf(stderr, "flexscale-cli: stream: %lld frames in %.2f s, %.1f frames per second\n",
                 static_cast<long long>(frames_written.load()), seconds,
                 seconds > 0 ? double(frames_written.load()) / seconds : 0.0);
  if (end.write_error == EPIPE) return 1;  // the reader of our output has gone: nothing to say
  if (end.write_error) {
    std::fprintf(stderr, "flexscale-cli: stream: cannot write to standard output: %s\n",
                 std::strerror(end.write_error));
    return 1;
  }
  if (end.warp_failed) {
    std::fprintf(stderr, "flexscale-cli: stream: not enough working memory to warp frame %lld\n",
                 static_cast<long long>(frames_written.load()) + 1);
    return 1;
  }
  if (end.read_error) {
    std::fprintf(stderr, "flexscale-cli: stream: cannot read standard input: %s\n",
                 std::strerror(end.read_error));
    return 1;
  }
  if (end.partial_bytes > 0) {
    std::fprintf(stderr,
                 "flexscale-cli: stream: the input ended inside frame %lld: %llu of its %lld bytes were "
                 "read (is --in the size of the frames?)\n",
                 static_cast<long long>(end.frames_read) + 1, static_cast<unsigned long long>(end.partial_bytes),
                 static_cast<long long>(int64_t{warp.in_width} * warp.in_height * kBytesPerPixel));
    return 1;
  }
  return 0;
}
