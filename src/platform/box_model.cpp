/*
 * Decides a box's buttons and labels, wraps its text into rows, and maps one key either to an
 * answer or to a new focus index. answer_box_key works on the list that box_answers returns, so
 * the focus index it takes and gives back is a position in that list.
 */
#include "platform/box_model.h"

#include <algorithm>

namespace platform {

using runtime::BoxAnswer;

std::vector<BoxAnswer> box_answers(runtime::BoxButtons buttons) {
  if (buttons == runtime::BoxButtons::YesNo) return {BoxAnswer::Yes, BoxAnswer::No};
  return {BoxAnswer::Ok};
}

std::string_view box_label(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::Yes:
      return "Yes";
    case BoxAnswer::No:
      return "No";
    default:
      return "OK";
  }
}

std::vector<std::string> box_text_rows(const runtime::BoxRequest& box, size_t width) {
  std::vector<std::string> rows;
  for (const std::string& line : box.lines) {
    if (line.empty()) rows.emplace_back();
    // Each line is cut every `width` bytes, so a 100-byte line with width 76 gives rows of 76 and
    // 24 bytes. The loop yields nothing for an empty line, which is why the empty row is added
    // above.
    for (size_t at = 0; at < line.size(); at += width) rows.push_back(line.substr(at, width));
  }
  return rows;
}

BoxKeyResult answer_box_key(std::span<const BoxAnswer> answers, int focused, const KeyAction& key) {
  BoxKeyResult result{std::nullopt, focused};
  const int count = static_cast<int>(answers.size());
  if (key.kind != KeyAction::Kind::Key || count == 0) return result;
  auto offer = [&](BoxAnswer a) {
    if (std::find(answers.begin(), answers.end(), a) != answers.end()) result.answer = a;
  };
  // Adding count before the modulo keeps a backward step from the first button non-negative:
  // focused 0, step -1 and count 2 give (0 - 1 + 2) % 2 = 1.
  auto move = [&](int step) { result.focused = (focused + step + count) % count; };
  const runtime::KeyCode code = key.code;
  if (code.two_byte()) {
    switch (code.scan) {
      case 77:  // Right
      case 80:  // Down
        move(1);
        break;
      case 15:  // Shift+Tab
      case 75:  // Left
      case 72:  // Up
        move(-1);
        break;
      default:
        break;
    }
    return result;
  }
  switch (code.ch) {
    case 13:
    case 32:
      result.answer = answers[static_cast<size_t>(focused)];
      break;
    case 'y':
    case 'Y':
      offer(BoxAnswer::Yes);
      break;
    case 'n':
    case 'N':
      offer(BoxAnswer::No);
      break;
    case 'o':
    case 'O':
    case 27:
      offer(BoxAnswer::Ok);
      break;
    case 9:
      move(1);
      break;
    default:
      break;
  }
  return result;
}

}  // namespace platform
