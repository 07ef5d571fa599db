// The modal boxes of the window front-end: a small top-level window of its
// own, drawn with the screen font, captioned with the box title, showing the
// text lines and the buttons (Yes, the default, and No; or OK alone). Its
// buttons and keys are those of every front-end (box_model.h). The layout is
// a plain function; the window side runs on the event-loop thread only.
#pragma once

#include <optional>
#include <vector>

#include "platform/box_model.h"
#include "platform/keys.h"
#include "platform/picture.h"
#include "runtime/box.h"

namespace platform {

// The colours of a box, as indexes of the default palette.
constexpr runtime::Cell kBoxPlain{32, 0, 7};           // black on light grey
constexpr runtime::Cell kBoxButton{32, 0, 15};         // black on white
constexpr runtime::Cell kBoxFocusedButton{32, 15, 1};  // white on blue

struct BoxButton {
  runtime::BoxAnswer answer;
  int col0 = 0;  // first cell of the button
  int row0 = 0;
  int width_cells = 0;
};

struct BoxLayout {
  int cols = 0;
  int rows = 0;
  std::vector<runtime::Cell> cells;  // row-major, colours of kDefaultPalette
  std::vector<BoxButton> buttons;    // left to right; index 0 is the default
};

// The cells of a box with button `focused` highlighted.
BoxLayout layout_box(const runtime::BoxRequest& box, int focused);

// The button under a window pixel, if any.
std::optional<int> box_button_at(const BoxLayout& layout, int x_px, int y_px);

// --- Window side (event-loop thread).

// Called once, on the event-loop thread, when the box is answered; the box
// window is gone by then.
using BoxDone = void (*)(void* context, runtime::BoxAnswer answer);

struct BoxWindowSetup {
  void (*keyboard)(unsigned char key, int x, int y) = nullptr;  // shared key callbacks
  void (*special)(int key, int x, int y) = nullptr;
  unsigned long owner_x_window = 0;
  int centre_x_px = 0;  // where on the display the box is centred
  int centre_y_px = 0;
};

void open_box_window(const runtime::BoxRequest& box, BoxDone done, void* context,
                     const BoxWindowSetup& setup);
bool box_window_open();
// Hands a key to the newest open box.
void send_key_to_box(const KeyAction& key);

}  // namespace platform
