// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/x_events.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <array>

namespace platform {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Shared by the hooks, which run inside Xlib while it reads events, and by the functions below on
// the event-loop thread. There is one instance, filled once by install_x_hooks.
struct HookState {
  Display* display = nullptr;
  WireToEvent previous_key_press = nullptr;
  WireToEvent previous_client_message = nullptr;
  WireToEvent previous_destroy_notify = nullptr;
  XErrorHandler previous_error_handler = nullptr;
  void (*connection_lost)() = nullptr;
  // The single window whose destruction by another client is reported. watch_x_window sets it, and
  // a later call replaces it.
  unsigned long watched_window = 0;
  // Set once, so that the destruction is reported only once. From then on, on_x_error swallows X
  // errors.
  bool watched_window_destroyed = false;
  // Found before the hooks go in: the hooks themselves must not call Xlib.
  KeyCode pause = 0, break_key = 0, scroll_lock = 0, tab = 0, left_tab = 0, enter = 0, kp_enter = 0;
  Atom wm_protocols = 0, wm_delete_window = 0;
  std::array<char32_t, 256> unmodified{};  // by keycode: the Latin-1 character of the key, or 0
  uint64_t key_presses_queued = 0;         // key presses that entered the event queue
};

HookState hooks;

// Fixed rings: the hooks run inside Xlib and must not allocate.
template <class T, size_t N>
struct Ring {
  std::array<T, N> items{};
  size_t head = 0, count = 0;
  void push(const T& item) {
    if (count == N) return;  // a burst this long is lost, not overwritten
    // Example with N 64: head 62 and count 3 put the next item at (62 + 3) % 64 = 1.
    items[(head + count++) % N] = item;
  }
  const T& front() const { return items[head]; }
  // Precondition: count is not zero; every caller checks it first.
  void pop() {
    head = (head + 1) % N;
    --count;
  }
};

Ring<XKeyNote, 64> key_notes;
struct CloseRequest {
  unsigned long window = 0;
  bool destroyed = false;
};
Ring<CloseRequest, 8> close_requests;

Modifiers modifiers_of(unsigned int state) {
  return Modifiers{(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0};
}

Bool on_wire_key_press(Display* display, XEvent* event, xEvent* wire) {
  // The previous converter builds the XEvent. When it refuses, the event never enters the queue,
  // so it is neither counted nor noted.
  if (!hooks.previous_key_press(display, event, wire)) return False;
  // Every converted key press is counted, noted or not, so seq matches the press's place in the
  // queue and drain_key_notes can compare it with how many have left.
  const uint64_t seq = ++hooks.key_presses_queued;
  const XKeyEvent& key = event->xkey;
  XKeyNote note;
  note.mods = modifiers_of(key.state);
  note.window = key.window;
  note.seq = seq;
  // The zero tests matter because XKeysymToKeycode gives 0 for a keysym that no key produces. The
  // branches are tried in order, so Ctrl+Pause becomes a Pause note with ctrl set.
  if (key.keycode == hooks.pause && hooks.pause != 0) {
    note.raw = RawKey::PauseKey;
  } else if (key.keycode == hooks.break_key && hooks.break_key != 0) {
    note.raw = RawKey::PauseKey;  // a keyboard with a key of its own for Break
    note.mods.ctrl = true;
  } else if (key.keycode == hooks.scroll_lock && hooks.scroll_lock != 0) {
    note.raw = RawKey::ScrollLock;
  } else if ((key.keycode == hooks.tab && note.mods.shift) ||
             (key.keycode == hooks.left_tab && hooks.left_tab != hooks.tab)) {
    // This is either Tab with Shift, or the ISO_Left_Tab key when it has a keycode of its own.
    // When both share one keycode, only the shifted Tab qualifies.
    note.raw = RawKey::ShiftTab;
  } else if (key.keycode == hooks.enter || key.keycode == hooks.kp_enter) {
    // Both the Return and keypad Enter keycodes are noted, so a real Enter key can later be told
    // apart from Ctrl+M.
    note.kind = XKeyNote::Kind::EnterKey;
  } else if (note.mods.ctrl && key.keycode < hooks.unmodified.size() &&
             hooks.unmodified[key.keycode] != 0) {
    // Example: Ctrl+A arrives only as a control byte; the note keeps 'a', the key's unmodified
    // Latin-1 character.
    note.kind = XKeyNote::Kind::CtrlCharacter;
    note.unmodified = hooks.unmodified[key.keycode];
  } else {
    // Other keys leave no note, but they still reach freeglut and stay counted.
    return True;
  }
  key_notes.push(note);
  return True;
}

// The close message is kept from freeglut, which would destroy the window.
Bool on_wire_client_message(Display* display, XEvent* event, xEvent* wire) {
  if (!hooks.previous_client_message(display, event, wire)) return False;
  const XClientMessageEvent& msg = event->xclient;
  if (msg.message_type == hooks.wm_protocols && msg.format == 32 &&
      static_cast<Atom>(msg.data.l[0]) == hooks.wm_delete_window) {
    close_requests.push(CloseRequest{msg.window, false});
    // Returning False drops the event from Xlib's queue; the request waits in close_requests
    // instead.
    return False;
  }
  return True;
}

Bool on_wire_destroy_notify(Display* display, XEvent* event, xEvent* wire) {
  if (!hooks.previous_destroy_notify(display, event, wire)) return False;
  const XDestroyWindowEvent& destroyed = event->xdestroywindow;
  if (destroyed.window == hooks.watched_window && hooks.watched_window != 0 &&
      !hooks.watched_window_destroyed) {
    hooks.watched_window_destroyed = true;
    close_requests.push(CloseRequest{destroyed.window, true});
  }
  return True;
}

// Drawing into a window that is gone fails until the process ends; such
// failures would otherwise end it at once with exit code 1.
int on_x_error(Display* display, XErrorEvent* error) {
  if (hooks.watched_window_destroyed) return 0;
  return hooks.previous_error_handler ? hooks.previous_error_handler(display, error) : 0;
}

int on_x_connection_lost(Display*) {
  // With no callback the process ends at once with _exit(1), which skips atexit handlers.
  if (hooks.connection_lost == nullptr) _exit(1);
  hooks.connection_lost();
  // pause() returns after each caught signal, so the loop keeps this thread from ever going back
  // into Xlib.
  for (;;) pause();
}

Bool count_key_press(Display*, XEvent* event, XPointer count) {
  if (event->type == KeyPress) ++*reinterpret_cast<uint64_t*>(count);
  // Because it answers False for every event, XCheckIfEvent visits the whole queue and the key
  // presses in it are counted.
  return False;  // never take an event out
}

// Number of key presses that have left the event queue.
uint64_t key_presses_dequeued() {
  uint64_t still_queued = 0;
  XEvent unused;
  XCheckIfEvent(hooks.display, &unused, count_key_press, reinterpret_cast<XPointer>(&still_queued));
  // Example: 10 key presses queued so far with 2 still waiting means 8 have been dispatched.
  return hooks.key_presses_queued - still_queued;
}

// The character each key types without modifiers, where it is a printable
// Latin-1 one.
void find_unmodified_characters(Display* display) {
  int first = 0, last = 0, per_key = 0;
  XDisplayKeycodes(display, &first, &last);
  const int count = last - first + 1;
  KeySym* map = XGetKeyboardMapping(display, static_cast<::KeyCode>(first), count, &per_key);
  if (map == nullptr) return;
  for (int i = 0; i < count && per_key > 0; ++i) {
    // The map has per_key keysyms per keycode; the first in each row is what the key gives without
    // modifiers.
    const KeySym sym = map[i * per_key];
    const size_t keycode = static_cast<size_t>(first + i);
    // Keysyms 0x20 to 0xFF equal their Latin-1 code points; 0x7F is left out as unprintable, as
    // are keycodes past the table.
    if (keycode < hooks.unmodified.size() && sym >= 0x20 && sym <= 0xFF && sym != 0x7F) {
      hooks.unmodified[keycode] = static_cast<char32_t>(sym);
    }
  }
  XFree(map);
}

}  // namespace

void install_x_hooks(void (*connection_lost)()) {
  Display* display = glXGetCurrentDisplay();
  // Nothing happens without a current GL context. A second call keeps the first call's hooks.
  if (display == nullptr || hooks.display != nullptr) return;
  hooks.display = display;
  hooks.connection_lost = connection_lost;
  hooks.pause = XKeysymToKeycode(display, XK_Pause);
  hooks.break_key = XKeysymToKeycode(display, XK_Break);
  if (hooks.break_key == hooks.pause) hooks.break_key = 0;  // Ctrl+Pause on the same key
  hooks.scroll_lock = XKeysymToKeycode(display, XK_Scroll_Lock);
  hooks.tab = XKeysymToKeycode(display, XK_Tab);
  hooks.left_tab = XKeysymToKeycode(display, XK_ISO_Left_Tab);
  hooks.enter = XKeysymToKeycode(display, XK_Return);
  hooks.kp_enter = XKeysymToKeycode(display, XK_KP_Enter);
  find_unmodified_characters(display);
  hooks.wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  hooks.wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // Each setter returns the converter it replaces, and the hooks call that first, so Xlib's own
  // conversion still happens.
  hooks.previous_key_press = XESetWireToEvent(display, KeyPress, on_wire_key_press);
  hooks.previous_client_message = XESetWireToEvent(display, ClientMessage, on_wire_client_message);
  hooks.previous_destroy_notify = XESetWireToEvent(display, DestroyNotify, on_wire_destroy_notify);
  // The replaced handler is kept, so errors are passed on to it until the watched window is
  // destroyed.
  hooks.previous_error_handler = XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_x_connection_lost);
}

int x_connection_fd() {
  // Returns -1 before the hooks are installed; poll() ignores a negative descriptor.
  return hooks.display ? ConnectionNumber(hooks.display) : -1;
}

bool x_events_pending() {
  // XPending also reads what the connection holds, which runs the wire hooks and can fill both
  // rings.
  return hooks.display != nullptr && XPending(hooks.display) > 0;
}

void watch_x_window(unsigned long window) {
  if (hooks.display == nullptr || window == 0) return;
  hooks.watched_window = window;
  XWindowAttributes attributes{};
  // The window's current mask is kept and StructureNotifyMask is added, so freeglut's own events
  // still arrive. When the attributes cannot be read, no DestroyNotify is asked for.
  if (XGetWindowAttributes(hooks.display, window, &attributes) != 0) {
    XSelectInput(hooks.display, window, attributes.your_event_mask | StructureNotifyMask);
  }
}

unsigned long current_x_window() {
  return glXGetCurrentDrawable();
}

void drain_key_notes(void (*handle)(const XKeyNote& note)) {
  if (hooks.display == nullptr || key_notes.count == 0) return;
  const uint64_t dispatched = key_presses_dequeued();
  // Example: with 8 presses dispatched, notes numbered 5 and 8 go to handle, while a note numbered
  // 9 stays.
  while (key_notes.count != 0 && key_notes.front().seq <= dispatched) {
    XKeyNote note = key_notes.front();
    key_notes.pop();
    handle(note);
  }
}

bool take_close_request(unsigned long& window, bool& destroyed) {
  if (close_requests.count == 0) return false;
  window = close_requests.front().window;
  destroyed = close_requests.front().destroyed;
  close_requests.pop();
  return true;
}

void fix_x_window_size(unsigned long window, int width_px, int height_px) {
  if (hooks.display == nullptr || window == 0) return;
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(hooks.display, window, &hints, &supplied);  // keep freeglut's position hints
  // Equal minimum and maximum sizes ask the window manager to forbid resizing.
  hints.flags |= PMinSize | PMaxSize;
  hints.min_width = hints.max_width = width_px;
  hints.min_height = hints.max_height = height_px;
  XSetWMNormalHints(hooks.display, window, &hints);
}

void mark_x_window_owner(unsigned long window) {
  if (hooks.display == nullptr || window == 0) return;
  Atom pid_atom = XInternAtom(hooks.display, "_NET_WM_PID", False);
  long pid = static_cast<long>(getpid());  // format 32 properties are longs in Xlib
  XChangeProperty(hooks.display, window, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
}

void mark_x_dialog(unsigned long dialog, unsigned long owner) {
  if (hooks.display == nullptr || dialog == 0) return;
  // WM_TRANSIENT_FOR ties the dialog to its owner, and the window type is replaced by the dialog
  // type.
  XSetTransientForHint(hooks.display, dialog, owner);
  Atom type = XInternAtom(hooks.display, "_NET_WM_WINDOW_TYPE", False);
  Atom dialog_type = XInternAtom(hooks.display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(hooks.display, dialog, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dialog_type), 1);
}

}  // namespace platform
