#include "core/base/buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/base/sanitizers.h"

namespace morvex::core {
namespace {

// Bytes of address space the process has mapped now.
std::size_t mapped_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  const long page = sysconf(_SC_PAGESIZE);
  return read == 1 && page > 0 ? pages * static_cast<std::size_t>(page) : 0;
}

// Caps the process's address space while it lives.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(std::size_t bytes) {
    ok_ = getrlimit(RLIMIT_AS, &saved_) == 0;
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    ok_ = ok_ && setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() {
    if (ok_) setrlimit(RLIMIT_AS, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(ReserveDocument, HoldsTheTextAndItsWideFormBehindIt) {
  std::string out;
  reserve_document(out, 1000);
  EXPECT_GE(out.capacity(), 2000u);
}

// A system that refuses room for the wide form still gets the text's own room,
// rather than an exception out of the renderer.
TEST(ReserveDocument, FallsBackToTheEstimateWhenTheDoubleIsRefused) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
  const std::size_t mapped = mapped_bytes();
  ASSERT_GT(mapped, 0u);
  constexpr std::size_t kEstimate = std::size_t{192} << 20;
  std::string out;
  {
    AddressSpaceCap cap(mapped + kEstimate + (std::size_t{64} << 20));
    if (!cap.ok()) GTEST_SKIP() << "cannot set an address-space limit here";
    EXPECT_NO_THROW(reserve_document(out, kEstimate));
  }
  EXPECT_GE(out.capacity(), kEstimate);
  EXPECT_LT(out.capacity(), 2 * kEstimate);
}

}  // namespace
}  // namespace morvex::core
