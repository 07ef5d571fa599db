// The window front-end under a private Xvfb, driven by xdotool and read
// back through screenshots.
#pragma once

#include "e2e/session.h"

namespace e2e {

std::unique_ptr<Session> start_window_session(const std::vector<FileToWrite>& files);

}  // namespace e2e
