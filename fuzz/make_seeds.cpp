// Writes the seed corpora of the fuzz targets: small files made by the test support, plain and
// sealed in both container versions, one folder per target under the folder given. Usage:
// make_seeds DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "readers/crypt.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/library_files.h"
#include "tests/support/module_files.h"

namespace {

// The key the read targets pass with every load (read_image_fuzzer.cpp).
const char* const FUZZ_KEY = "fuzz key";

// One seed folder, root/target, made on construction. A failed write is remembered rather than
// stopping the run, so main can still write every folder and exit with 1 afterwards. Files open
// with "wb", so a seed left by an earlier run is replaced.
class SeedFolder {
 public:
  // mkdir's results are ignored, so folders from an earlier run are reused. A folder that really
  // could not be made shows up later as failed opens in Write.
  SeedFolder(const std::string& root, const std::string& target) : path_(root + "/" + target) {
    mkdir(root.c_str(), 0755);
    mkdir(path_.c_str(), 0755);
  }
  void Write(const std::string& name, const Bytes& bytes) {
    std::string file_name = path_ + "/" + name;
    FILE* file = std::fopen(file_name.c_str(), "wb");
    if (!file) {
      std::perror(file_name.c_str());
      failed_ = true;
      return;
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (std::fclose(file) != 0) failed_ = true;
  }
  // The file itself and the file sealed for `key` in both container versions.
  void WriteWithSealed(const std::string& name, const Bytes& plain, const char* key) {
    Write(name, plain);
    Bytes sealed;
    // A seal that fails skips that variant without marking the folder failed. Version 1 gets no
    // file key and version 2 gets "file key". For example, 8-bit is followed by 8-bit.v1 and
    // 8-bit.v2.
    if (crypt_seal(plain, key, 1, nullptr, sealed)) Write(name + ".v1", sealed);
    if (crypt_seal(plain, key, 2, "file key", sealed)) Write(name + ".v2", sealed);
  }
  bool failed() const { return failed_; }

 private:
  std::string path_;
  bool failed_ = false;
};

// The crypt target's input: key length, key, then the file.
Bytes WithKey(const char* key, const Bytes& file) {
  std::string text = key ? key : "";
  // The first byte is the key length, which the crypt target reads back as data[0] % 24. The keys
  // here are at most 22 bytes, so it comes back unchanged. A null key gives 0, which the target
  // reads as no key. For "k" the input is 1, 'k', then the file.
  Bytes input{static_cast<unsigned char>(key ? text.size() : 0)};
  input.insert(input.end(), text.begin(), text.end());
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

void CryptSeeds(SeedFolder& folder) {
  Bytes plain;
  // Bytes are i * 7 cut to 8 bits; since 7 is odd, the 5000 bytes repeat every 256. short_plain is
  // the first 100 of them.
  for (int i = 0; i < 5000; ++i) plain.push_back(static_cast<unsigned char>(i * 7));
  Bytes short_plain(plain.begin(), plain.begin() + 100);
  // Key lengths 1, 8 and 22 name the seeds through tag, as in long-v2-22. A failed short seal also
  // skips the long seed of that version.
  for (const char* key : {"k", "fuzz key", "a longer key of twenty"}) {
    std::string tag = std::to_string(std::string(key).size());
    for (int version : {1, 2}) {
      Bytes sealed;
      if (!crypt_seal(short_plain, key, version, "file key", sealed)) continue;
      folder.Write("short-v" + std::to_string(version) + "-" + tag, WithKey(key, sealed));
      if (!crypt_seal(plain, key, version, "file key", sealed)) continue;
      folder.Write("long-v" + std::to_string(version) + "-" + tag, WithKey(key, sealed));
    }
  }
  // Unsealed inputs, which the target expects delivered byte for byte whenever crypt_open finds no
  // container. no-key carries a length byte of 0.
  folder.Write("plain", WithKey("k", short_plain));
  folder.Write("no-key", WithKey(nullptr, short_plain));
}

void BmpSeeds(SeedFolder& folder) {
  struct Seed {
    const char* name;
    BmpSpec spec;
  };
  BmpSpec bits24;
  BmpSpec bits8;
  bits8.bits = 8;
  bits8.colours_used = 16;
  bits8.width = 7;
  BmpSpec bits4;
  bits4.bits = 4;
  bits4.width = 9;
  BmpSpec bits2;
  bits2.bits = 2;
  BmpSpec bits1;
  bits1.bits = 1;
  bits1.width = 33;
  // os2_core and gap start from bits8 (width 7, 16 colours used), and os2_core sets colours_used
  // back to 0.
  BmpSpec os2_core = bits8;
  os2_core.header_size = 12;
  os2_core.colours_used = 0;
  BmpSpec os2_long = bits24;
  os2_long.header_size = 64;
  BmpSpec top_down = bits24;
  top_down.height = -3;
  BmpSpec gap = bits8;
  gap.extra_offset = 10;
  BmpSpec v5 = bits24;
  v5.header_size = 124;
  BmpSpec rgb555{.width = 3, .height = 2, .bits = 16, .pixels = {0x7C00, 0x03E0, 0x001F, 0, 1, 2}};
  // fields565 keeps rgb555's six pixel words and adds compression 3 with explicit masks, so the
  // same values are read under two layouts.
  BmpSpec fields565 = rgb555;
  fields565.compression = 3;
  fields565.masks = {0xF800, 0x07E0, 0x001F};
  BmpSpec alpha32{.header_size = 124, .width = 2, .height = 2, .bits = 32, .compression = 3,
                  .pixels = {0xFF102030, 0x00102030, 0x80000000, 0x80FF0000},
                  .masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}};
  // The run-length seeds supply their encoded stream as pixel_data instead of pixels.
  BmpSpec rle8{.width = 4, .height = 3, .bits = 8, .compression = 1,
               .pixel_data = {4, 5, 0, 0, 0, 3, 7, 8, 9, 0, 0, 2, 1, 1, 1, 2, 0, 1}};
  BmpSpec rle4{.width = 5, .height = 2, .bits = 4, .compression = 2,
               .pixel_data = {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 1}};
  const Seed seeds[] = {{"24-bit", bits24},     {"8-bit", bits8},       {"4-bit", bits4},
                        {"2-bit", bits2},       {"1-bit", bits1},       {"os2-core", os2_core},
                        {"os2-long", os2_long}, {"top-down", top_down}, {"gap", gap},
                        {"v5", v5},             {"rgb555", rgb555},     {"fields565", fields565},
                        {"alpha32", alpha32},   {"rle8", rle8},         {"rle4", rle4}};
  for (const Seed& seed : seeds) folder.WriteWithSealed(seed.name, MakeBmp(seed.spec), FUZZ_KEY);
}

void JpegSeeds(SeedFolder& folder) {
  struct Seed {
    const char* name;
    JpegSpec spec;
  };
  JpegSpec colour;
  JpegSpec grey;
  grey.kind = JpegKind::Grey;
  JpegSpec progressive;
  progressive.progressive = true;
  progressive.gradient = true;
  progressive.width = 24;
  progressive.height = 20;
  // 17 x 9 is not a multiple of 8 either way, so the decoder meets partial 8 x 8 blocks at the
  // right and bottom edges.
  JpegSpec odd;
  odd.width = 17;
  odd.height = 9;
  odd.gradient = true;
  odd.quality = 40;
  JpegSpec cmyk;
  cmyk.kind = JpegKind::Cmyk;
  JpegSpec plain_cmyk = cmyk;
  plain_cmyk.adobe_marker = false;
  JpegSpec turned = odd;
  // turned is odd plus a raw APP1 payload that starts with the Exif signature.
  turned.app1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  const Seed seeds[] = {{"plain-cmyk", plain_cmyk},
                        {"turned", turned},
                        {"colour", colour},
                        {"grey", grey},
                        {"progressive", progressive},
                        {"odd", odd},
                        {"cmyk", cmyk}};
  for (const Seed& seed : seeds) folder.WriteWithSealed(seed.name, MakeJpeg(seed.spec), FUZZ_KEY);
}

// Indices 0..colours-1 in a pattern with runs and changes, so the LZW table grows and resets.
Bytes Pattern(int width, int height, int colours) {
  // Worked for colours 4: i = 0..6 gives 0, 1, 2, 0, 1, 1, 3. colours must be at least 1 for the
  // modulo, and at most 256 for the uint8_t cast to keep every index.
  Bytes indices;
  for (int i = 0; i < width * height; ++i)
    indices.push_back(static_cast<uint8_t>((i / 3 + i % 5) % colours));
  return indices;
}

std::vector<PaletteColour> Palette(int colours) {
  // Each entry is i * 37 and i * 91 cut to 8 bits, then 255 - i; entry 7 is {3, 125, 248}. The
  // third byte never wraps, since at most 200 colours are asked for.
  std::vector<PaletteColour> table;
  for (int i = 0; i < colours; ++i)
    table.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91),
                     static_cast<uint8_t>(255 - i)});
  return table;
}

void GifSeeds(SeedFolder& folder) {
  // Copies of plain inherit its 4-colour global table. local adds a 16-colour local table with
  // indices up to 15, so only the local table covers every pixel.
  GifSpec plain{.width = 6, .height = 4, .indices = Pattern(6, 4, 4)};
  plain.global_table = Palette(4);
  GifSpec interlaced = plain;
  interlaced.width = 5;
  interlaced.height = 10;
  interlaced.indices = Pattern(5, 10, 4);
  interlaced.interlaced = true;
  GifSpec local = plain;
  local.local_table = Palette(16);
  local.indices = Pattern(6, 4, 16);
  local.transparent_index = 3;
  local.version = "87a";
  local.aspect = 49;
  GifSpec small_codes = plain;
  small_codes.min_code_size = 2;
  // 1200 pixels over 200 colours need 8-bit indices, so the codes start wider than in the 4-colour
  // seeds.
  GifSpec wide_codes{.width = 40, .height = 30, .indices = Pattern(40, 30, 200)};
  wide_codes.global_table = Palette(200);
  // cut encodes only the first 10 of its 24 pixels and leaves out the end code, so the stream
  // stops short.
  GifSpec cut = plain;
  cut.encoded_pixels = 10;
  cut.end_code = false;
  GifSpec stray = plain;
  stray.before_image = {0x00, 0x21, 0xFE, 0x01, 0x41, 0x00};
  const std::pair<const char*, GifSpec> seeds[] = {{"plain", plain},
                                                   {"interlaced", interlaced},
                                                   {"local", local},
                                                   {"small-codes", small_codes},
                                                   {"wide-codes", wide_codes},
                                                   {"cut", cut},
                                                   {"stray", stray}};
  for (const auto& [name, spec] : seeds) folder.WriteWithSealed(name, MakeGif(spec), FUZZ_KEY);
}

void TargaSeeds(SeedFolder& folder) {
  Bytes rgb;
  // rgb has 36 bytes, three per pixel of 4 x 3. The 16-bit seed takes the first 24 (two per
  // pixel), and the 32-bit seed appends 12 more to reach 48 (four per pixel).
  for (int i = 0; i < 4 * 3 * 3; ++i) rgb.push_back(static_cast<uint8_t>(i * 23));
  TargaSpec top_down{.image_type = 2, .width = 4, .height = 3, .depth = 24, .pixels = rgb};
  TargaSpec bottom_up = top_down;
  bottom_up.descriptor = 0;
  bottom_up.id = {'i', 'd'};
  TargaSpec sixteen{.image_type = 2,
                    .width = 4,
                    .height = 3,
                    .depth = 16,
                    .pixels = Bytes(rgb.begin(), rgb.begin() + 24)};
  Bytes rgba = rgb;
  rgba.insert(rgba.end(), rgb.begin(), rgb.begin() + 12);
  TargaSpec thirty_two{.image_type = 2, .width = 4, .height = 3, .depth = 32, .pixels = rgba};
  TargaSpec mapped{.image_type = 1,
                   .width = 4,
                   .height = 3,
                   .depth = 8,
                   .map_type = 1,
                   .map = Palette(6),
                   .pixels = Pattern(4, 3, 6)};
  TargaSpec grey{
      .image_type = 3, .width = 4, .height = 3, .depth = 8, .pixels = Pattern(4, 3, 250)};
  TargaSpec run_length = top_down;
  run_length.image_type = 10;
  // TargaRunLength's second argument equals each seed's depth / 8: 3 here, then 1, 1 and 2. Here
  // all 36 bytes are 7, so every pixel is alike.
  run_length.pixels = TargaRunLength(Bytes(36, 7), 3);
  TargaSpec mapped_runs = mapped;
  mapped_runs.image_type = 9;
  mapped_runs.descriptor = 0;
  mapped_runs.pixels = TargaRunLength(Pattern(4, 3, 2), 1);
  TargaSpec grey_runs = grey;
  grey_runs.image_type = 11;
  grey_runs.pixels = TargaRunLength(Pattern(4, 3, 250), 1);
  TargaSpec right_to_left = bottom_up;
  right_to_left.descriptor = 0x10;
  TargaSpec grey_alpha{.image_type = 11, .width = 4, .height = 3, .depth = 16, .descriptor = 0x28,
                       .pixels = TargaRunLength(Pattern(4, 6, 250), 2)};
  // map16 replaces the palette with 6 raw 16-bit map entries, the first 12 bytes of rgb. map is
  // cleared so that only map_bytes supplies them.
  TargaSpec map16 = mapped;
  map16.map_entry_size = 16;
  map16.map_length = 6;
  map16.map.clear();
  map16.map_bytes = Bytes(rgb.begin(), rgb.begin() + 12);
  const std::pair<const char*, TargaSpec> seeds[] = {
      {"top-down", top_down}, {"bottom-up", bottom_up},     {"16-bit", sixteen},
      {"32-bit", thirty_two}, {"mapped", mapped},           {"grey", grey},
      {"runs", run_length},   {"mapped-runs", mapped_runs}, {"grey-runs", grey_runs},
      {"right-to-left", right_to_left}, {"grey-alpha", grey_alpha}, {"map-16", map16}};
  for (const auto& [name, spec] : seeds) folder.WriteWithSealed(name, MakeTarga(spec), FUZZ_KEY);
}

void FitsSeeds(SeedFolder& folder) {
  std::vector<int64_t> values;
  // i * i * 5 - 20 for i = 0..11 gives -20, -15, 0, 25 and so on up to 585, twelve values for the
  // 4 x 3 and 3 x 4 pictures.
  for (int i = 0; i < 12; ++i) values.push_back(i * i * 5 - 20);
  folder.WriteWithSealed("8-bit", MakeFits(8, 4, 3, BigEndian(values, 1)), FUZZ_KEY);
  folder.WriteWithSealed(
      "16-bit", MakeFits(16, 4, 3, BigEndian(values, 2), {FitsCard("BZERO", "32768")}), FUZZ_KEY);
  folder.WriteWithSealed("32-bit", MakeFits(32, 3, 4, BigEndian(values, 4)), FUZZ_KEY);
  folder.WriteWithSealed(
      "float", MakeFits(-32, 4, 3, BigEndianReal({1.5, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4)),
      FUZZ_KEY);
  folder.Write("flat", MakeFits(8, 2, 2, Bytes(4, 9)));
  // BZERO 9.2E18 lies just below 2^63 (about 9.22E18), so the scaled values come close to the edge
  // of a 64-bit integer. flat and scaled get no sealed copies.
  folder.Write("scaled", MakeFits(16, 4, 3, BigEndian(values, 2),
                                  {FitsCard("BSCALE", "-2.5D0"), FitsCard("BZERO", "9.2E18")}));
  // A primary header with NAXIS 0 and no data, followed by an IMAGE extension holding 4 x 3 x 1
  // 16-bit values, so the picture is found only in the extension.
  Bytes extension = FitsFile({FitsCard("SIMPLE", "T"), FitsCard("BITPIX", "8"), FitsCard("NAXIS", "0"),
                              FitsCard("END")},
                             {});
  Bytes image = FitsFile({FitsCard("XTENSION", "'IMAGE'"), FitsCard("BITPIX", "16"), FitsCard("NAXIS", "3"),
                          FitsCard("NAXIS1", "4"), FitsCard("NAXIS2", "3"), FitsCard("NAXIS3", "1"),
                          FitsCard("PCOUNT", "0"), FitsCard("GCOUNT", "1"), FitsCard("END")},
                         BigEndian(values, 2));
  extension.insert(extension.end(), image.begin(), image.end());
  folder.Write("extension", extension);
}

// The picture with a wide-gamut profile embedded: the conversion to sRGB runs on every load.
LibraryPicture Profiled(LibraryPicture picture) {
  picture.icc_profile = WideGamutProfile();
  return picture;
}

void PngSeeds(SeedFolder& folder) {
  // The palette picture gets 16 entries, but palette_alpha covers only the first three.
  LibraryPicture palette = RampPicture(7, 5, 1, 4);
  for (int i = 0; i < 16; ++i) palette.palette.push_back({uint8_t(i * 16), uint8_t(200 - i), 7});
  palette.palette_alpha = {0, 128, 255};
  // Only rgb8, rgba16 and interlaced get sealed copies; the rest are written plain.
  folder.WriteWithSealed("rgb8", MakePng(RampPicture(9, 7, 3, 8)), FUZZ_KEY);
  folder.WriteWithSealed("rgba16", MakePng(RampPicture(9, 7, 4, 16)), FUZZ_KEY);
  folder.Write("grey2", MakePng(RampPicture(9, 7, 1, 2)));
  folder.Write("grey-alpha8", MakePng(RampPicture(9, 7, 2, 8)));
  folder.Write("palette", MakePng(palette));
  folder.WriteWithSealed("interlaced", MakePng(RampPicture(9, 7, 4, 8), true), FUZZ_KEY);
  folder.Write("profile", MakePng(Profiled(RampPicture(9, 7, 4, 8))));
}

void TiffSeeds(SeedFolder& folder) {
  LibraryPicture palette = RampPicture(7, 5, 1, 8);
  // The TIFF palette has all 256 entries, and pages puts two pictures of different sizes in one
  // file. Only rgb8 and jpeg are sealed.
  for (int i = 0; i < 256; ++i) palette.palette.push_back({uint8_t(i), uint8_t(255 - i), 7});
  folder.WriteWithSealed("rgb8", MakeTiff({RampPicture(9, 7, 3, 8)}), FUZZ_KEY);
  folder.Write("rgba16", MakeTiff({RampPicture(9, 7, 4, 16)}));
  folder.Write("grey1", MakeTiff({RampPicture(9, 7, 1, 1)}));
  folder.Write("palette", MakeTiff({palette}));
  folder.Write("tiles", MakeTiff({RampPicture(20, 18, 3, 8)}, TiffLayout::Tiles));
  folder.Write("planes", MakeTiff({RampPicture(9, 7, 3, 16)}, TiffLayout::Planes));
  folder.WriteWithSealed("jpeg", MakeTiff({RampPicture(16, 16, 3, 8)}, TiffLayout::Jpeg), FUZZ_KEY);
  folder.Write("pages", MakeTiff({RampPicture(4, 3, 1, 8), RampPicture(5, 2, 3, 8)}));
  folder.Write("profile", MakeTiff({Profiled(RampPicture(9, 7, 3, 8))}));
}

void WebpSeeds(SeedFolder& folder) {
  // Only lossless and lossy-alpha are sealed; the animation seed holds two frames.
  folder.WriteWithSealed("lossless", MakeWebp(RampPicture(9, 7, 3, 8)), FUZZ_KEY);
  folder.Write("lossless-alpha", MakeWebp(RampPicture(9, 7, 4, 8)));
  folder.Write("lossy", MakeWebp(RampPicture(16, 16, 3, 8), false, 50));
  folder.WriteWithSealed("lossy-alpha", MakeWebp(RampPicture(16, 16, 4, 8), false, 50), FUZZ_KEY);
  folder.Write("animation", MakeAnimatedWebp({RampPicture(8, 8, 3, 8), RampPicture(8, 8, 4, 8)}));
  folder.Write("profile", MakeWebp(Profiled(RampPicture(9, 7, 4, 8))));
}

void HeifSeeds(SeedFolder& folder) {
  for (bool avif : {false, true}) {
    const std::string name = avif ? "avif" : "heic";
    // MakeHeif can return empty Bytes. Such seeds are skipped without marking the folder failed,
    // and only the colour seed is sealed.
    Bytes colour = MakeHeif(RampPicture(16, 16, 3, 8), avif, 30);
    Bytes alpha = MakeHeif(RampPicture(16, 16, 4, 8), avif, 30);
    if (!colour.empty()) folder.WriteWithSealed(name, colour, FUZZ_KEY);
    if (!alpha.empty()) folder.Write(name + "-alpha", alpha);
    LibraryPicture code_points = RampPicture(16, 16, 3, 8);
    code_points.nclx_primaries = 12;  // Display P3
    code_points.nclx_transfer = 13;   // the sRGB curve
    // Each format also gets one seed with an embedded profile and one with nclx code points, named
    // like heic-profile and avif-code-points.
    for (const auto& [suffix, picture] :
         {std::pair{"-profile", Profiled(RampPicture(16, 16, 4, 8))}, std::pair{"-code-points", code_points}}) {
      Bytes file = MakeHeif(picture, avif, 30);
      if (!file.empty()) folder.Write(name + suffix, file);
    }
  }
}

void RoundTripSeeds(SeedFolder& folder) {
  // The round-trip target reads bit 0 of byte 0 as 8-bit, byte 1 plus 1 as width and byte 2 % 64
  // plus 1 as height. So 24-bit is 5 x 4 with its last seven bytes cycled into pixels. 8-bit is 7
  // x 3, with its bytes cycled through the palette first.
  folder.Write("24-bit", Bytes{0, 4, 3, 10, 20, 30, 40, 50, 60, 70});
  folder.Write("8-bit", Bytes{1, 6, 2, 0, 0, 0, 255, 255, 255, 1, 0, 1, 1, 0});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  SeedFolder crypt(root, "crypt_open_fuzzer");
  CryptSeeds(crypt);
  SeedFolder round_trip(root, "bmp_round_trip_fuzzer");
  RoundTripSeeds(round_trip);
  SeedFolder bmp(root, "read_bmp_fuzzer");
  BmpSeeds(bmp);
  SeedFolder jpeg(root, "read_jpeg_fuzzer");
  JpegSeeds(jpeg);
  SeedFolder gif(root, "read_gif_fuzzer");
  GifSeeds(gif);
  SeedFolder targa(root, "read_targa_fuzzer");
  TargaSeeds(targa);
  SeedFolder fits(root, "read_fits_fuzzer");
  FitsSeeds(fits);
  SeedFolder png(root, "read_png_fuzzer");
  PngSeeds(png);
  SeedFolder tiff(root, "read_tiff_fuzzer");
  TiffSeeds(tiff);
  SeedFolder webp(root, "read_webp_fuzzer");
  WebpSeeds(webp);
  SeedFolder heif(root, "read_heif_fuzzer");
  HeifSeeds(heif);
  // Exits with 1 if any folder had a failed open or close. Skipped seals and empty HEIF files do
  // not count.
  bool failed = false;
  for (const SeedFolder* folder :
       {&crypt, &round_trip, &bmp, &jpeg, &gif, &targa, &fits, &png, &tiff, &webp, &heif})
    failed |= folder->failed();
  return failed ? 1 : 0;
}
