// SPDX-License-Identifier: GPL-2.0-or-later
// The licence lines every program prints under its name and version.
#pragma once

#define VARNOKE_LICENCE_LINES                                                         \
  "Licence GPLv2+: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n" \
  "This is free software: you are free to change and redistribute it.\n"              \
  "There is NO WARRANTY, to the extent permitted by law."
