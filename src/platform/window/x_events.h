// SPDX-License-Identifier: GPL-2.0-or-later
// What the X event stream tells that freeglut keeps to itself: the window
// manager's close message (which freeglut would obey by destroying the
// window), the keys it drops (Pause, Break, Scroll Lock, Shift+Tab) and
// whether a Return byte came from an Enter key or from Ctrl+M, which
// character key was pressed with Ctrl (X reports only the control byte), a
// window destroyed by another client and a broken connection. Also the few
// window-manager hints freeglut cannot give. Event-loop thread only.
#pragma once

#include <cstdint>

#include "platform/window/keys.h"

namespace platform {

// A key press noted while X read it from the server, before freeglut
// dispatched it.
struct XKeyNote {
  enum class Kind { Raw, EnterKey, CtrlCharacter };
  Kind kind = Kind::Raw;
  RawKey raw = RawKey::PauseKey;  // for Kind::Raw
  char32_t unmodified = 0;        // for Kind::CtrlCharacter: what the key types without Ctrl
  Modifiers mods;
  unsigned long window = 0;  // X window id
  uint64_t seq = 0;          // number of the key press, counted from 1
};

// Hooks the display of the current GL context. Call once, after the first
// window exists and with its context current. When the connection breaks,
// `connection_lost` is called (null: exit code 1) and the calling thread
// then sleeps for ever: Xlib must not get control back.
void install_x_hooks(void (*connection_lost)());

// The X connection's descriptor, for poll().
int x_connection_fd();
// True when events wait in Xlib's queue or on the connection (output is
// flushed on the way).
bool x_events_pending();

// Reports the window's destruction by another client as a close request;
// X errors about it are ignored from then on.
void watch_x_window(unsigned long window);

// The X window id of the current freeglut window.
unsigned long current_x_window();

// Hands each pending note, oldest first, to `handle`, as long as its key
// press has already left X's event queue, i.e. freeglut has dispatched it
// (or is dispatching it now, when called from a key callback). Notes of
// key presses still queued stay, so that keys keep their order.
void drain_key_notes(void (*handle)(const XKeyNote& note));

// The next window that the window manager asked to close, or that another
// client destroyed (`destroyed`); false when none.
bool take_close_request(unsigned long& window, bool& destroyed);

// Names this process as the window's owner (_NET_WM_PID), so that window
// managers and tools can tell whose window it is.
void mark_x_window_owner(unsigned long window);

// Asks the window manager to keep the window at exactly this size.
void fix_x_window_size(unsigned long window, int width_px, int height_px);

// Marks a window as a dialog that belongs to `owner`.
void mark_x_dialog(unsigned long dialog, unsigned long owner);

}  // namespace platform
