// SPDX-License-Identifier: GPL-2.0-or-later
// The 29 characters every key alphabet is cut from, in their order.
#pragma once

#include <string>

namespace cipher_testing {

inline const std::string kBaseAlphabet = "abcdefghijklmnopqrstuvwxyz{|}";

}  // namespace cipher_testing
