// Writes the seed corpora of the fuzz targets: small files made by the test support, plain and sealed
// in both container versions, one folder per target under the folder given. Usage: make_seeds DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "readers/crypt.h"
#include "tests/support/pictures.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The key the read targets pass with every load (read_image_fuzzer.cpp).
const char* const FUZZ_KEY = "fuzz key";

class SeedFolder {
 public:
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
  Bytes input{static_cast<unsigned char>(key ? text.size() : 0)};
  input.insert(input.end(), text.begin(), text.end());
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

void CryptSeeds(SeedFolder& folder) {
  Bytes plain;
  for (int i = 0; i < 5000; ++i) plain.push_back(static_cast<unsigned char>(i * 7));
  Bytes short_plain(plain.begin(), plain.begin() + 100);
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
  folder.Write("plain", WithKey("k", short_plain));
  folder.Write("no-key", WithKey(nullptr, short_plain));
}

void RoundTripSeeds(SeedFolder& folder) {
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
  return crypt.failed() || round_trip.failed() ? 1 : 0;
}
