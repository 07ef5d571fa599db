// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_key.h"

#include "batch/messages.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_check.h"
#include "cipher/key_cut.h"
#include "runtime/statements.h"

namespace batch {

std::optional<cipher::CipherState> key_for_pin(Command command, const std::string& pin_text) {
  cipher::CipherState state;
  cipher::build_code_table(state.code_table);
  cipher::build_key_alphabets(state.key_alphabets);
  state.pin_text = runtime::Text(pin_text);
  // The key is cut as the window cuts it, and the PIN text is wiped. A
  // negative alphabet index is reported (error 9) and the key comes from
  // entry 0, as after Yes in the window.
  cipher::KeyCut cut = cipher::cut_key(state.pin_text, state.key_alphabets);
  state.cipher_mode = cut.mode;
  state.active_key = cipher::take_key(cut);
  runtime::after(cipher::kKeyCutLine);
  const cipher::EncipherRefusal refusal = command == Command::Encrypt
                                              ? cipher::encipher_refusal(state.active_key)
                                              : cipher::EncipherRefusal::None;
  if (refusal == cipher::EncipherRefusal::LosesLetters) {
    say_error("",
              "this PIN gives a key that would lose letters when enciphering; "
              "choose another PIN");
    return std::nullopt;
  }
  if (refusal == cipher::EncipherRefusal::TooWeak) {
    say_error("",
              "this PIN gives a key that leaves every letter as it is, so the enciphered "
              "file would read as the text; choose another PIN");
    return std::nullopt;
  }
  return state;
}

}  // namespace batch
