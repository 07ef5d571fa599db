// SPDX-License-Identifier: GPL-2.0-or-later
// One file put under a new PIN: read, deciphered under the old key and
// enciphered under the new one block by block in memory, the new bytes
// written to a descriptor. No text, plain or intermediate, is ever written
// anywhere but to that descriptor, and the blocks of text are wiped.
#pragma once

#include <string>

#include "cipher/byte_runs.h"
#include "cipher/chained_passes.h"
#include "cipher/cipher_state.h"

namespace batch {

// The tables of a rekey run, built once for all its files: building them
// goes through the run-time's text operations, whose error state is the
// process's, so it is done before any job runs beside another.
struct RekeyTables {
  cipher::ChainedPasses decipher;  // under the old key
  cipher::ChainedPasses encipher;  // under the new key
  cipher::ByteMap code;            // the code pass of the new key, to count what it leaves out
};

RekeyTables rekey_tables(const cipher::CipherState& old_key, const cipher::CipherState& new_key);

struct RekeyJob {
  std::string name;    // the file, as messages name it
  int source_fd = -1;  // read from its start
  const cipher::CipherState* old_key = nullptr;
  const RekeyTables* tables = nullptr;
  bool pin_check = true;  // refuse a file the old PIN does not fit
  bool quiet = false;
  int out_fd = -1;  // receives the file under the new key
};

// True when every byte went through and was written to `out_fd`. Says
// why and returns false when the old PIN does not fit (unless unchecked),
// a byte cannot be carried in memory (a byte 26, which only the passes
// take), the text holds characters the new key would leave out, or a read
// or write is refused; what `out_fd` holds is then to be thrown away.
bool rekey_file(const RekeyJob& job);

}  // namespace batch
