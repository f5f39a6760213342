// stream: the warp applied to video. Warps raw frames from standard input onto standard output, the
// way ffmpeg pipes them. The frame sizes and the warp are read by one routine that `maps` shares.
#pragma once
#include <string>

#include "cli/command_arguments.h"
#include "image/Warp.h"

// Frames of in_width x in_height resized to out_width x out_height with the warp.
struct VideoWarp {
  int in_width = 0;
  int in_height = 0;
  int out_width = 0;
  int out_height = 0;
  double factor_x = 1.0;
  double factor_y = 1.0;
  int mode = WARP_BILINEAR;
  bool verbose = false;
};

// Reads --in and --size (both required), --warp or --keep-centre, --mode when `takes_mode`, and -v;
// keep-centre factors are chosen here and said as the option promises, with `command` naming the
// lines. Returns "" or what is wrong with the options.
std::string ReadVideoWarp(const Arguments& args, bool takes_mode, const char* command, VideoWarp& warp);

// `flexscale-cli stream ...`: returns the tool's exit code.
int RunStream(int argc, char** argv);
