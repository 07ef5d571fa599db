// SPDX-License-Identifier: GPL-2.0-or-later
// The key for a run: the same derivation the window uses for the same PIN
// text, and the same refusal of keys that would lose letters.
#pragma once

#include <optional>
#include <string>

#include "batch/command_line.h"
#include "cipher/cipher_state.h"

namespace batch {

// The cipher state the passes need, or nullopt (said) when enciphering
// with a key that would lose letters or leave them as they are.
std::optional<cipher::CipherState> key_for_pin(Command command, const std::string& pin_text);

}  // namespace batch
