/*
 * Hashes bytes that arrive in pieces: update() gathers them into 64-byte blocks, compress() folds
 * full blocks into the eight state words, and digest() sends the padding through update() before
 * writing the state out. The folding goes through a function pointer, set at startup to the SHA
 * instructions or to plain C++. Both versions take and leave the state in the same word order, so
 * either could continue from the other. Between updates the buffer holds fewer than 64 bytes.
 */
#include "core/base/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define MORVEX_SHA_EXTENSIONS 1
#endif

namespace morvex::core {
namespace {

// Read one at a time by the plain version and four at a time by the other, so the values must stay
// contiguous and in round order.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined. The
// callers use 2 to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The compression function in plain C++, one 64-byte block after another.
void compress_portable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // The first byte is the most significant, whatever the machine's own order: 61 62 63 80
      // gives 0x61626380. Widening before the shift keeps a high byte out of the sign bit of an
      // int.
      w[i] = std::uint32_t{data[4 * i]} << 24 | std::uint32_t{data[4 * i + 1]} << 16 |
             std::uint32_t{data[4 * i + 2]} << 8 | std::uint32_t{data[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      // Sums wrap modulo 2^32, as the algorithm requires; hence unsigned words throughout.
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The words move down from h to a so that each is copied before it is overwritten. In
      // particular e must take d + t1 before d receives c.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding to the old state, not replacing it, chains this block to those before it.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

#ifdef MORVEX_SHA_EXTENSIONS
// The same with the processor's SHA instructions, several times faster. They
// keep the state as the words ABEF and CDGH; the message schedule is made four
// words at a time, each group from the four before it.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_extensions(std::uint32_t* state,
                                                                         const std::uint8_t* data,
                                                                         std::size_t blocks) {
  // This mask reverses the bytes within each 32-bit lane, turning big-endian message words into
  // native ones.
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // From the lowest lane up, the shuffles give b a d c and h g f e. Joining their halves then
  // gives f e b a and h g d c, which are ABEF and CDGH read from the top. Unaligned loads are used
  // because the state is only aligned for 32-bit words.
  __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[4];
    for (int k = 0; k < 4; ++k) {
      words[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), big_endian);
    }
    for (int k = 0; k < 16; ++k) {
      if (k >= 4) {
        // W[4k..4k+3] from W[4k-16..4k-1]: words[k & 3] holds the oldest group.
        const __m128i older = _mm_sha256msg1_epu32(words[k & 3], words[(k - 3) & 3]);
        // Supplies the W[t-7] terms, which straddle two groups. For k = 4, which makes W[16..19],
        // these are W[9..12]: the last three words of one group and the first of the next.
        const __m128i sum = _mm_add_epi32(older, _mm_alignr_epi8(words[(k - 1) & 3], words[(k - 2) & 3], 4));
        // The last two of the four words depend on the first two made here, and this instruction
        // resolves that itself.
        words[k & 3] = _mm_sha256msg2_epu32(sum, words[(k - 1) & 3]);
      }
      const __m128i round = _mm_add_epi32(words[k & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * k])));
      // Each instruction does two rounds with the two low lanes of its last operand. Its result is
      // the new ABEF, while the old ABEF serves as the new CDGH, so the variables trade roles here
      // and trade back on the next line. The shuffle by 0x0E brings the upper two lanes down for
      // the second pair.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, round);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(round, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the rearrangement made on entry, so that memory again holds a to h in order.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

using CompressFunction = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

// The processor's SHA instructions where it has them, plain C++ otherwise.
CompressFunction best_compress() {
#ifdef MORVEX_SHA_EXTENSIONS
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Kept before the second query overwrites the registers. Both queries return zero when the
  // processor lacks the leaf, and the bits are then not looked at.
  const bool ssse3_and_sse41 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) && (ecx & bit_SSE4_1);
  const bool sha = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA);
  // The faster version is compiled for all of these extensions, so lacking one of them must rule
  // it out.
  if (ssse3_and_sse41 && sha) return compress_sha_extensions;
#endif
  return compress_portable;
}

// Chosen once while globals are initialized; hashing has to wait until then.
const CompressFunction g_compress = best_compress();

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) { g_compress(state_.data(), blocks, count); }

namespace sha256_testing {

std::array<std::uint32_t, 8> compress_portable_for_test(std::array<std::uint32_t, 8> state, const std::uint8_t* data,
                                                         std::size_t blocks) {
  compress_portable(state.data(), data, blocks);
  return state;
}

std::array<std::uint32_t, 8> compress_best_for_test(std::array<std::uint32_t, 8> state, const std::uint8_t* data,
                                                     std::size_t blocks) {
  g_compress(state.data(), data, blocks);
  return state;
}

}  // namespace sha256_testing

void Sha256::update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  // Counts message bytes across calls; digest() needs the total.
  length_ += n;
  if (buffered_ > 0) {
    const std::size_t take = std::min(n, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, take);
    buffered_ += take, p += take, n -= take;
    // Still short of a block and the input is used up. Going on would reset buffered_ to zero and
    // lose the bytes just stored.
    if (buffered_ < buffer_.size()) return;
    compress(buffer_.data(), 1);
    buffered_ = 0;
  }
  // Whole blocks are folded straight from the caller's bytes, and only the tail is copied. With 60
  // bytes buffered and 70 arriving, 4 complete the buffer, 64 go directly and 2 remain.
  compress(p, n / 64);
  p += n / 64 * 64;
  n %= 64;
  std::memcpy(buffer_.data(), p, n);
  buffered_ = n;
}

Sha256::Digest Sha256::digest() {
  // Taken before padding, because the update() calls below add to length_ too.
  const std::uint64_t bit_length = length_ * 8;
  // A 1 bit, zeros up to 56 bytes mod 64, then the length as a 64-bit big-endian number.
  std::uint8_t padding[72] = {0x80};
  // Leaves exactly 8 bytes free in the last block. With 55 bytes buffered the pad is 1; with 56
  // the length no longer fits, so the pad is 64 and runs into another block.
  const std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
  update(std::string_view(reinterpret_cast<const char*>(padding), pad));
  std::uint8_t length_bytes[8];
  for (int i = 0; i < 8; ++i) length_bytes[i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
  // Completes the block, so the state is final and the buffer empty when it is read out.
  update(std::string_view(reinterpret_cast<const char*>(length_bytes), 8));
  Digest out;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return out;
}

std::string Sha256::hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return to_hex(sha.digest());
}

std::string Sha256::to_hex(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // The high half of the byte comes first: 0xba becomes "ba".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace morvex::core
