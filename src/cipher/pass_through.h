// SPDX-License-Identifier: GPL-2.0-or-later
// The substitution passes look up only characters 48-127 in the key; every
// other byte they copy unchanged.
#pragma once

#include <cstdint>

namespace cipher {

constexpr bool passes_through(int32_t code) {
  return code < 48 || code > 127;
}

}  // namespace cipher
