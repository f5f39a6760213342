/*
 * Tests the container cipher. crypt_open recognises a version-1 or version-2 header in a first
 * block and checks the caller's key against a byte sum. It returns the header length,
 * CRYPT_NOT_CONTAINER or CRYPT_BAD_KEY. crypt_decode then deciphers data from keystream position 0
 * and keeps its place across calls, and crypt_take_skip releases the part of a header skip lying
 * past the block. The helpers build headers byte by byte so that single fields can be made wrong,
 * and crypt_seal must produce containers that open and decode back.
 */
#include "readers/crypt.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the value low byte first, four bytes.
void PutLe32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// A version-1 header of `length` bytes: magic, the given seventh and eighth bytes, key check.
Bytes V1Header(const char* key, size_t length = 40, unsigned char seventh = 0, unsigned char eighth = 0) {
  // crypt_open requires the seventh byte to be zero and ignores the eighth.
  Bytes out = {'K', 'W', 'E', 'N', 'C', '\n', seventh, eighth};
  PutLe32(out, crypt_key_sum(key));
  // Bytes 12..15 are the data sum, left at zero here.
  PutLe32(out, 0);
  out.resize(length, 0);
  return out;
}

// A version-2 header built field by field. `file_key_field` holds the L1 plain bytes of the file-key
// field (L1 = its size unless `l1` overrides it); the rest of the 128-byte area is zero when enciphered.
struct V2Fields {
  const char* key = "open sesame";
  Bytes file_key_field = {'f', 'k', 0};
  Bytes auxiliary;
  uint32_t l2 = 0;
  int64_t l1 = -1;  // when >= 0, written in place of the true length
  int64_t l3 = -1;
};

Bytes V2Header(const V2Fields& f) {
  // The layout is a 20-byte fixed part, then the L1 key-field bytes, L3 and the auxiliary block,
  // then L2 and the skip, so the length is 28 + L1 + L3 + L2.
  Bytes out = {'K', 'W', 'E', 'N', '1', '\n', 0, 0x5A};
  PutLe32(out, crypt_key_sum(f.key));
  PutLe32(out, 0);
  unsigned char area[128] = {};
  std::memcpy(area, f.file_key_field.data(), std::min<size_t>(f.file_key_field.size(), 128));
  // The whole 128-byte area is scrambled with the caller's key, but only its first L1 bytes are
  // written.
  crypt_scramble(area, 128, f.key);
  PutLe32(out, f.l1 >= 0 ? uint32_t(f.l1) : uint32_t(f.file_key_field.size()));
  out.insert(out.end(), area, area + std::min<size_t>(f.file_key_field.size(), 128));
  Bytes aux = f.auxiliary;
  // The auxiliary block is scrambled with the fixed key "ferny", not with the caller's key.
  crypt_scramble(aux.data(), long(aux.size()), "ferny");
  PutLe32(out, f.l3 >= 0 ? uint32_t(f.l3) : uint32_t(aux.size()));
  out.insert(out.end(), aux.begin(), aux.end());
  PutLe32(out, f.l2);
  // The skipped bytes are filler 0xEE.
  out.insert(out.end(), f.l2, 0xEE);
  return out;
}

// Scrambling zeros yields the keystream bytes themselves, which the keystream tests compare.
Bytes Keystream(const char* key, size_t length = 256) {
  Bytes data(length, 0);
  crypt_scramble(data.data(), long(length), key);
  return data;
}

struct OpenCase {
  const char* name;
  Bytes block;
  const char* key;
  int32_t expected;
};

class CryptOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(CryptOpen, RecognisesHeaderAndChecksKey) {
  const OpenCase& c = GetParam();
  crypt_state state{};
  // On success the result is the header length in bytes.
  EXPECT_EQ(crypt_open(&state, c.key, c.block.data(), long(c.block.size())), c.expected);
}

V2Fields WithAux() {
  V2Fields f;
  f.auxiliary = Bytes(256, 7);
  f.l2 = 5;
  return f;
}
V2Fields FileKey(Bytes field) {
  V2Fields f;
  f.file_key_field = std::move(field);
  return f;
}
V2Fields Lengths(int64_t l1, int64_t l3) {
  V2Fields f;
  f.l1 = l1;
  f.l3 = l3;
  return f;
}

V2Fields EmptyKey() {
  V2Fields f;
  f.key = "";
  return f;
}

Bytes Terminated(Bytes bytes) {
  bytes.push_back(0);
  return bytes;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// V2Minimal is 28+3 bytes, and WithAux adds 256 auxiliary and 5 skipped bytes. A key field of 127
// 'q' plus its zero fills all 128. Keys are compared by byte sum, so a header made for "ab" opens
// with "ba". A v1 block under 40 bytes or a v2 block under 27+1 reads as plain. A missing key is
// refused even when the v1 block holds only 8 bytes. The file key must end in a zero within 128
// bytes and must not be empty.
INSTANTIATE_TEST_SUITE_P(
    Headers, CryptOpen,
    testing::Values(
        OpenCase{"SevenBytesArePlain", Cut(V1Header("k"), 7), "k", CRYPT_NOT_CONTAINER},
        OpenCase{"PlainBytes", Bytes(100, 'x'), nullptr, CRYPT_NOT_CONTAINER},
        OpenCase{"SeventhByteNotZero", V1Header("k", 40, '!'), "k", CRYPT_NOT_CONTAINER},
        OpenCase{"EighthByteIgnored", V1Header("k", 40, 0, 0xFF), "k", 40},
        OpenCase{"V1ShortBlockIsPlain", V1Header("k", 39), "k", CRYPT_NOT_CONTAINER},
        OpenCase{"V1NoKeyEvenWhenShort", V1Header("k", 8), nullptr, CRYPT_BAD_KEY},
        OpenCase{"V1WrongKey", V1Header("right"), "wrong", CRYPT_BAD_KEY},
        OpenCase{"V1SameByteSum", V1Header("ab"), "ba", 40},
        OpenCase{"V1EmptyKey", V1Header(""), "", CRYPT_BAD_KEY},
        OpenCase{"V2Minimal", V2Header({}), "open sesame", 28 + 3},
        OpenCase{"V2AuxiliaryAndSkip", V2Header(WithAux()), "open sesame", 28 + 3 + 256 + 5},
        OpenCase{"V2NoKey", V2Header({}), nullptr, CRYPT_BAD_KEY},
        OpenCase{"V2WrongKey", V2Header({}), "open sesamf", CRYPT_BAD_KEY},
        OpenCase{"V2Below28IsPlain", Cut(V2Header({}), 27), "open sesame", CRYPT_NOT_CONTAINER},
        OpenCase{"V2FileKeyOver128", V2Header(Lengths(129, -1)), "open sesame", CRYPT_NOT_CONTAINER},
        OpenCase{"V2FileKeyPastBlock", Cut(V2Header(FileKey(Bytes(100, 'q'))), 127),
                 "open sesame", CRYPT_NOT_CONTAINER},
        OpenCase{"V2AuxiliaryOver256", V2Header(Lengths(-1, 257)), "open sesame",
                 CRYPT_NOT_CONTAINER},
        OpenCase{"V2AuxiliaryPastBlock", V2Header(Lengths(-1, 200)), "open sesame",
                 CRYPT_NOT_CONTAINER},
        OpenCase{"V2FullFileKeyArea", V2Header(FileKey(Terminated(Bytes(127, 'q')))), "open sesame",
                 28 + 128},
        OpenCase{"V2FileKeyWithoutZero", V2Header(FileKey(Bytes(128, 'q'))), "open sesame",
                 CRYPT_BAD_KEY},
        OpenCase{"V2EmptyFileKey", V2Header(FileKey({0, 'x', 0})), "open sesame", CRYPT_BAD_KEY},
        OpenCase{"V2EmptyCallerKey", V2Header(EmptyKey()), "", CRYPT_BAD_KEY}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(CryptOpen, ReadsHeaderFieldsAndTheAuxiliaryBlock) {
  V2Fields fields = WithAux();
  fields.auxiliary = Bytes{1, 2, 3};
  Bytes block = V2Header(fields);
  // Written little-endian, these bytes must be read back as 0x12345678.
  block[12] = 0x78, block[13] = 0x56, block[14] = 0x34, block[15] = 0x12;  // data sum
  crypt_state state{};
  // 28 + 3 key-field bytes + 3 auxiliary bytes + 5 skipped bytes = 39.
  ASSERT_EQ(crypt_open(&state, "open sesame", block.data(), long(block.size())), 28 + 3 + 3 + 5);
  EXPECT_EQ(state.version, 2u);
  EXPECT_EQ(state.key_check, crypt_key_sum("open sesame"));
  EXPECT_EQ(state.data_sum, 0x12345678);
  EXPECT_EQ(0, std::memcmp(state.magic, "KWEN1\n\0\x5A", 8));
  EXPECT_STREQ(reinterpret_cast<const char*>(state.active_key), "fk");
  // The deciphered auxiliary block sits right after the 128-byte key area.
  EXPECT_EQ(Bytes(state.file_key_area + 128, state.file_key_area + 131), (Bytes{1, 2, 3}));
}

TEST(CryptOpen, SkipPastTheBlockIsCarriedOver) {
  V2Fields fields;
  fields.l2 = 100;
  Bytes header = V2Header(fields);  // 28 + 3 + 100 bytes
  crypt_state state{};
  // The block holds only 60 of the 131 header bytes, so the call returns 60 and carries the
  // remaining 71 in skip_after_block.
  ASSERT_EQ(crypt_open(&state, "open sesame", header.data(), 60), 60);
  EXPECT_EQ(state.skip_after_block, 71u);
  // Each call gives at most what is asked: 50, then the last 21, then 0.
  EXPECT_EQ(crypt_take_skip(&state, 50), 50);
  EXPECT_EQ(crypt_take_skip(&state, 50), 21);
  EXPECT_EQ(crypt_take_skip(&state, 50), 0);
}

TEST(CryptKeySum, IsTheByteSumModulo256) {
  EXPECT_EQ(crypt_key_sum(nullptr), 0u);
  // 0xFF + 0x02 = 0x101, whose low byte is 1.
  EXPECT_EQ(crypt_key_sum("\xFF\x02"), 1u);
  EXPECT_EQ(crypt_key_sum("ab"), crypt_key_sum("ba"));
}

// A one-byte key walks through its seven left rotations, one per two-byte entry, then starts over:
// entry e of key "A" is entry 0 of the key made of 'A' rotated left by e mod 7 bits.
TEST(CryptKeystream, RotatesTheKeyLeftThroughSevenSteps) {
  const Bytes stream = Keystream("A");
  const unsigned char rotations[7] = {0x41, 0x82, 0x05, 0x0A, 0x14, 0x28, 0x50};
  // The 256-byte stream holds 128 two-byte entries, and every one is checked.
  for (int e = 0; e < 128; ++e) {
    const char single[2] = {char(rotations[e % 7]), 0};
    Bytes expected = Keystream(single, 2);
    ASSERT_EQ(stream[2 * e], expected[0]) << "entry " << e;
    ASSERT_EQ(stream[2 * e + 1], expected[1]) << "entry " << e;
  }
}

TEST(CryptKeystream, LongerKeysRotateAfterEachPass) {
  const Bytes stream = Keystream("AB");
  // Entries 0..3 of "AB" are A, B, then both rotated by one bit.
  EXPECT_EQ(Bytes(stream.begin() + 4, stream.begin() + 8), Keystream("\x82\x84", 4));
  // Two entries per pass over 7 rotations make 14 entries, or 28 bytes, so the stream repeats at
  // byte 28.
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 4), Bytes(stream.begin() + 28, stream.begin() + 32));
}

TEST(CryptKeystream, WrapsAfter256BytesAndContinuesAcrossCalls) {
  Bytes whole = Keystream("wrap", 700);
  // The keystream has a period of 256 bytes.
  for (size_t i = 256; i < whole.size(); ++i) ASSERT_EQ(whole[i], whole[i - 256]) << i;

  Bytes sealed;
  // Sealing zeros leaves the raw keystream as the data after the 40-byte version-1 header.
  ASSERT_EQ(crypt_seal(Bytes(700, 0), "wrap", 1, nullptr, sealed), 1);
  crypt_state state{};
  ASSERT_EQ(crypt_open(&state, "wrap", sealed.data(), long(sealed.size())), 40);
  Bytes data(sealed.begin() + 40, sealed.end());
  EXPECT_EQ(data, whole);  // the data keystream starts at position 0 after the header
  // 1+255 ends exactly at position 256, and 3 then 441 reach 700 across 512. Decoding to zeros
  // proves the state keeps its position between calls.
  size_t pieces[] = {1, 255, 3, 441};
  size_t at = 0;
  for (size_t piece : pieces) {
    crypt_decode(&state, data.data() + at, long(piece));
    at += piece;
  }
  EXPECT_EQ(data, Bytes(700, 0));
}

// Containers written by earlier builds must keep opening: the table and the keystream are fixed.
TEST(CryptKeystream, IsStable) {
  // Pins the first 8 keystream bytes for "key", so any change to the table or the rotation fails
  // here.
  EXPECT_EQ(Keystream("key", 8), (Bytes{0x5D, 0xC0, 0x29, 0xAB, 0xE9, 0x7B, 0x7C, 0x02}));
}

struct SealCase {
  int version;
  std::string file_key;  // empty: none
};
class CryptSeal : public testing::TestWithParam<SealCase> {};

TEST_P(CryptSeal, OpensAndDecodesToThePlainBytes) {
  Bytes plain(1000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + 3);
  Bytes sealed;
  const std::string& file_key = GetParam().file_key;
  ASSERT_EQ(crypt_seal(plain, "a key", GetParam().version, file_key.empty() ? nullptr : file_key.c_str(),
                       sealed),
            1);
  crypt_state state{};
  int32_t header = crypt_open(&state, "a key", sealed.data(), long(sealed.size()));
  ASSERT_GT(header, 0);
  EXPECT_EQ(state.version, uint32_t(GetParam().version));
  uint32_t sum = 0;
  // data_sum is the plain bytes summed into a uint32_t.
  for (unsigned char byte : plain) sum += byte;
  EXPECT_EQ(uint32_t(state.data_sum), sum);
  Bytes data(sealed.begin() + header, sealed.end());
  // This confirms sealing actually changed the bytes before they are decoded.
  EXPECT_NE(data, plain);
  crypt_decode(&state, data.data(), long(data.size()));
  EXPECT_EQ(data, plain);
}

// A 127-character file key is the longest accepted, since it plus its zero fill the 128-byte area.
INSTANTIATE_TEST_SUITE_P(Versions, CryptSeal,
                         testing::Values(SealCase{1, ""}, SealCase{2, "f"},
                                         SealCase{2, "a file key of some length"},
                                         SealCase{2, std::string(127, 'z')}));

TEST(CryptSeal, RefusesKeysItCannotWrite) {
  Bytes sealed;
  const std::string long_file_key(128, 'z');
  // Refused in turn: a null or empty key, version 3, version 2 with no or an empty file key, and a
  // 128-character file key. None of them writes to sealed.
  EXPECT_EQ(crypt_seal({1}, nullptr, 1, nullptr, sealed), 0);
  EXPECT_EQ(crypt_seal({1}, "", 1, nullptr, sealed), 0);
  EXPECT_EQ(crypt_seal({1}, "k", 3, nullptr, sealed), 0);
  EXPECT_EQ(crypt_seal({1}, "k", 2, nullptr, sealed), 0);
  EXPECT_EQ(crypt_seal({1}, "k", 2, "", sealed), 0);
  EXPECT_EQ(crypt_seal({1}, "k", 2, long_file_key.c_str(), sealed), 0);
  EXPECT_TRUE(sealed.empty());
}

}  // namespace
