// SPDX-License-Identifier: GPL-2.0-or-later
// Bracketed paste: once asked (ESC[?2004h), the terminal sends ESC[200~
// before pasted text and ESC[201~ after it. The bytes read from the
// terminal are split here into what was typed and what was pasted, in
// order, without the marks, so that a paste can reach the program whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct InputPiece {
  bool pasted = false;
  std::string bytes;
  // Typed, and read together with the end mark of a paste before it.
  bool after_paste = false;
};

struct PasteSplitter {
  bool in_paste = false;
  std::string held;  // the start of a mark that may go on in the next read
};

// Splits the next bytes read. A possible mark cut off at the end is held
// back until more bytes come or `release_held` is called.
std::vector<InputPiece> split_pasted(PasteSplitter& splitter, std::string_view bytes);

// What is held back, as the piece it would have been (nothing held: an
// empty piece). Called when no more bytes came in time.
InputPiece release_held(PasteSplitter& splitter);

// Overwrites the bytes of pieces that have been decoded: they may be a
// typed PIN.
void wipe_pieces(std::vector<InputPiece>& pieces);

}  // namespace platform
