// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"

namespace e2e {

using WindowId = unsigned long;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

std::string ToString(const Rect& r);

struct WindowGeometry {
  Rect client;  // the inside, in screen pixels
  Rect outer;   // frame and title bar included
};

// A private X server (Xvfb) with a window manager (openbox), and the X tools pointed at it.
// Everything started here is ended by the destructor.
class XSession {
 public:
  // workDir holds the logs. Throws std::runtime_error if no server could be started.
  explicit XSession(const std::filesystem::path& workDir);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& Display() const { return display_; }
  // This process's environment pointed at the private server.
  Environment Env() const;

  // Runs an X tool; throws with its output if it fails.
  std::string Tool(const std::vector<std::string>& argv, Clock::duration timeout = 30s) const;
  RunResult TryTool(const std::vector<std::string>& argv, Clock::duration timeout = 30s) const;

  // Viewable windows whose title matches the regular expression.
  std::vector<WindowId> VisibleWindows(const std::string& titleRegex) const;
  // The one such window; throws if none came within timeout, or if there are several.
  WindowId WaitForWindow(const std::string& titleRegex, Clock::duration timeout) const;

  std::string Title(WindowId window) const;
  // Throws while the window manager has not framed the window yet.
  WindowGeometry Geometry(WindowId window) const;
  std::vector<std::string> NetWmState(WindowId window) const;
  // The managed windows, bottom to top.
  std::vector<WindowId> Stacking() const;
  std::vector<WindowId> ManagedWindows() const;

  void MoveWindow(WindowId window, int x, int y) const;
  // Asks the window manager to close the window, as its close box does.
  void RequestClose(WindowId window) const;
  // The window the window manager holds active (the root's _NET_ACTIVE_WINDOW); 0 for none.
  WindowId ActiveWindow() const;
  // The top-level window that has the X input focus; 0 for none.
  WindowId FocusWindow() const;
  // Asks the window manager to activate the window and returns once it is both the active
  // window and the one with the input focus, so that keys sent next reach it (a window manager
  // binding such as Alt+F4 acts on the active window). Throws if that does not come within
  // timeout.
  void Activate(WindowId window, Clock::duration timeout = 30s) const;
  // count clicks of the left button at x, y in quick succession (2: a double-click).
  void Click(int x, int y, int count = 1) const;
  void Key(const std::string& keys) const;
  void Type(const std::string& text) const;

 private:
  std::vector<WindowId> WindowList(const std::string& property) const;

  std::filesystem::path work_;
  std::string display_;
  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> window_manager_;
};

}  // namespace e2e
