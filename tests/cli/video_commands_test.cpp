// Runs flexscale-cli stream and maps on frames made in code and on clips ffmpeg makes, and the
// README's recipes as they are written.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/KeepCentre.h"
#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/pictures.h"

extern char** environ;

namespace {

struct CliRun {
  int exit_code = -1;  // -1 when the program was ended by a signal or did not end in time
  std::string err;
};

// The raw frame of a 24-bit record: its rows top first, three bytes a pixel, no padding.
std::vector<uint8_t> RawFrame(const ImageRecord& record) {
  std::vector<uint8_t> bytes;
  for (int row = record.height - 1; row >= 0; --row) {
    const uint8_t* pixels = RowPixel(record, row, 0);
    bytes.insert(bytes.end(), pixels, pixels + record.width * 3);
  }
  return bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct VideoCommands : testing::Test {
  ScratchDir dir;

  // Runs flexscale-cli with standard input from `in_path` and standard output to `out_path` (or to
  // `out_fd` when that is not -1). Gives up and kills the program after 60 seconds, so a hang fails.
  CliRun Cli(const std::vector<std::string>& args, const std::string& in_path, const std::string& out_path,
          int out_fd = -1) {
    std::vector<std::string> words = {FLEXSCALE_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string err_path = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    if (out_fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CliRun result;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      result.exit_code = WaitFor(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.err = Text(ReadWholeFile(err_path));
    return result;
  }

  static int WaitFor(pid_t pid) {
    int status = 0;
    for (int waited = 0; waited < 6000; ++waited) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  // Runs a bash command line in the scratch folder with flexscale-cli on the PATH; a pipeline fails
  // when any of its commands fails. Returns the exit code.
  int Shell(const std::string& command) {
    const std::string cli_dir = std::filesystem::path(FLEXSCALE_CLI_PATH).parent_path().string();
    const std::string script = dir.File("run.sh");
    std::ofstream(script) << "set -eo pipefail\ncd '" << dir.path() << "'\nexport PATH='" << cli_dir
                          << "':\"$PATH\"\n"
                          << command << "\n";
    const int status = std::system(("bash '" + script + "' >'" + dir.File("shell.log") + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string ShellLog() { return Text(ReadWholeFile(dir.File("shell.log"))); }

  // Standard output of a bash command line run as Shell runs it.
  std::string ShellOutput(const std::string& command) {
    if (Shell(command + " > out.txt") != 0) return "failed: " + ShellLog();
    return Text(ReadWholeFile(dir.File("out.txt")));
  }

  static void RequireFfmpeg() {
    ASSERT_EQ(std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1"), 0)
        << "these tests need ffmpeg and ffprobe: run scripts/setup";
  }
};

// ---- stream on frames made in code ------------------------------------------------------------

// Every frame comes out as WarpImage makes it from the same picture, for every kernel: the rows are
// turned over on the way in and out, so the warp sees the frame as a picture is stored.
TEST_F(VideoCommands, StreamWarpsEveryFrameAsThePictureWarp) {
  std::vector<ImageRecord> frames = {MakeNoise(37, 23, 1), MakeGradient(37, 23), MakeNoise(37, 23, 2)};
  std::vector<uint8_t> input;
  for (const ImageRecord& frame : frames) {
    std::vector<uint8_t> raw = RawFrame(frame);
    input.insert(input.end(), raw.begin(), raw.end());
  }
  const std::string in = dir.Write("in.raw", input), out = dir.File("out.raw");
  for (auto [name, mode] : {std::pair{"nearest", WARP_NEAREST}, {"bilinear", WARP_BILINEAR}, {"bspline", WARP_BSPLINE},
                            {"area", WARP_AREA}}) {
    CliRun run = Cli({"stream", "--in", "37x23", "--size", "50x31", "--warp", "120,80", "--mode", name}, in, out);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<uint8_t> expected;
    for (ImageRecord& frame : frames) {
      ImageRecord warped{};
      ASSERT_EQ(WarpImage(frame, warped, 50, 31, 1.2, 0.8, mode), 1);
      std::vector<uint8_t> raw = RawFrame(warped);
      expected.insert(expected.end(), raw.begin(), raw.end());
      FreePixels(warped);
    }
    EXPECT_EQ(ReadWholeFile(out), expected) << name;
  }
  for (ImageRecord& frame : frames) FreePixels(frame);

  // No input is no frames; -v says what was done.
  CliRun empty = Cli({"stream", "--in", "37x23", "--size", "50x31", "--keep-centre", "-v"}, "/dev/null", out);
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(ReadWholeFile(out).size(), 0u);
  EXPECT_NE(empty.err.find("stream: keep-centre factors 100.26,100\n"), std::string::npos) << empty.err;
  EXPECT_NE(empty.err.find("0 frames in"), std::string::npos) << empty.err;
  EXPECT_NE(empty.err.find("frames per second"), std::string::npos) << empty.err;
}

TEST_F(VideoCommands, StreamRefusesAPartialLastFrame) {
  ImageRecord frame = MakeGradient(10, 5);
  PixelOwner owner(frame);
  std::vector<uint8_t> input = RawFrame(frame);
  input.insert(input.end(), input.begin(), input.begin() + 100);  // frame 2 is cut short
  const std::string in = dir.Write("in.raw", input), out = dir.File("out.raw");
  CliRun run = Cli({"stream", "--in", "10x5", "--size", "10x5"}, in, out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("the input ended inside frame 2: 100 of its 150 bytes"), std::string::npos) << run.err;
  ImageRecord warped{};
  ASSERT_EQ(WarpImage(frame, warped, 10, 5, 1.0, 1.0, WARP_BILINEAR), 1);
  PixelOwner warped_owner(warped);
  EXPECT_EQ(ReadWholeFile(out), RawFrame(warped)) << "the whole frame before it is written";
  // Frames of another size than --in show the same way.
  run = Cli({"stream", "--in", "11x5", "--size", "10x5"}, in, out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("the input ended inside frame 2: 85 of its 165 bytes"), std::string::npos) << run.err;
}

// A closed output ends the stream with status 1 and no message, never with the signal.
TEST_F(VideoCommands, StreamEndsQuietlyWhenTheOutputCloses) {
  ImageRecord frame = MakeNoise(64, 48, 3);
  PixelOwner owner(frame);
  std::vector<uint8_t> input;
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> raw = RawFrame(frame);
    input.insert(input.end(), raw.begin(), raw.end());
  }
  const std::string in = dir.Write("in.raw", input);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  CliRun run = Cli({"stream", "--in", "64x48", "--size", "96x48"}, in, "", ends[1]);
  close(ends[1]);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "");
}

// The output closes while the input stays open and silent: the reading thread must not keep the
// stream from ending.
TEST_F(VideoCommands, StreamEndsWhenTheOutputClosesWhileTheInputWaits) {
  ImageRecord frame = MakeNoise(8, 8, 4);
  PixelOwner owner(frame);
  const std::string fifo = dir.File("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int out_ends[2];
  ASSERT_EQ(pipe(out_ends), 0);
  close(out_ends[0]);
  std::promise<void> stream_ended;
  std::thread feeder([&, ended = stream_ended.get_future()] {
    // Opening blocks until the stream opens its end; one frame, then silence until it has ended.
    int in = open(fifo.c_str(), O_WRONLY);
    std::vector<uint8_t> raw = RawFrame(frame);
    [[maybe_unused]] ssize_t written = write(in, raw.data(), raw.size());
    const bool in_time = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    close(in);
    EXPECT_TRUE(in_time) << "the stream waited for its input to end";
  });
  CliRun run = Cli({"stream", "--in", "8x8", "--size", "8x8"}, fifo, "", out_ends[1]);
  stream_ended.set_value();
  close(out_ends[1]);
  feeder.join();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "");
}

TEST_F(VideoCommands, UsageErrorsExitWith2) {
  const std::string out = dir.File("out.raw"), x = dir.File("x.pgm"), y = dir.File("y.pgm");
  const std::vector<std::vector<std::string>> cases = {
      {"stream", "--size", "10x10"},
      {"stream", "--in", "10x10"},
      {"stream", "--in", "0x10", "--size", "10x10"},
      {"stream", "--in", "10x10", "--size", "10"},
      {"stream", "--in", "10x10", "--size", "10x10", "--warp", "151,100"},
      {"stream", "--in", "10x10", "--size", "10x10", "--warp", "100,100", "--keep-centre"},
      {"stream", "--in", "10x10", "--size", "10x10", "--mode", "cubic"},
      {"stream", "--in", "10x10", "--size", "10x10", "--pix-fmt", "yuv420p"},
      {"stream", "--in", "10x10", "--size", "10x10", "frames.raw"},
      {"stream", "--in", "30000x30000", "--size", "10x10"},  // 2.7 GB a frame
      {"stream", "--in", "10x10", "--size", "10x10", "--x-map", x},
      {"maps", "--in", "10x10", "--size", "10x10", "--x-map", x},
      {"maps", "--in", "10x10", "--size", "10x10", "--x-map", x, "--y-map", x},
      {"maps", "--in", "70000x10", "--size", "10x10", "--x-map", x, "--y-map", y},
      {"maps", "--in", "10x10", "--size", "10x10", "--x-map", x, "--y-map", y, "--mode", "nearest"},
      {"maps", "--in", "10x10", "--size", "10x10", "--x-map", x, "--y-map", y, "--keep-centre", "--warp", "1,1"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& word : args) shown += word + " ";
    CliRun run = Cli(args, "/dev/null", out);
    EXPECT_EQ(run.exit_code, 2) << shown;
    EXPECT_NE(run.err.find("usage: flexscale-cli " + args[0]), std::string::npos) << shown << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(x));
  for (const char* command : {"stream", "maps"}) {
    CliRun help = Cli({command, "--help"}, "/dev/null", out);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(Text(ReadWholeFile(out)).rfind(std::string("usage: flexscale-cli ") + command, 0), 0u);
  }
}

// ---- maps ---------------------------------------------------------------------------------------

// A 16-bit PGM's samples, rows top first; empty when the header is not the one maps writes.
std::vector<int> ReadMap(const std::string& path, int width, int height) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  if (bytes.size() != header.size() + size_t(width) * height * 2 || Text(bytes).rfind(header, 0) != 0) return {};
  std::vector<int> samples;
  for (size_t at = header.size(); at < bytes.size(); at += 2) samples.push_back(bytes[at] << 8 | bytes[at + 1]);
  return samples;
}

struct MapsCase {
  int width, height, target_width, target_height;
  std::string warp;  // empty: --keep-centre
};
void PrintTo(const MapsCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " -> " << c.target_width << "x" << c.target_height << " " << c.warp;
}

class MapsMatchTheWarp : public VideoCommands, public testing::WithParamInterface<MapsCase> {};

// The maps hold exactly the samples the nearest kernel takes: warped, a picture whose pixels hold
// their own coordinates says where each result pixel came from.
TEST_P(MapsMatchTheWarp, NearestKernel) {
  const MapsCase& c = GetParam();
  ImageRecord picture = MakeRecord24(c.width, c.height);
  PixelOwner owner(picture);
  for (int row = 0; row < c.height; ++row)
    for (int column = 0; column < c.width; ++column) {
      uint8_t* pixel = RowPixel(picture, row, column);
      pixel[0] = uint8_t(column);
      pixel[1] = uint8_t(row);
      pixel[2] = uint8_t(column >> 8 | (row >> 8) << 4);
    }
  double factor_x, factor_y;
  std::vector<std::string> args = {"maps", "--in", std::to_string(c.width) + "x" + std::to_string(c.height),
                                   "--size", std::to_string(c.target_width) + "x" + std::to_string(c.target_height),
                                   "--x-map", dir.File("x.pgm"), "--y-map", dir.File("y.pgm")};
  if (c.warp.empty()) {
    KeepCentreFactors factors;
    ASSERT_EQ(ChooseKeepCentreFactors(c.width, c.height, c.target_width, c.target_height, factors), 1);
    factor_x = factors.factor_x;
    factor_y = factors.factor_y;
    args.push_back("--keep-centre");
  } else {
    factor_x = std::stod(c.warp.substr(0, c.warp.find(','))) / 100;
    factor_y = std::stod(c.warp.substr(c.warp.find(',') + 1)) / 100;
    args.insert(args.end(), {"--warp", c.warp});
  }
  CliRun run = Cli(args, "/dev/null", dir.File("out.txt"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<int> x_map = ReadMap(dir.File("x.pgm"), c.target_width, c.target_height);
  std::vector<int> y_map = ReadMap(dir.File("y.pgm"), c.target_width, c.target_height);
  ASSERT_FALSE(x_map.empty());
  ASSERT_FALSE(y_map.empty());

  ImageRecord warped{};
  ASSERT_EQ(WarpImage(picture, warped, c.target_width, c.target_height, factor_x, factor_y, WARP_NEAREST), 1);
  PixelOwner warped_owner(warped);
  int mismatches = 0;
  for (int top = 0; top < c.target_height; ++top)
    for (int column = 0; column < c.target_width; ++column) {
      const uint8_t* pixel = RowPixel(warped, c.target_height - 1 - top, column);
      const int source_column = pixel[0] | (pixel[2] & 15) << 8;
      const int source_row = c.height - 1 - (pixel[1] | (pixel[2] >> 4) << 8);  // counted from the top
      const size_t at = size_t(top) * c.target_width + column;
      if (x_map[at] != source_column || y_map[at] != source_row) {
        if (++mismatches <= 5)
          ADD_FAILURE() << "result (" << column << ", " << top << "): maps (" << x_map[at] << ", " << y_map[at]
                        << "), warp (" << source_column << ", " << source_row << ")";
      }
    }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Warps, MapsMatchTheWarp,
                         testing::Values(MapsCase{300, 200, 400, 200, ""}, MapsCase{300, 200, 123, 77, "150,0"},
                                         MapsCase{300, 200, 300, 200, "100,100"},
                                         MapsCase{301, 199, 900, 600, "60,140.5"},
                                         MapsCase{1000, 10, 7, 333, "130,80"}));

TEST_F(VideoCommands, MapsReportAFileTheyCannotWrite) {
  CliRun run = Cli({"maps", "--in", "10x10", "--size", "20x10", "--x-map", dir.File("x.pgm"), "--y-map",
                 dir.File("missing/y.pgm")},
                "/dev/null", dir.File("out.txt"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("missing/y.pgm"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.pgm"))) << "neither map is written";
}

// ---- through ffmpeg -----------------------------------------------------------------------------

// A clip ffmpeg makes goes through stream and back into ffmpeg: every frame arrives, and a frame
// decoded from the lossless result equals convert of the same frame.
TEST_F(VideoCommands, StreamBetweenTwoFfmpegs) {
  RequireFfmpeg();
  ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 12 -f rawvideo -pix_fmt bgr24 - |\n"
                  "  flexscale-cli stream --in 320x240 --size 426x240 --keep-centre |\n"
                  "  ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 426x240 -r 10 -i - -c:v ffv1 out.mkv"),
            0)
      << ShellLog();
  EXPECT_EQ(ShellOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=nb_read_frames,width,height -of csv=p=0 out.mkv"),
            "426,240,12\n");
  ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -vf 'select=eq(n\\,7)' -frames:v 1 frame7.bmp\n"
                  "flexscale-cli convert frame7.bmp converted7.bmp --size 426x240 --keep-centre\n"
                  "ffmpeg -v error -i converted7.bmp -f rawvideo -pix_fmt bgr24 converted7.raw\n"
                  "ffmpeg -v error -i out.mkv -vf 'select=eq(n\\,7)' -frames:v 1 -f rawvideo -pix_fmt bgr24 streamed7.raw"),
            0)
      << ShellLog();
  std::vector<uint8_t> streamed = ReadWholeFile(dir.File("streamed7.raw"));
  EXPECT_EQ(streamed.size(), 426u * 240 * 3);
  EXPECT_TRUE(streamed == ReadWholeFile(dir.File("converted7.raw")));
}

// The maps in ffmpeg's remap filter give what stream gives with the nearest kernel.
TEST_F(VideoCommands, RemapWithTheMapsEqualsNearestStream) {
  RequireFfmpeg();
  ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 5 -f rawvideo -pix_fmt bgr24 clip.raw\n"
                  "flexscale-cli maps --in 320x240 --size 400x300 --warp 130,80 --x-map x.pgm --y-map y.pgm\n"
                  "flexscale-cli stream --in 320x240 --size 400x300 --warp 130,80 --mode nearest < clip.raw > nearest.raw\n"
                  "ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 320x240 -i clip.raw -i x.pgm -i y.pgm \\\n"
                  "  -filter_complex '[0:v][1:v][2:v]remap' -f rawvideo -pix_fmt bgr24 remapped.raw"),
            0)
      << ShellLog();
  std::vector<uint8_t> nearest = ReadWholeFile(dir.File("nearest.raw"));
  EXPECT_EQ(nearest.size(), 5u * 400 * 300 * 3);
  EXPECT_TRUE(nearest == ReadWholeFile(dir.File("remapped.raw")));
}

// A file of the source tree, whole.
std::string SourceFile(const std::string& name) {
  std::ifstream file(std::filesystem::path(__FILE__).parent_path() / "../.." / name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The README's fenced block that contains `marker`, as written.
std::string ReadmeRecipe(const std::string& marker) {
  const std::string all = SourceFile("README.md");
  const size_t found = all.find(marker);
  if (found == std::string::npos) return "";
  const size_t start = all.rfind("```", found), end = all.find("```", found);
  if (start == std::string::npos || end == std::string::npos) return "";
  return all.substr(all.find('\n', start) + 1, end - all.find('\n', start) - 1);
}

// The recipes run as the README gives them on a 1440x1080 clip with sound: the result is
// 1920x1080 with every frame and the sound. The help page gives the same commands.
TEST_F(VideoCommands, ReadmeRecipesWorkAsWritten) {
  RequireFfmpeg();
  ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i testsrc=size=1440x1080:rate=25 -f lavfi -i sine=frequency=440 "
                  "-t 0.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac in.mp4"),
            0)
      << ShellLog();
  for (const char* marker : {"flexscale-cli stream --in 1440x1080", "flexscale-cli maps --in 1440x1080"}) {
    const std::string recipe = ReadmeRecipe(marker);
    ASSERT_FALSE(recipe.empty()) << "README has no recipe with " << marker;
    EXPECT_NE(SourceFile("docs/flexscale.html").find(recipe), std::string::npos) << "the help page differs:\n" << recipe;
    std::filesystem::remove(dir.File("out.mp4"));
    ASSERT_EQ(Shell(recipe), 0) << recipe << "\n" << ShellLog();
    EXPECT_EQ(ShellOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=nb_read_frames,width,height -of csv=p=0 out.mp4"),
              "1920,1080,10\n")
        << marker;
    EXPECT_EQ(ShellOutput("ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 out.mp4"),
              "audio\n")
        << marker;
  }
}

}  // namespace
