#include "readers/byte_source.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers/reader.h"
#include "tests/support/reader_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + i / 256);
  return bytes;
}

Bytes Seal(const Bytes& plain, int version, const char* key = "the key") {
  Bytes sealed;
  EXPECT_EQ(crypt_seal(plain, key, version, version == 2 ? "file key" : nullptr, sealed), 1);
  return sealed;
}

// A version-2 container whose header skips `skip` bytes after its last length field.
Bytes SealWithSkip(const Bytes& plain, uint32_t skip) {
  Bytes sealed = Seal(plain, 2);
  const size_t l2_at = 24 + sealed[16];  // crypt_seal writes no auxiliary block
  for (int i = 0; i < 4; ++i) sealed[l2_at + i] = static_cast<unsigned char>(skip >> (8 * i));
  sealed.insert(sealed.begin() + long(l2_at + 4), skip, 0xAA);
  return sealed;
}

struct SourceTest : testing::Test {
  ReaderFixture reader;
  byte_source* src = nullptr;

  void Open(const Bytes& file, const char* key) {
    src = static_cast<byte_source*>(
        reader.ctx.mem->alloc_small(reader.common(), JPOOL_IMAGE, sizeof(byte_source)));
    src_init(src, &reader.ctx);
    src->input_file = reader.OpenBytes(file);
    src->key = key;
  }
  // Reads everything there is: a few bytes one at a time, then chunks of an odd size.
  Bytes ReadAll(size_t size) {
    Bytes out(size);
    size_t at = 0;
    for (; at < size && at < 3; ++at) out[at] = static_cast<unsigned char>(src_read_byte(src, &reader.ctx));
    for (size_t chunk = 1001; at < size; at += chunk) {
      chunk = std::min(chunk, size - at);
      EXPECT_EQ(src_read_bytes(src, &reader.ctx, out.data() + at, long(chunk)), 1);
    }
    return out;
  }
  int errors() const { return reader.sink.error_count; }
  int last_code() const { return reader.sink.pub.msg_code; }
};

struct RoundTrip {
  int version;  // 0: a plain file
  size_t size;
};
class SourceRoundTrip : public SourceTest, public testing::WithParamInterface<RoundTrip> {};

// Blocks are 4096 bytes; a version-1 header takes 40 of the first, so sizes around 4056 and 4096
// put block edges at the start, middle and end of the data, and 10000 spans three blocks.
TEST_P(SourceRoundTrip, DeliversThePlainBytesThenSignalsTheEnd) {
  const RoundTrip& c = GetParam();
  const Bytes plain = Pattern(c.size);
  Open(c.version ? Seal(plain, c.version) : plain, "the key");
  EXPECT_EQ(ReadAll(c.size), plain);
  EXPECT_EQ(errors(), 0);
  EXPECT_EQ(src->is_encrypted, c.version ? 1 : 0);

  EXPECT_EQ(src_read_byte(src, &reader.ctx), -1);
  EXPECT_EQ(last_code(), 40);
  char extra;
  EXPECT_EQ(src_read_bytes(src, &reader.ctx, &extra, 1), 0);
  EXPECT_EQ(last_code(), 40);
  EXPECT_EQ(src_read_bytes(src, &reader.ctx, &extra, 0), 1);  // nothing asked, nothing to fail
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SourceRoundTrip,
    testing::Values(RoundTrip{0, 1}, RoundTrip{0, 4096}, RoundTrip{0, 10000}, RoundTrip{1, 1},
                    RoundTrip{1, 4055}, RoundTrip{1, 4056}, RoundTrip{1, 4057}, RoundTrip{1, 4096},
                    RoundTrip{1, 10000}, RoundTrip{2, 1}, RoundTrip{2, 4050}, RoundTrip{2, 4096},
                    RoundTrip{2, 10000}),
    [](const testing::TestParamInfo<RoundTrip>& info) {
      std::string name = "V";
      name += std::to_string(info.param.version);
      name += '_';
      name += std::to_string(info.param.size);
      return name;
    });

// A version-2 header whose skipped bytes end exactly at the end of the first block, in the second
// block, or past it: the data starts right after the skip, deciphered from keystream position 0.
class SourceSkip : public SourceTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(SourceSkip, HeaderSkipMayRunIntoLaterBlocks) {
  const Bytes plain = Pattern(5000);
  const Bytes sealed = SealWithSkip(plain, GetParam());
  Open(sealed, "the key");
  EXPECT_EQ(ReadAll(plain.size()), plain);
  EXPECT_EQ(errors(), 0);
  EXPECT_EQ(src->is_encrypted, 1);
}

// crypt_seal with file key "file key" writes a header of 28 + 9 bytes before the skip.
INSTANTIATE_TEST_SUITE_P(Skips, SourceSkip, testing::Values(100u, 4096u - 37u, 5000u, 3u * 4096u));

// Reads of many blocks in one call, then returns to positions src_tell gave: the same bytes again,
// for plain files and containers (version 3 here: version 2 with a skip into the second block).
class SourceSeek : public SourceTest, public testing::WithParamInterface<int> {};

TEST_P(SourceSeek, ReadsAgainFromThePositionsItTold) {
  const int version = GetParam();
  const Bytes plain = Pattern(20000);
  Open(version == 3 ? SealWithSkip(plain, 5000) : version ? Seal(plain, version) : plain, "the key");
  Bytes read(plain.size());
  ASSERT_EQ(src_read_bytes(src, &reader.ctx, read.data(), 7), 1);
  EXPECT_EQ(src_tell(src), 7);
  ASSERT_EQ(src_read_bytes(src, &reader.ctx, read.data() + 7, long(plain.size()) - 7), 1);
  EXPECT_EQ(read, plain);
  for (long long position : {7LL, 4096LL, 0LL, 12345LL, 20000LL}) {
    SCOPED_TRACE(position);
    ASSERT_EQ(src_seek(src, &reader.ctx, position), 1);
    EXPECT_EQ(src_tell(src), position);
    Bytes rest(plain.size() - size_t(position) + 10);
    EXPECT_EQ(src_read_available(src, &reader.ctx, rest.data(), long(rest.size())),
              long(plain.size()) - position);
    rest.resize(plain.size() - size_t(position));
    EXPECT_EQ(rest, Bytes(plain.begin() + position, plain.end()));
    EXPECT_EQ(last_code(), 40);  // the read that came up short
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, SourceSeek, testing::Values(0, 1, 2, 3));

TEST_F(SourceTest, EmptyFileSignalsPrematureEnd) {
  Open({}, nullptr);
  EXPECT_EQ(src_fill_block(src, &reader.ctx), 0);
  EXPECT_EQ(last_code(), 40);
  EXPECT_EQ(errors(), 1);
}

TEST_F(SourceTest, ShortContainerHeaderIsReadAsPlain) {
  const Bytes file = {'K', 'W', 'E', 'N', 'C', '\n', 0, 9, 1, 2, 3};
  Open(file, "the key");
  EXPECT_EQ(ReadAll(file.size()), file);
  EXPECT_EQ(src->is_encrypted, 0);
}

struct Refusal {
  const char* name;
  const char* key;
  int version;
};
class SourceRefusal : public SourceTest, public testing::WithParamInterface<Refusal> {};

TEST_P(SourceRefusal, FirstFillSignals118AndReadsAdd40) {
  const Bytes sealed = Seal(Pattern(9000), GetParam().version);
  Open(sealed, GetParam().key);
  EXPECT_EQ(src_fill_block(src, &reader.ctx), 0);
  EXPECT_EQ(last_code(), 118);
  EXPECT_EQ(src->first_block, 1);

  // The refusal holds: the later blocks are never handed out as if they were plain.
  EXPECT_EQ(src_read_byte(src, &reader.ctx), -1);
  EXPECT_EQ(last_code(), 40);
  Bytes header(18);
  EXPECT_EQ(src_read_bytes(src, &reader.ctx, header.data(), long(header.size())), 0);
  EXPECT_EQ(last_code(), 40);
  EXPECT_EQ(errors(), 5);
}

TEST_P(SourceRefusal, ReadWithoutAFillRecords118Then40) {
  Open(Seal(Pattern(100), GetParam().version), GetParam().key);
  Bytes header(18);
  EXPECT_EQ(src_read_bytes(src, &reader.ctx, header.data(), long(header.size())), 0);
  EXPECT_EQ(last_code(), 40);
  EXPECT_EQ(errors(), 2);
}

INSTANTIATE_TEST_SUITE_P(Keys, SourceRefusal,
                         testing::Values(Refusal{"V1NoKey", nullptr, 1},
                                         Refusal{"V1WrongKey", "not the key", 1},
                                         Refusal{"V2NoKey", nullptr, 2},
                                         Refusal{"V2WrongKey", "not the key", 2}),
                         [](const testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
