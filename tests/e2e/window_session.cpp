// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e/window_session.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

#include "e2e/program_copy.h"
#include "support/box_capture.h"
#include "support/process.h"
#include "support/screen_capture.h"
#include "support/x_session.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;
using testsupport::WindowId;

// xdotool's name for the key that types a character.
std::string key_name(char c) {
  // Punctuation is given by its keysym name; any other character is its own key name, so 'a' stays
  // "a" while '-' becomes "minus".
  static const std::map<char, std::string> names{
      {' ', "space"},       {'-', "minus"},    {'.', "period"},    {'/', "slash"},
      {'_', "underscore"},  {'"', "quotedbl"}, {',', "comma"},     {'+', "plus"},
      {'\'', "apostrophe"}, {':', "colon"},    {';', "semicolon"}, {'!', "exclam"},
  };
  auto it = names.find(c);
  if (it != names.end()) return it->second;
  return std::string(1, c);
}

// Each Key becomes a single xdotool key spec, with a modifier joined by '+', so ShiftTab is
// "shift+Tab"; Break is sent as ctrl+Scroll_Lock.
std::string key_name(Key k) {
  switch (k) {
    case Key::Enter:
      return "Return";
    case Key::Backspace:
      return "BackSpace";
    case Key::Tab:
      return "Tab";
    case Key::ShiftTab:
      return "shift+Tab";
    case Key::Esc:
      return "Escape";
    case Key::Up:
      return "Up";
    case Key::Down:
      return "Down";
    case Key::Left:
      return "Left";
    case Key::Right:
      return "Right";
    case Key::F1:
      return "F1";
    case Key::Delete:
      return "Delete";
    case Key::Home:
      return "Home";
    case Key::CtrlA:
      return "ctrl+a";
    case Key::CtrlEnter:
      return "ctrl+Return";
    case Key::Pause:
      return "Pause";
    case Key::CtrlC:
      return "ctrl+c";
    case Key::Break:
      return "ctrl+Scroll_Lock";
  }
  // A value outside the listed keys gives an empty name.
  return "";
}

// Members are built in declaration order (copy_, then xvfb_, then x_), so the Xvfb already runs
// when x_ connects to its display in the initializer list; reordering the fields would break that.
class WindowSession : public Session {
 public:
  // Starts the program in its copy's folder on the private display and waits for its window; with
  // none it throws. The window is then moved to 0,0 and focused so typed keys reach it.
  explicit WindowSession(const std::vector<FileToWrite>& files)
      : copy_(VARNOKE_WINDOW_BIN, files), x_(xvfb_.display()) {
    testsupport::SpawnOptions options;
    options.argv = {copy_.program().string()};
    options.set_env = xvfb_.env();
    options.working_dir = copy_.dir().string();
    program_ = std::make_unique<testsupport::Process>(options);
    window_ = x_.wait_for_window_of(program_->pid());
    if (window_ == 0) throw std::runtime_error("the program's window did not appear");
    x_.move(window_, 0, 0);
    x_.focus(window_);
  }

  const std::filesystem::path& dir() const override { return copy_.dir(); }

  void type(const std::string& chars) override {
    std::vector<std::string> keys;
    for (char c : chars) keys.push_back(key_name(c));
    x_.key(keys);
  }

  void press(Key key) override { x_.key({key_name(key)}); }

  Grab grab() override {
    Grab g;
    testsupport::Image image = x_.screenshot(window_);
    // A window not yet at its 640 x 480 size gives an empty Grab instead of decoding cells off the
    // image's edge.
    if (image.width < 640 || image.height < 480) return g;
    auto cells = testsupport::decode_cells(image, 0, 0, kColumns, kRows);
    for (size_t i = 0; i < cells.size(); ++i) {
      g.cells[i] = GrabbedCell{cells[i].code, cells[i].fg, cells[i].bg};
    }
    return g;
  }

  bool wait_for_text(int row1, int col1, const std::string& text,
                     std::chrono::milliseconds timeout) override {
    // Polls the screen every 50 ms until the text of the same length at row1, col1 matches, or the
    // timeout passes.
    return testsupport::wait_until(
        [&] { return grab().text(row1, col1, static_cast<int>(text.size())) == text; }, timeout,
        50ms);
  }

  std::optional<ShownBox> wait_for_box(std::chrono::milliseconds timeout) override {
    WindowId box = 0;
    bool found = testsupport::wait_until(
        [&] {
          // Any window of the program's process other than the main one counts as the box; with
          // several, the last listed wins.
          for (WindowId w : x_.windows_of(program_->pid())) {
            if (w != window_) box = w;
          }
          return box != 0;
        },
        timeout, 50ms);
    if (!found) return std::nullopt;
    ShownBox shown;
    shown.title = x_.window_name(box);
    // The box draws itself on its first repaint; read it once its buttons show.
    testsupport::wait_until(
        [&] {
          testsupport::BoxText text = testsupport::read_box(x_.screenshot(box));
          shown.lines = text.lines;
          shown.buttons.clear();
          for (const auto& b : text.buttons) shown.buttons.push_back(b.label);
          return !shown.buttons.empty();
        },
        5s, 50ms);
    // Remembered so answer_box can focus the box before typing.
    box_ = box;
    return shown;
  }

  void answer_box(char key) override {
    if (box_ != 0) x_.focus(box_);
    // Return for '\r', else the letter lower-cased, so 'N' is sent as "n".
    x_.key({key == '\r' ? std::string("Return")
                        : std::string(1, static_cast<char>(std::tolower(key)))});
    box_ = 0;
    // After No the program may be gone already.
    if (x_.window_exists(window_)) {
      // The window can still vanish between the check and the focus, so that error is ignored.
      try {
        x_.focus(window_);
      } catch (const std::runtime_error&) {
      }
    }
  }

  // A close request, as the title bar's button sends, not a destroy.
  void close() override { x_.send_close_request(window_); }

  void signal(int signal_number) override { program_->send_signal(signal_number); }

  // xdotool's windowclose destroys the window; windowkill makes the server
  // close the connection of the window's client.
  void act_on_window(const std::string& command) {
    testsupport::SpawnOptions options;
    options.argv = {"xdotool", command, std::to_string(window_)};
    options.set_env = xvfb_.env();
    testsupport::Process xdotool(options);
    // A child that has not ended within 10 s is an error.
    if (!xdotool.wait(10s)) throw std::runtime_error("xdotool " + command + " did not end");
  }

  void kill_display_server() { xvfb_.kill_server(); }
  pid_t pid() const { return program_->pid(); }

  // A timeout gives no value.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) override {
    auto status = program_->wait(timeout);
    if (!status) return std::nullopt;
    // A process ended by a signal reports 128 plus its number, as a shell does: SIGKILL (9) gives
    // 137.
    return status->exited ? status->code : 128 + status->signal;
  }

 private:
  ProgramCopy copy_;
  testsupport::XvfbSession xvfb_;
  testsupport::XClient x_;
  std::unique_ptr<testsupport::Process> program_;
  WindowId window_ = 0;
  // Zero while no box is known.
  WindowId box_ = 0;
};

}  // namespace

// Throws std::runtime_error if the program's window does not appear.
std::unique_ptr<Session> start_window_session(const std::vector<FileToWrite>& files) {
  return std::make_unique<WindowSession>(files);
}

// The dynamic_cast to a reference throws std::bad_cast for any session that is not a
// WindowSession; the same holds for the three functions below.
void destroy_main_window(Session& window_session) {
  dynamic_cast<WindowSession&>(window_session).act_on_window("windowclose");
}

void cut_display_connection(Session& window_session) {
  dynamic_cast<WindowSession&>(window_session).act_on_window("windowkill");
}

void kill_display_server(Session& window_session) {
  dynamic_cast<WindowSession&>(window_session).kill_display_server();
}

pid_t window_program_pid(Session& window_session) {
  return dynamic_cast<WindowSession&>(window_session).pid();
}

}  // namespace e2e
