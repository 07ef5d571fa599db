// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/paste.h"

#include <algorithm>

#include "runtime/secrets.h"

namespace platform {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Pieces are never merged or moved once made: a string that grows or moves
// leaves its old bytes behind, and the bytes may be a typed PIN.
void append_piece(std::vector<InputPiece>& pieces, bool pasted, bool after_paste,
                  std::string_view bytes) {
  if (bytes.empty()) return;
  pieces.push_back(InputPiece{pasted, std::string(bytes), after_paste && !pasted});
}

// Length of the longest end of `data` that begins `mark` (shorter than it).
size_t cut_mark_length(std::string_view data, std::string_view mark) {
  for (size_t n = std::min(data.size(), mark.size() - 1); n > 0; --n) {
    if (data.substr(data.size() - n) == mark.substr(0, n)) return n;
  }
  return 0;
}

}  // namespace

std::vector<InputPiece> split_pasted(PasteSplitter& splitter, std::string_view bytes) {
  std::string data;
  runtime::WipedOnExit wiped(data);
  data.reserve(splitter.held.size() + bytes.size());
  data.append(splitter.held);
  data.append(bytes);
  runtime::wipe(splitter.held);
  // Every mark begins with Esc: at most one piece more than there are.
  std::vector<InputPiece> pieces;
  pieces.reserve(static_cast<size_t>(std::count(data.begin(), data.end(), '\x1b')) + 1);
  std::string_view rest(data);
  bool paste_ended = false;
  for (;;) {
    const std::string_view mark = splitter.in_paste ? kPasteEnd : kPasteStart;
    const size_t at = rest.find(mark);
    if (at == std::string_view::npos) break;
    append_piece(pieces, splitter.in_paste, paste_ended, rest.substr(0, at));
    rest.remove_prefix(at + mark.size());
    paste_ended = paste_ended || splitter.in_paste;
    splitter.in_paste = !splitter.in_paste;
  }
  const size_t cut = cut_mark_length(rest, splitter.in_paste ? kPasteEnd : kPasteStart);
  append_piece(pieces, splitter.in_paste, paste_ended, rest.substr(0, rest.size() - cut));
  splitter.held.assign(rest.substr(rest.size() - cut));
  return pieces;
}

InputPiece release_held(PasteSplitter& splitter) {
  InputPiece piece{splitter.in_paste, splitter.held, false};
  runtime::wipe(splitter.held);
  return piece;
}

void wipe_pieces(std::vector<InputPiece>& pieces) {
  for (InputPiece& piece : pieces) runtime::wipe(piece.bytes);
}

}  // namespace platform
