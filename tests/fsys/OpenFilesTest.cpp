// SPDX-License-Identifier: GPL-3.0-or-later
// The process's table of descriptors grown at once for the files a batch will hold open.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fsys/OpenFiles.h"
#include "support/OpenFileLimit.h"

namespace {

// The slots of this process's table of descriptors, as the kernel reports them.
long DescriptorSlots() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "FDSize:") {
      long slots = 0;
      status >> slots;
      return slots;
    }
  }
  return -1;
}

TEST(OpenFiles, ReserveDescriptorsGrowsTheTableAsFarAsTheLimitAllows) {
  if (DescriptorSlots() < 0) {
    GTEST_SKIP() << "no FDSize in /proc/self/status";
  }
  // As far as the open-file limit allows when more is asked, not nothing.
  {
    const TLowOpenFileLimit limit(1000);
    ReserveDescriptors(100000);
    EXPECT_GE(DescriptorSlots(), 999);
  }
  const TLowOpenFileLimit limit(8192);
  ReserveDescriptors(3000);
  EXPECT_GE(DescriptorSlots(), 3000);
}

}  // namespace
