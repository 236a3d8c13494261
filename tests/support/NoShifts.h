// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tag writes that rebuild their files, as on a file system that inserts no blocks at a file's
// start (store/InPlaceWrite.h), for a test's length: for tests of the rebuild itself.

#include "store/InPlaceWrite.h"

class TNoShifts {
 public:
  TNoShifts() { ShiftsDisabled() = true; }
  ~TNoShifts() { ShiftsDisabled() = false; }
  TNoShifts(const TNoShifts&) = delete;
  TNoShifts& operator=(const TNoShifts&) = delete;
};
