// maps: the warp's nearest-source positions as two 16-bit PGM pictures, the maps ffmpeg's remap
// filter takes, so the warp can run inside one ffmpeg command.
#pragma once

// `flexscale-cli maps ...`: returns the tool's exit code.
int RunMaps(int argc, char** argv);
