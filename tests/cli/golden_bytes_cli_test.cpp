// Pins the bytes flexscale-cli writes: a table of pictures made in code (every reader, 24-bit and
// palette pictures) is converted with every load reduction and every warp kernel, and each written
// file must hash to the value recorded before the code behind it was reshaped. A changed hash means
// a changed output byte; record a new value only for a change meant to alter output.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bmp_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/module_files.h"
#include "tests/support/pictures.h"

namespace {

// One picture to convert: the name is written into the scratch folder as is, so it becomes both
// the file the tool reads and the label that opens its line of hashes.
struct Input {
  const char* name;  // file name: its extension chooses the reader
  Bytes bytes;
};

// Builds every input in code on each call, so the test needs no picture files on disk. The list
// order must match the order of kRecorded, because the whole joined text is compared at once.
std::vector<Input> Inputs() {
  GifSpec gif{.width = 23, .height = 17};
  // Gives 391 indices (23 × 17), each in 0..12, so every pixel names one of the 13 table colours;
  // for example i = 2 gives 14 % 13 = 1.
  for (int i = 0; i < 23 * 17; ++i) gif.indices.push_back(uint8_t(i * 7 % 13));
  // Every channel stays within a byte: at i = 12 the colour is 228, 118, 144, the largest red and
  // blue and the smallest green in the table.
  for (int i = 0; i < 13; ++i) gif.global_table.push_back({uint8_t(i * 19), uint8_t(250 - i * 11), uint8_t(i * i)});
  // A copy that differs only by interlacing and transparent index 3. Its recorded line equals the
  // plain one hash for hash, so neither setting may change a written byte.
  GifSpec interlaced = gif;
  interlaced.interlaced = true;
  interlaced.transparent_index = 3;

  TargaSpec targa{.width = 21, .height = 14};
  // 882 bytes, three per pixel of the 21 × 14 picture, with values i * 31 % 256.
  for (int i = 0; i < 21 * 14 * 3; ++i) targa.pixels.push_back(uint8_t(i * 31 % 256));

  Bytes fits_data;
  // 216 bytes, one for each of the 18 × 12 cells passed with them to MakeFits.
  for (int i = 0; i < 18 * 12; ++i) fits_data.push_back(uint8_t(i * 5 % 256));

  return {
      {"colour.bmp", MakeBmp({.width = 37, .height = 23})},
      {"palette.bmp", MakeBmp({.width = 19, .height = 11, .bits = 8})},
      {"top-down.bmp", MakeBmp({.width = 13, .height = -9, .bits = 4})},
      {"gradient.jpg", MakeJpeg({.width = 48, .height = 40, .gradient = true})},
      {"grey.jpg", MakeJpeg({.width = 35, .height = 22, .kind = JpegKind::Grey, .gradient = true})},
      {"noise.jpg", MakeJpeg({.width = 64, .height = 48, .progressive = true, .quality = 80, .noise = true})},
      {"large.jpg", MakeJpeg({.width = 400, .height = 300, .gradient = true, .restart_rows = 2})},
      {"plain.gif", MakeGif(gif)},
      {"interlaced.gif", MakeGif(interlaced)},
      {"colour.tga", MakeTarga(targa)},
      {"grey.fts", MakeFits(8, 18, 12, fits_data)},
  };
}

// Load reductions (each written as loaded) and warps (24-bit pictures only).
const std::vector<std::vector<std::string>> kLoads = {
    {},
    {"--flags", "1"},
    {"--flags", "2"},
    {"--flags", "0x82"},
    {"--flags", "0x182"},
    {"--flags", "0x202"},
    {"--flags", "4", "--max", "20x15"},
    {"--flags", "0xc", "--max", "20x15"},
};
// Appended after kLoads for every input, so each recorded line holds 14 hashes: the 8 loads, then
// these 6.
const std::vector<std::vector<std::string>> kWarps = {
    {"--size", "50x31", "--mode", "nearest", "--warp", "120,80"},
    {"--size", "50x31", "--mode", "bilinear", "--warp", "120,80"},
    {"--size", "50x31", "--mode", "bspline", "--warp", "120,80"},
    {"--size", "9x57", "--mode", "bilinear", "--warp", "0,150"},
    {"--size", "71x7", "--mode", "bspline", "--warp", "150,0"},
    {"--size", "33x33", "--mode", "nearest"},
};

// Recorded values, one line per input: the loads in order (the first as the window loads), then
// the warps.
const char* const kRecorded[] = {
    "colour.bmp:"
    " bc8dc50b2875b9f4 eb6bff99a6a080e8 ce267ad3fd80542d c4b4bab27529bae2"
    " ce267ad3fd80542d 237381293f3b45d9 edb5e059333965c8 bc8dc50b2875b9f4"
    " 820ae7796ccb9244 c6923269b0635115 41e970d1c3aceab5 22f480bd21d65c5e"
    " 1b2ec4499223be5d 5a4e97fe9e1497f7",
    "palette.bmp:"
    " 535ee6a052318e70 1b730c377aea88c2 dc7a2a2577de8b8c 97b25aa28bee7bac"
    " dc7a2a2577de8b8c edab0895f8a54d89 535ee6a052318e70 535ee6a052318e70"
    " 464e53f630de89ff 915b080a822dc26e 1ae930aa4d2d24e0 433097c9a4117e83"
    " 6a7901a7057ca2d8 335365153dc0a182",
    "top-down.bmp:"
    " 2416296a6b321c37 222237eccc68e4d8 40f4770f3bc4f426 058698233229bc77"
    " 40f4770f3bc4f426 0450baa10b8b4b26 2416296a6b321c37 2416296a6b321c37"
    " 39355a7c0d492efa 16759d05d1948c7d ed00ddb98391c855 7084c4f10b3e69c5"
    " eb6e4321cfdaff71 cf07512bcffcf250",
    "gradient.jpg:"
    " 5e799951edbafff8 f2bd9eea9276e6be 524b5119f3ebfe14 b8ab492bf8f5db41"
    " b8ab492bf8f5db41 524b5119f3ebfe14 6b65520035da169f d089aaf8f3b8a1dc"
    " 8e79d4e208cf4fa9 c9a0a1a34a3e21ae b0e3a14d34fc8a77 4f7d80aff75af3ea"
    " 38c2a1fe737a1bd8 a334ad3d51bae6c5",
    "grey.jpg:"
    " deca1d0806e3257b deca1d0806e3257b 229e53f99a9b417b 229e53f99a9b417b"
    " 229e53f99a9b417b 229e53f99a9b417b 47fa1926f51465c9 deca1d0806e3257b"
    " fe0b80dc6d336360 652e8a753a862c55 e8b926903dae5302 1e4cbd6cc99abbab"
    " 8d7f916df0eb8e44 038f2c536288b0ab",
    "noise.jpg:"
    " 01bd35de52743733 b1501e7cce8057b8 a0f4ab412b8503d1 49363f05cb567f6b"
    " 49363f05cb567f6b a0f4ab412b8503d1 217745f32c38065a fd4f364704a1718d"
    " 85cbb915c503cfa7 a4352ccd7bfd0fba 0961ce583248552c 6ce188c9409b5586"
    " 3397973f26c8d166 bff0a285071f90e5",
    "large.jpg:"
    " c6a3947d47c54642 fee1f1e549fe1275 b9dcd9c60bbff3a5 4b628a797d130698"
    " 4b628a797d130698 b9dcd9c60bbff3a5 aa3a1b0ae9cd1240 1d91010667f6d247"
    " 163e2e5c9f052eaa 06acd96e9f3e669f f846ad8cc466ba32 a3a4033e84d3a2ee"
    " 901aca209ba5b524 2cfa3ff172498267",
    "plain.gif:"
    " 5c56955983745c45 f23dde1f4e8c8eca 615dad0dbc32e139 cc4e3171039d07e5"
    " 615dad0dbc32e139 dec3ecfe1cd7ac23 8fd280e2f502c496 5c56955983745c45"
    " 4acd5efd7a83b5ba 01aa0c09477af237 99e377026dd764b1 fde7827d49c98dda"
    " 2f88b9c42cca73b8 f0d8f6d96557bb51",
    "interlaced.gif:"
    " 5c56955983745c45 f23dde1f4e8c8eca 615dad0dbc32e139 cc4e3171039d07e5"
    " 615dad0dbc32e139 dec3ecfe1cd7ac23 8fd280e2f502c496 5c56955983745c45"
    " 4acd5efd7a83b5ba 01aa0c09477af237 99e377026dd764b1 fde7827d49c98dda"
    " 2f88b9c42cca73b8 f0d8f6d96557bb51",
    "colour.tga:"
    " 55939a5ea863910e cfb5dd22d6bf673e 8cfe6b09c89fc4f7 2a3e2839c476dd7e"
    " 8cfe6b09c89fc4f7 42df6ced3924b6f7 4406eaab3e2766cb 55939a5ea863910e"
    " 93c554e63da4eed6 71f7b06edcd2f77b c8fd172d7ae70c5f 9d95e56688f6eff2"
    " 8398e1df6fd5ac45 c3619e7fcf4a374d",
    "grey.fts:"
    " 76efcbd00e713009 fddebbf7f4baa03f a140588b446b6873 214cce2d35abbcee"
    " a140588b446b6873 920f11d30520a07b 76efcbd00e713009 76efcbd00e713009"
    " c7726d79820923f3 22b9053a275a005c bb0b69cd1676a133 732bac634d0ea3e7"
    " 8afa6a987ee76889 69e3c9f01b9c6249",
};

// Builds the expected text from kRecorded, one line per input, and the actual text from 14 runs of
// the tool per input. It then compares the two in one step, so any changed byte, order or exit
// status shows up.
TEST(GoldenBytes, EveryReaderAndKernelWritesTheRecordedBytes) {
  ScratchDir dir;
  std::string recorded;
  for (const char* line : kRecorded) recorded += std::string(line) + "\n";
  std::string written;
  for (const Input& input : Inputs()) {
    const std::string path = dir.Write(input.name, input.bytes);
    std::string line = std::string(input.name) + ":";
    // Loads first, then warps, in the same order as the hashes on each recorded line.
    std::vector<std::vector<std::string>> cases = kLoads;
    cases.insert(cases.end(), kWarps.begin(), kWarps.end());
    for (const std::vector<std::string>& options : cases) {
      const std::string out = dir.File("out.bmp");
      // Removing the previous case's output means a run that exits 0 is hashed only from the file
      // it wrote itself.
      std::remove(out.c_str());
      std::vector<std::string> args = {"convert", path, out};
      args.insert(args.end(), options.begin(), options.end());
      const ChildResult result = RunChild(FLEXSCALE_CLI_PATH, args);
      // " %016llx" needs 17 characters plus the terminator, and " exit%d" needs at most 16 for any
      // int, so 24 bytes hold either.
      char hash[24];
      if (result.exit_code == 0) {
        std::snprintf(hash, sizeof hash, " %016llx", static_cast<unsigned long long>(Fnv1a(ReadWholeFile(out))));
      } else {
        // A failed run is written as " exitN" instead of a hash. No recorded value has this form,
        // so every case must exit 0.
        std::snprintf(hash, sizeof hash, " exit%d", result.exit_code);
      }
      line += hash;
    }
    // Each line ends with a newline, like the lines built from kRecorded, so the two texts line up
    // when printed.
    written += line + "\n";
  }
  // On a mismatch the lines written are printed whole, ready to compare line by line.
  EXPECT_EQ(written, recorded);
}

}  // namespace
