// SPDX-License-Identifier: GPL-2.0-or-later
#include "cipher/code_table.h"

#include <array>

namespace cipher {

using runtime::char_from_code;
using runtime::substring;

namespace {

// One string per run of 16 character codes from 32 + 16 * r, two
// characters per code. A letter followed by a space is a short code
// (written as the letter alone); the rest start with an escape letter:
//   q + a..z  the uppercase letters
//   x + a..j  the digits; x + k..p  ` { | } ~ and code 127
//   z + a..z  the other punctuation
//   j + j q x z  the escape letters themselves
// Never change these strings: files enciphered with them must stay readable.
constexpr std::array<const char*, 6> kSourceStrings{{
    //  ! " # $ % & ' ( ) * + , - . /
    "  zazbzczdzezfzgzhzizjzkzlzm. zn",
    // 0 1 2 3 4 5 6 7 8 9 : ; < = > ?
    "xaxbxcxdxexfxgxhxixjzozpzqzrzszt",
    // @ A B C D E F G H I J K L M N O
    "zuqaqbqcqdqeqfqgqhqiqjqkqlqmqnqo",
    // P Q R S T U V W X Y Z [ \ ] ^ _
    "qpqqqrqsqtquqvqwqxqyqzzvzwzxzyzz",
    // ` a b c d e f g h i j k l m n o
    "xka b c d e f g h i jjk l m n o ",
    // p q r s t u v w x y z { | } ~ DEL
    "p jqr s t u v w jxy jzxlxmxnxoxp",
}};

}  // namespace

void build_code_table(CodeTable& table) {
  for (int32_t i = 0; i <= 15; ++i) {
    for (size_t r = 0; r < kSourceStrings.size(); ++r) {
      table[static_cast<size_t>(32 + 16 * static_cast<int32_t>(r) + i)] =
          substring(Text(kSourceStrings[r]), 2 * i + 1, 2);
    }
  }
  table[0] = char_from_code(0);
  table[10] = char_from_code(10);
  table[13] = char_from_code(13);
  table[8] = char_from_code(8);
}

}  // namespace cipher
