/*
 * Recognises the container's header in a file's first block, checks the caller's key against it,
 * and XORs data with a 256-byte keystream built from a key and the fixed table below. crypt_open
 * parses a version-1 header (40 fixed bytes) or a version-2 header (variable, carrying an
 * enciphered file key) and sets the key the data keystream comes from. crypt_decode builds that
 * keystream on its first call and keeps its cursor across calls, while crypt_take_skip drops
 * header bytes that spill into later blocks. Sealing writes the same headers and enciphers with
 * the same XOR, which is its own inverse.
 */
#include "readers/crypt.h"

#include <cstring>

namespace {

// Fixed key material of the container cipher: 256 distinct 16-bit values, kept sign-extended in
// 32 bits; the keystream uses each entry's two low bytes, low byte first. Changing any value makes
// every container written before unreadable, so the table never changes.
constexpr int32_t crypt_table[256] = {
     25743, -32066,   4980,  18181,  25967,  13801, -31920, -21230,
     23077,  28946,   -543, -12626,  10276,  23699,   9914,  -5380,
     31050, -21818,  10677,  29050, -26974,  15294,  -3139, -21568,
     12067,  15626,  14213,  17221, -13712, -31370,   -433,  25371,
    -22633,  -4918, -31577,  13744, -14380,  24458,   8999,  32396,
     -6836,  28342,    818,   4119,   5587,   7048,  24505,  -8879,
     -9816, -24774,   4602,  26520,  22068,  -4418,  10813,  18534,
     31952, -17787,  21655, -26862,  -8835, -21958, -13912,  -5493,
     -6742, -27515, -29858, -18654,  19187,  29386, -21072, -14274,
     25054, -12056,  27493, -27098,   8349,  30972, -14644,  14268,
    -29232,   6941,  30338, -20419,  23361, -20194,  -8655,  22788,
     27815,  24144, -11444,  10053,   2661, -29890,  -4652, -29230,
    -32695,   -656,   9495, -17701,  -6066, -21719,  30829,  -3673,
     -7845,   2858,  25595, -16291,  -3581, -24465,  -7822, -11841,
     22340, -32274, -19251,   6890,   -183, -24996, -15081,   9496,
     28713,  31721,  16676,  13151,  23207,  13312,  20564,   1136,
    -26382,  27401,   3924,  -4006,  22883,   1063, -26403,   8775,
     13635,  20731,  -9611, -20934,  -3197,  32097,  -2774,  17112,
    -18558,  -2257,  -5541,  14109,  23500, -28166,  21617, -19421,
    -18217,   9937,  -5218, -17696, -26683,  28673, -26970, -14875,
      4390,  -7983, -14444, -14559,   6068,  14660,  -7040,  16797,
     -4330, -27173,  31825,  16191,  20126, -17583,   1910,  -7543,
     -4084,  24159,  -2899,  21591,  19018,  10102, -15939, -12891,
     14383,  12937,  -8132,  32072,  19262, -13631,   9803,   2481,
    -30107,   8776, -29866,  28335,  23743, -14848,  -3882,  -2261,
     24660, -29366, -18672,   4843,  -4908, -14911,  -8747, -14256,
       609,  23293,  28993, -32231,  25667, -17838,    636,  -1761,
    -24653,  12943,  -4995,  -1513, -16750, -28735,   9411, -14508,
     26159, -19730,  22556, -10620,   8710,  -6693,   4959, -21904,
    -25988, -21816, -18381, -30531,  30630, -14288,   -569, -13393,
    -20480,  20619, -17000, -28703,    823,  26125, -13265,  32271,
     24801,  31333, -25119,  28877,  -1216, -13697,  30606, -18866,
};

// Runs only at compile time through the static_assert below and compares the low 16 bits, the part
// the keystream uses.
constexpr bool all_distinct() {
  for (int i = 0; i < 256; ++i)
    for (int j = i + 1; j < 256; ++j)
      if ((crypt_table[i] & 0xFFFF) == (crypt_table[j] & 0xFFFF)) return false;
  return true;
}
static_assert(all_distinct(), "the keystream table needs 256 distinct 16-bit values");

// Deciphers the auxiliary block of a version-2 header and nothing else.
constexpr char auxiliary_key[] = "ferny";

// Seven bytes are compared, and the eighth header byte is written as zero but never checked.
constexpr unsigned char magic_v1[7] = {'K', 'W', 'E', 'N', 'C', '\n', 0};
constexpr unsigned char magic_v2[7] = {'K', 'W', 'E', 'N', '1', '\n', 0};
// A version-1 header is magic (8), key check (4), data sum (4), then zero padding up to 40 bytes.
constexpr long kV1HeaderLength = 40;
// Version-2 layout: magic at 0, check at 8, sum at 12, l1 at 16, the file key at 20, l3 at 20+l1,
// the auxiliary block at 24+l1, and l2 at 24+l1+l3, followed by l2 bytes that are skipped.
constexpr long kV2FixedLength = 28;  // magic, check, sum and the three length fields
constexpr uint32_t kFileKeySize = 128;
constexpr uint32_t kAuxiliarySize = 256;

uint32_t read_le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_le32(std::vector<unsigned char>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// Entry e of the 128 two-byte entries takes key byte e mod m, rotated left by (e / m) mod 7 bits:
// each pass over the key turns its bytes one bit further, so a short key does not simply repeat.
void crypt_build_keystream(crypt_state* state) {
  // The keystream is 128 two-byte entries, so every key length fills all 256 bytes, and a rotated
  // key byte is always a valid table index.
  const unsigned char* key = state->active_key;
  size_t m = key ? std::strlen(reinterpret_cast<const char*>(key)) : 0;
  state->keystream_begin = state->keystream;
  state->keystream_end = state->keystream + sizeof state->keystream;
  state->cursor = state->keystream_begin;
  if (m == 0) {  // crypt_open refuses empty keys; a zero keystream leaves data as it is
    std::memset(state->keystream, 0, sizeof state->keystream);
    return;
  }
  // For the key "abc" (m = 3), entries 0 to 2 use 'a', 'b', 'c' unrotated and entries 3 to 5
  // rotate them by 1, so 'a' (0x61) becomes 0xC2. The rotation returns to 0 at e / m = 7, 14 and
  // so on.
  for (size_t e = 0; e < 128; ++e) {
    unsigned b = key[e % m];
    unsigned r = (e / m) % 7;
    unsigned index = r == 0 ? b : ((b << r) & 0xFF) | (b >> (8 - r));
    uint32_t entry = static_cast<uint32_t>(crypt_table[index]);
    state->keystream[2 * e] = static_cast<unsigned char>(entry & 0xFF);
    state->keystream[2 * e + 1] = static_cast<unsigned char>((entry >> 8) & 0xFF);
  }
}

// Clearing the keystream pointers makes the first crypt_decode build the keystream from whichever
// active_key is set by then.
void start_state(crypt_state* state, const unsigned char* block, const char* key, uint32_t version) {
  std::memcpy(state->magic, block, sizeof state->magic);
  state->key_check = read_le32(block + 8);
  state->data_sum = static_cast<int32_t>(read_le32(block + 12));
  state->user_key = reinterpret_cast<const unsigned char*>(key);
  state->active_key = state->user_key;
  state->version = version;
  state->keystream_begin = nullptr;
  state->keystream_end = nullptr;
  state->cursor = nullptr;
}

// Only the 8-bit byte sum is compared, so different keys with the same sum pass.
bool key_passes(const crypt_state* state, const char* key) {
  return key[0] != '\0' && crypt_key_sum(key) == state->key_check;
}

// Each length is checked before the field that follows it is read: 28 + l1 <= n guarantees the
// four bytes of l3, and 28 + l1 + l3 <= n guarantees those of l2. A damaged layout therefore
// reports CRYPT_NOT_CONTAINER before the key is even tested.
int32_t open_v2(crypt_state* state, const char* key, const unsigned char* block, long n) {
  const uint64_t available = static_cast<uint64_t>(n);
  start_state(state, block, key, 2);
  uint32_t l1 = read_le32(block + 16);
  if (l1 > kFileKeySize || kV2FixedLength + uint64_t(l1) > available) return CRYPT_NOT_CONTAINER;
  const unsigned char* file_key = block + 20;
  uint32_t l3 = read_le32(block + 20 + l1);
  if (l3 > kAuxiliarySize || kV2FixedLength + uint64_t(l1) + l3 > available)
    return CRYPT_NOT_CONTAINER;
  const unsigned char* auxiliary = block + 24 + l1;
  uint32_t l2 = read_le32(block + 24 + l1 + l3);

  if (!key_passes(state, key)) return CRYPT_BAD_KEY;

  // A short file-key field is zero-extended to the full area before deciphering.
  std::memset(state->file_key_area, 0, sizeof state->file_key_area);
  std::memcpy(state->file_key_area, file_key, l1);
  // The file key is deciphered with the caller's key from keystream position 0 over all 128 bytes,
  // matching how crypt_seal_header enciphers it.
  crypt_scramble(state->file_key_area, kFileKeySize, key);
  if (l3 > 0) {
    // The auxiliary block is deciphered with the fixed auxiliary key into bytes 128 onward of the
    // area.
    std::memcpy(state->file_key_area + kFileKeySize, auxiliary, l3);
    crypt_scramble(state->file_key_area + kFileKeySize, l3, auxiliary_key);
  }
  // The keystream needs a non-empty file key whose terminating zero lies inside its 128 bytes.
  if (state->file_key_area[0] == 0 || !std::memchr(state->file_key_area, 0, kFileKeySize))
    return CRYPT_BAD_KEY;
  state->active_key = state->file_key_area;

  // For n = 512 and a header of 600 bytes, 512 is returned and 88 bytes are left for
  // crypt_take_skip to drop from the next blocks.
  uint64_t header = kV2FixedLength + uint64_t(l1) + l3 + l2;
  if (header > available) {
    state->skip_after_block = header - available;
    return static_cast<int32_t>(n);
  }
  return static_cast<int32_t>(header);
}

}  // namespace

// Wraps modulo 256, so "a" (97) and a key whose bytes sum to 353 give the same check.
uint32_t crypt_key_sum(const char* key) {
  uint32_t sum = 0;
  if (key)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) sum += *p;
  return sum & 0xFF;
}

// The skip is cleared first so that nothing from an earlier open on the same state carries over.
// The magic is tested before the key, so a plain file with a null key still reads as plain.
int32_t crypt_open(crypt_state* state, const char* key, const unsigned char* block, long n) {
  state->skip_after_block = 0;
  if (n < 8) return CRYPT_NOT_CONTAINER;
  uint32_t version;
  if (std::memcmp(block, magic_v1, sizeof magic_v1) == 0)
    version = 1;
  else if (std::memcmp(block, magic_v2, sizeof magic_v2) == 0)
    version = 2;
  else
    return CRYPT_NOT_CONTAINER;
  if (!key) return CRYPT_BAD_KEY;
  if (version == 2) return n < kV2FixedLength ? CRYPT_NOT_CONTAINER : open_v2(state, key, block, n);
  if (n < kV1HeaderLength) return CRYPT_NOT_CONTAINER;
  start_state(state, block, key, 1);
  return key_passes(state, key) ? static_cast<int32_t>(kV1HeaderLength) : CRYPT_BAD_KEY;
}

// With 88 bytes left and a 512-byte block, 88 is taken and the skip drops to 0. With 1000 left,
// the whole 512 is taken and 488 remain.
long crypt_take_skip(crypt_state* state, long n) {
  if (n <= 0 || state->skip_after_block == 0) return 0;
  long taken = state->skip_after_block < static_cast<uint64_t>(n)
                   ? static_cast<long>(state->skip_after_block)
                   : n;
  state->skip_after_block -= static_cast<uint64_t>(taken);
  return taken;
}

// The cursor wraps at the end of the 256 bytes and is stored back, so deciphering in several calls
// gives the same bytes as one call over the whole data.
void crypt_decode(crypt_state* state, unsigned char* data, long n) {
  if (!state->keystream_begin) crypt_build_keystream(state);
  unsigned char* cursor = state->cursor;
  unsigned char* const begin = state->keystream_begin;
  unsigned char* const end = state->keystream_end;
  for (long i = 0; i < n; ++i) {
    data[i] ^= *cursor;
    if (++cursor == end) cursor = begin;
  }
  state->cursor = cursor;
}

// Uses a throwaway state, so each call starts at keystream position 0 no matter what was
// deciphered before.
void crypt_scramble(unsigned char* data, long n, const char* key) {
  if (!key || key[0] == '\0') return;
  crypt_state state;
  state.active_key = reinterpret_cast<const unsigned char*>(key);
  state.keystream_begin = nullptr;
  crypt_decode(&state, data, n);
}

int crypt_seal_header(const char* key, int version, const char* file_key, uint32_t data_sum,
                      std::vector<unsigned char>& header) {
  // The version-2 file key must be 1 to 127 bytes long so that its terminating zero fits inside
  // the 128-byte area the reader checks.
  if (!key || key[0] == '\0' || (version != 1 && version != 2)) return 0;
  size_t file_key_length = 0;
  if (version == 2) {
    if (!file_key) return 0;
    file_key_length = std::strlen(file_key);
    if (file_key_length == 0 || file_key_length >= kFileKeySize) return 0;
  }
  const unsigned char* magic = version == 1 ? magic_v1 : magic_v2;
  // The seven magic bytes plus a pushed zero make the eight-byte magic field the reader copies.
  std::vector<unsigned char> out(magic, magic + sizeof magic_v1);
  out.push_back(0);
  put_le32(out, crypt_key_sum(key));
  put_le32(out, data_sum);
  if (version == 1) {
    out.resize(kV1HeaderLength, 0);
  } else {
    // The file key and its terminating zero. The reader zero-extends the field before deciphering,
    // so enciphering the zero-extended area and keeping its head is the exact inverse.
    unsigned char area[kFileKeySize] = {};
    std::memcpy(area, file_key, file_key_length);
    crypt_scramble(area, kFileKeySize, key);
    // l1 counts the terminating zero: "abc" gives l1 = 4, and the reader's deciphered area then
    // has its zero at index 3.
    uint32_t l1 = static_cast<uint32_t>(file_key_length + 1);
    put_le32(out, l1);
    out.insert(out.end(), area, area + l1);
    put_le32(out, 0);  // no auxiliary block
    put_le32(out, 0);  // nothing to skip
  }
  header.swap(out);
  return 1;
}

// Resets the keystream so the next crypt_decode starts at position 0 of data_key's keystream. Only
// the pointer is kept, so data_key must outlive the state.
void crypt_start_data(crypt_state* state, const char* data_key) {
  state->active_key = reinterpret_cast<const unsigned char*>(data_key);
  state->keystream_begin = nullptr;
}

int crypt_seal(const std::vector<unsigned char>& plain, const char* key, int version,
               const char* file_key, std::vector<unsigned char>& sealed) {
  // The sum wraps modulo 2^32, as the header's field holds it.
  uint32_t data_sum = 0;
  for (unsigned char byte : plain) data_sum += byte;
  std::vector<unsigned char> out;
  if (!crypt_seal_header(key, version, file_key, data_sum, out)) return 0;
  size_t header = out.size();
  out.insert(out.end(), plain.begin(), plain.end());
  // Only the bytes after the header are enciphered: version 1 with the caller's key, version 2
  // with the file key.
  crypt_scramble(out.data() + header, static_cast<long>(plain.size()),
                 version == 1 ? key : file_key);
  // `sealed` is replaced only on success and is left untouched when the header is refused.
  sealed.swap(out);
  return 1;
}
