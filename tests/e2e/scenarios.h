// SPDX-License-Identifier: GPL-2.0-or-later
// The shared end-to-end scenarios, run once per front-end.
#pragma once

#include <string>

#include "e2e/session.h"

namespace e2e {

struct FrontEnd {
  std::string name;
  SessionFactory start;
};

// gtest prints parameters by name.
inline std::ostream& operator<<(std::ostream& o, const FrontEnd& f) {
  return o << f.name;
}

}  // namespace e2e
