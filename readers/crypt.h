// The encrypted container: recognising its header in a file's first block, checking the key, and
// deciphering data in place. Version 1 ("KWENC\n") enciphers the data with the caller's key; version 2
// ("KWEN1\n") carries an enciphered file key that enciphers the data. crypt_seal writes both.
#pragma once
#include <cstdint>
#include <vector>

enum { CRYPT_NOT_CONTAINER = -1, CRYPT_BAD_KEY = -2 };

struct crypt_state {
  unsigned char magic[8];
  uint32_t key_check;       // 8-bit key sum from the header
  int32_t data_sum;         // sum of the plain bytes, modulo 2^32; never verified on reading
  const unsigned char* active_key;  // builds the data keystream: caller's key (v1), file key (v2)
  const unsigned char* user_key;
  unsigned char* cursor;            // next keystream byte
  unsigned char keystream[256];
  unsigned char* keystream_begin;   // null while the keystream is not built
  unsigned char* keystream_end;
  unsigned char file_key_area[384]; // 0..127 file key, 128..383 auxiliary block
  uint32_t version;
  uint64_t skip_after_block;        // version-2 skipped bytes that lie beyond the first block
};

// The sum of the key's bytes modulo 256 (0 for a null key): the check value a header carries.
uint32_t crypt_key_sum(const char* key);
// Examines the first n bytes of a file. Returns the header length when it is a container and the key
// passes, CRYPT_NOT_CONTAINER to read it as plain (fewer than 8 bytes, no magic, or a header that is
// cut short or carries an out-of-range length), or CRYPT_BAD_KEY: no key, an empty key, a key whose
// byte sum differs from the header's check value, or (version 2) a file key that deciphers to an
// empty string or has no terminating zero within its 128 bytes.
// A version-2 header whose skipped bytes run past the n bytes returns n and leaves the rest of the
// skip in state->skip_after_block, to be taken from the following blocks with crypt_take_skip.
// The state keeps pointers to `key` (and into itself): key must outlive it, and it must not be copied.
int32_t crypt_open(crypt_state* state, const char* key, const unsigned char* block, long n);
// For a block of n bytes read after the first: how many bytes at its start still belong to the
// header and are to be dropped before deciphering (0 but for a long version-2 skip). Call it on every
// later block of a container, in order.
long crypt_take_skip(crypt_state* state, long n);
// Deciphers n bytes in place, continuing the keystream where the previous call stopped.
void crypt_decode(crypt_state* state, unsigned char* data, long n);
// XORs n bytes in place with the keystream of key, from keystream position 0. A null or empty key
// leaves the data unchanged.
void crypt_scramble(unsigned char* data, long n, const char* key);

// Wraps `plain` in a container that `key` opens: version 1, or version 2 with `file_key` (1 to 127
// bytes, no zero byte). Returns 1 and fills `sealed`, or 0 for an empty key or an unusable file key.
int crypt_seal(const std::vector<unsigned char>& plain, const char* key, int version,
               const char* file_key, std::vector<unsigned char>& sealed);
// The same in blocks, for files of any size: the header of a container whose plain bytes sum to
// `data_sum` (modulo 2^32), with the same arguments and refusals as crypt_seal; then, after
// crypt_start_data with the key that enciphers the data (`key` for version 1, `file_key` for
// version 2), crypt_decode enciphers the plain bytes block by block in order (the cipher is its own
// inverse).
int crypt_seal_header(const char* key, int version, const char* file_key, uint32_t data_sum,
                      std::vector<unsigned char>& header);
void crypt_start_data(crypt_state* state, const char* data_key);
