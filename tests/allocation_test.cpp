// A shot must not touch the heap: every vector is a value on the stack.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

#include "console/shot.h"
#include "physics/constants.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Counts every allocation of the test binary.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

/// An output stream buffer over a fixed array, which itself never allocates.
class FixedBuffer : public std::streambuf {
 public:
  FixedBuffer() { setp(text_.data(), text_.data() + text_.size()); }
  std::string text() const { return {pbase(), pptr()}; }

 private:
  std::array<char, 4096> text_{};
};

TEST(Allocation, TheCounterSeesAnAllocation) {
  const long before = allocations.load();
  std::string* volatile text = new std::string(100, 'x');
  delete text;
  EXPECT_GE(allocations.load() - before, 1);
}

TEST(Allocation, AShotFromLaunchToReportAllocatesNothing) {
  FixedBuffer buffer;
  std::ostream out(&buffer);
  const long before = allocations.load();
  fireBeam({0, 0, 0}, 1000, out);        // a hit
  fireBeam(chargePosition, 10000, out);  // the longest miss
  const long during = allocations.load() - before;
  EXPECT_EQ(during, 0);
  EXPECT_EQ(buffer.text(),
            "Electron detected at (x, y) = (-0.1cm, 0.1cm)\n"
            "------------------------------------------------\n"
            "Electron not detected...\n"
            "------------------------------------------------\n");
}

}  // namespace
