/*
 * Writes loaded pictures out, warped first when asked, either one at a time or as a batch.
 * SaveConverted warps the record only when resizing and writes the result. RunBatch first makes
 * one BatchJob per input: it names each output in out_dir and marks clashes as failures before any
 * thread starts. A pool of threads, the calling thread among them, then takes job indices from a
 * shared atomic counter and runs ConvertJob on each job not yet marked. ConvertJob loads the
 * picture and hands it to SaveConverted. Each job's failure text is its only result, read after
 * every thread has joined to print the summary and the list of failures.
 */
#include "cli/convert_picture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "cli/batch_progress.h"
#include "cli/cli_options.h"
#include "cli/same_file.h"
#include "cli/keep_centre_option.h"
#include "image/PixelOwner.h"
#include "readers/loader.h"

std::string SaveConverted(ImageRecord& record, const ConvertSettings& settings,
                          const std::string& out_path) {
  // Without resizing, the record goes out exactly as loaded; the factors, mode and keep-centre are
  // not used.
  if (!settings.resize) return WriteOutput(out_path, record, settings.output);
  double factor_x = settings.factor_x, factor_y = settings.factor_y;
  // The factors are copied into locals first, so keep-centre can choose new ones for each picture
  // while the settings shared by a batch stay const.
  if (settings.keep_centre)
    ApplyKeepCentre(record.width, record.height, settings.width, settings.height, out_path,
                    settings.verbose, factor_x, factor_y);
  ImageRecord resized{};
  // Owning the copy here releases its pixels on every return path, whether the warp succeeds or
  // fails.
  PixelOwner resized_owner(resized);
  // A width of 0 means no --size was given, which happens only with --unwarp: the result then
  // keeps the source picture's size.
  const bool own_size = settings.width == 0;
  const int width = own_size ? record.width : settings.width;
  const int height = own_size ? record.height : settings.height;
  // Unwarp and warp take the same arguments, so only the function differs.
  if (!(settings.unwarp ? UnwarpImage : WarpImage)(record, resized, width, height, factor_x, factor_y,
                                                   settings.mode)) {
    if (record.info.biBitCount == 8) return "the warp refused the picture (8-bit pictures are not warped)";
    // The size and factors were checked when read, so a 24-bit picture fails only for memory.
    return "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " result";
  }
  std::string failure = WriteOutput(out_path, resized, settings.output);
  return failure;
}

// Only the last extension is replaced, and the directory is dropped: "/pics/scan.v2.tiff" gives
// "scan.v2.bmp" for the default format. Two inputs from different folders can therefore share a
// name, which RunBatch catches.
std::string BatchOutputName(const std::string& input, int format) {
  std::filesystem::path name = std::filesystem::path(input).filename();
  return name.replace_extension(std::string(".") + format_extension(format)).string();
}

namespace {

// Each job is written by the single thread that took its index, so no lock is needed.
struct BatchJob {
  std::string input;
  std::string output;
  std::string failure;  // set before the pool runs for a clash, else by the conversion
};

void ConvertJob(BatchJob& job, const LoadSettings& load, const ConvertSettings& convert) {
  // read_image_file runs here on the pool's thread: each call owns its decode objects.
  ImageRecord record{};
  PixelOwner owner(record);
  int32_t status = read_image_file(job.input.c_str(), load.max_width, load.max_height, record,
                                   load.flags, load.key_or_null());
  // A width below 1 is the sign that nothing loaded; the status then explains why.
  if (record.width < 1) {
    job.failure = "no picture loaded (status " + std::to_string(status) + ": " +
                  status_text(status) + ")";
  } else {
    job.failure = SaveConverted(record, convert, job.output);
  }
}

}  // namespace

int RunBatch(const std::vector<std::string>& inputs, const std::string& out_dir,
             const LoadSettings& load, const ConvertSettings& convert) {
  std::error_code error;
  // The error_code overload keeps a failure from throwing; whether the folder exists afterwards is
  // what decides.
  std::filesystem::create_directories(out_dir, error);
  if (!std::filesystem::is_directory(out_dir)) {
    std::fprintf(stderr, "flexscale-cli: cannot make the output directory %s\n", out_dir.c_str());
    return 1;
  }
  const InputFiles input_files = IdentifyInputs(inputs);
  std::vector<BatchJob> jobs(inputs.size());
  std::map<std::string, size_t> claimed;  // output name -> first input that writes it
  for (size_t i = 0; i < inputs.size(); ++i) {
    jobs[i].input = inputs[i];
    std::string name = BatchOutputName(inputs[i], convert.output.format);
    jobs[i].output = (std::filesystem::path(out_dir) / name).string();
    // The clash with an input is tested before the name is claimed, so a refused job never blocks
    // a later input from using that name.
    jobs[i].failure = OutputReplacesInput(jobs[i].output, input_files);
    if (!jobs[i].failure.empty()) continue;
    auto [first, added] = claimed.emplace(name, i);
    // The first input to want a name keeps it, and later ones fail: "a/x.png" and "b/x.jpg" both
    // give "x.bmp", so the second is reported against the first.
    if (!added) jobs[i].failure = "its output " + name + " is already written for " + inputs[first->second];
  }

  BatchProgress progress(jobs.size());
  std::atomic<size_t> next{0};
  // hardware_concurrency may return 0, hence the floor of 1.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t thread_count = std::min<size_t>(jobs.size(), cores);
  auto work = [&] {
    // The jobs already keep every core busy: each warp takes only its share of them.
    const size_t share = cores / std::max<size_t>(1, thread_count);
    // The previous limit is restored at the end, so the calling thread, which also runs this
    // lambda, leaves the batch with its own limit unchanged.
    const int previous = SetWarpThreadLimitForThisThread(static_cast<int>(std::max<size_t>(1, share)));
    // next++ hands out each index to exactly one thread; a thread stops once the counter passes
    // the last job.
    for (size_t i = next++; i < jobs.size(); i = next++) {
      progress.Started(jobs[i].input);
      if (jobs[i].failure.empty()) ConvertJob(jobs[i], load, convert);
      progress.Finished(!jobs[i].failure.empty());
    }
    SetWarpThreadLimitForThisThread(previous);
  };
  // The jobs are shared out as threads ask for them: when a thread cannot be started, the others
  // (this one at least) take its share.
  std::vector<std::thread> pool;
  try {
    // The count starts at 1 because the calling thread is a worker too. If a thread fails to
    // start, the exception is dropped and the remaining threads take on its jobs.
    for (size_t t = 1; t < thread_count; ++t) pool.emplace_back(work);
  } catch (...) {
  }
  work();
  for (std::thread& thread : pool) thread.join();
  // The progress line is cleared before the summary, so the two do not share a line.
  progress.Clear();

  size_t failed = 0;
  for (const BatchJob& job : jobs) failed += !job.failure.empty();
  std::printf("converted %zu of %zu files into %s\n", jobs.size() - failed, jobs.size(),
              out_dir.c_str());
  // A summary that cannot reach stdout fails the run, even when every file was converted.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "flexscale-cli: cannot write the summary to standard output\n");
    return 1;
  }
  if (failed == 0) return 0;
  std::fprintf(stderr, "flexscale-cli: %zu of %zu files failed:\n", failed, jobs.size());
  for (const BatchJob& job : jobs)
    if (!job.failure.empty())
      std::fprintf(stderr, "  %s: %s\n", job.input.c_str(), job.failure.c_str());
  return 1;
}
