// SPDX-License-Identifier: GPL-3.0-or-later
#include "XSession.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Eventually.h"

namespace e2e {
namespace {

constexpr int kFirstDisplay = 80;
constexpr int kDisplays = 200;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Failure(const std::vector<std::string>& argv, const RunResult& r) {
  std::string command;
  for (const std::string& a : argv) command += a + " ";
  return command + "failed (" + (r.status < 0 ? "timed out" : DescribeStatus(r.status)) +
         "): " + r.out + r.err;
}

int IntAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) throw std::runtime_error("no '" + label + "' in: " + text);
  return std::stoi(text.substr(at + label.size()));
}

// "NAME(TYPE) = a, b, c" -> {"a", "b", "c"}; "NAME:  not found." -> nothing.
std::vector<std::string> PropertyValues(const std::string& line) {
  std::vector<std::string> values;
  auto at = line.find(" = ");
  if (at == std::string::npos) {
    at = line.find("# ");  // window lists: "NAME(WINDOW): window id # 0x1, 0x2"
    if (at == std::string::npos) return values;
  }
  std::stringstream rest(line.substr(at + 2));
  std::string item;
  while (std::getline(rest, item, ',')) {
    item = Trim(item);
    if (!item.empty()) values.push_back(item);
  }
  return values;
}

// Our server holds the display when the lock file names its process.
bool LockHeldBy(int display, pid_t pid) {
  const std::string lock = Trim(ReadFile("/tmp/.X" + std::to_string(display) + "-lock"));
  return !lock.empty() && lock == std::to_string(pid);
}

// A lock left by a server that was killed does not keep Xvfb from taking the display.
bool DisplayInUse(int display) {
  const std::string lock = Trim(ReadFile("/tmp/.X" + std::to_string(display) + "-lock"));
  if (lock.empty()) return false;
  const pid_t owner = static_cast<pid_t>(std::strtol(lock.c_str(), nullptr, 10));
  return owner <= 0 || ::kill(owner, 0) == 0 || errno == EPERM;
}

bool OnPath(const std::string& tool) {
  std::stringstream path(Environment().Get("PATH"));
  std::string folder;
  while (std::getline(path, folder, ':')) {
    if (!folder.empty() && ::access((std::filesystem::path(folder) / tool).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ToString(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.left) +
         "+" + std::to_string(r.top);
}

XSession::XSession(const std::filesystem::path& workDir) : work_(workDir) {
  for (const char* tool :
       {"Xvfb", "xdpyinfo", "openbox", "xdotool", "xprop", "xwininfo", "wmctrl"}) {
    if (!OnPath(tool)) {
      throw std::runtime_error(std::string(tool) +
                               " is missing: install the packages in scripts/packages.txt");
    }
  }

  // Parallel runs each take the first display whose server starts; starting from a number
  // that depends on the process keeps them from racing for the same one.
  const int offset = static_cast<int>(::getpid() % kDisplays);
  for (int i = 0; i < kDisplays && !server_; ++i) {
    const int number = kFirstDisplay + (offset + i) % kDisplays;
    if (DisplayInUse(number)) continue;
    display_ = ":" + std::to_string(number);
    auto server =
        std::make_unique<Child>(std::vector<std::string>{"Xvfb", display_, "-nolisten", "tcp",
                                                         "-screen", "0", "1024x768x24", "-noreset"},
                                Environment(), work_ / "xvfb.log");
    const bool up = Eventually(20s, [&] {
      if (!server->Running()) return true;  // lost the display to another server
      return LockHeldBy(number, server->Pid()) &&
             Run({"xdpyinfo", "-display", display_}, Environment(), 10s).Succeeded();
    });
    if (up && server->Running()) server_ = std::move(server);
  }
  if (!server_) throw std::runtime_error("no X server could be started on :80 and above");

  // A private configuration folder, so that nobody's own key bindings apply.
  std::filesystem::create_directories(work_ / "config");
  window_manager_ = std::make_unique<Child>(
      std::vector<std::string>{"openbox", "--sm-disable"},
      Env().Set("XDG_CONFIG_HOME", (work_ / "config").string()), work_ / "openbox.log");
  const bool managed = Eventually(20s, [&] {
    return window_manager_->Running() &&
           TryTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
               std::string::npos;
  });
  if (!managed) {
    throw std::runtime_error("openbox did not start: " + ReadFile(work_ / "openbox.log"));
  }

  // The first key openbox sees come through XTEST makes it reload its key bindings (the server
  // reports a keyboard mapping change), and a key arriving meanwhile misses them: an Alt+F4
  // went to the window instead of closing it. A harmless key takes that hit now, once openbox
  // has finished starting; and as openbox handles its events in order, once it has carried out
  // a request sent after the key, the bindings are back.
  int desktops = 0;
  const auto readDesktops = [&] {
    const std::vector<std::string> v =
        PropertyValues(TryTool({"xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"}).out);
    desktops = v.empty() ? 0 : std::stoi(v.front());
    return desktops;
  };
  // Its desktops are set up as it starts.
  if (!Eventually(20s, [&] { return readDesktops() > 0; })) {
    throw std::runtime_error("openbox set up no desktops: " + ReadFile(work_ / "openbox.log"));
  }
  const int count = desktops;
  // A request that comes while openbox is still starting may go unanswered: it is sent again.
  const auto roundTrip = [&] {
    for (const int asked : {count + 1, count}) {
      Clock::time_point sent{};
      const bool answered = Eventually(
          20s,
          [&] {
            if (readDesktops() == asked) return true;
            if (Clock::now() - sent >= 500ms) {
              Tool({"wmctrl", "-n", std::to_string(asked)});
              sent = Clock::now();
            }
            return false;
          },
          20ms);
      if (!answered) {
        throw std::runtime_error("openbox did not set " + std::to_string(asked) +
                                 " desktops: " + ReadFile(work_ / "openbox.log"));
      }
    }
  };
  roundTrip();
  Tool({"xdotool", "key", "shift"});
  roundTrip();
}

XSession::~XSession() {
  if (window_manager_) window_manager_->Stop();
  if (server_) server_->Stop();
}

Environment XSession::Env() const {
  Environment env;
  env.Set("DISPLAY", display_);
  env.Unset("WAYLAND_DISPLAY");
  env.Unset("XAUTHORITY");
  return env;
}

RunResult XSession::TryTool(const std::vector<std::string>& argv, Clock::duration timeout) const {
  return Run(argv, Env(), timeout);
}

std::string XSession::Tool(const std::vector<std::string>& argv, Clock::duration timeout) const {
  const RunResult r = TryTool(argv, timeout);
  if (!r.Succeeded()) throw std::runtime_error(Failure(argv, r));
  return r.out;
}

std::vector<WindowId> XSession::VisibleWindows(const std::string& titleRegex) const {
  const RunResult r = TryTool({"xdotool", "search", "--onlyvisible", "--name", titleRegex});
  std::vector<WindowId> windows;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!Trim(line).empty()) windows.push_back(std::stoul(line));
  }
  return windows;
}

WindowId XSession::WaitForWindow(const std::string& titleRegex, Clock::duration timeout) const {
  std::vector<WindowId> found;
  Eventually(timeout, [&] {
    found = VisibleWindows(titleRegex);
    return !found.empty();
  });
  if (found.size() != 1) {
    throw std::runtime_error(std::to_string(found.size()) + " windows titled /" + titleRegex +
                             "/ on " + display_);
  }
  return found.front();
}

std::string XSession::Title(WindowId window) const {
  const std::string out = Tool({"xprop", "-id", std::to_string(window), "_NET_WM_NAME"});
  const auto first = out.find('"');
  const auto last = out.rfind('"');
  if (first == std::string::npos || last == first) return {};
  return out.substr(first + 1, last - first - 1);
}

WindowGeometry XSession::Geometry(WindowId window) const {
  const std::string id = std::to_string(window);
  const std::string info = Tool({"xwininfo", "-id", id});
  const std::vector<std::string> extents =
      PropertyValues(Tool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}));
  if (extents.size() != 4) throw std::runtime_error("window " + id + " has no frame yet");
  const int left = std::stoi(extents[0]);
  const int right = std::stoi(extents[1]);
  const int top = std::stoi(extents[2]);
  const int bottom = std::stoi(extents[3]);
  WindowGeometry g;
  g.client = {IntAfter(info, "Absolute upper-left X:"), IntAfter(info, "Absolute upper-left Y:"),
              IntAfter(info, "Width:"), IntAfter(info, "Height:")};
  g.outer = {g.client.left - left, g.client.top - top, g.client.width + left + right,
             g.client.height + top + bottom};
  return g;
}

std::vector<std::string> XSession::NetWmState(WindowId window) const {
  return PropertyValues(Tool({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"}));
}

std::vector<WindowId> XSession::WindowList(const std::string& property) const {
  std::vector<WindowId> windows;
  for (const std::string& v : PropertyValues(Tool({"xprop", "-root", property}))) {
    windows.push_back(std::stoul(v, nullptr, 16));
  }
  return windows;
}

std::vector<WindowId> XSession::Stacking() const {
  return WindowList("_NET_CLIENT_LIST_STACKING");
}

std::vector<WindowId> XSession::ManagedWindows() const {
  return WindowList("_NET_CLIENT_LIST");
}

void XSession::MoveWindow(WindowId window, int x, int y) const {
  Tool({"xdotool", "windowmove", std::to_string(window), std::to_string(x), std::to_string(y)});
}

void XSession::RequestClose(WindowId window) const {
  Tool({"wmctrl", "-i", "-c", std::to_string(window)});
}

WindowId XSession::ActiveWindow() const {
  const std::vector<WindowId> active = WindowList("_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active.front();
}

WindowId XSession::FocusWindow() const {
  // Fails while the focus is on no window (None or PointerRoot).
  const RunResult r = TryTool({"xdotool", "getwindowfocus"});
  const std::string id = Trim(r.out);
  return r.Succeeded() && !id.empty() ? std::stoul(id) : 0;
}

void XSession::Activate(WindowId window, Clock::duration timeout) const {
  // windowactivate --sync waits for _NET_ACTIVE_WINDOW alone and gives up silently; and a
  // window that maps meanwhile may take the focus: the request is repeated until both hold.
  const std::string id = std::to_string(window);
  Clock::time_point lastRequest{};
  const bool active = Eventually(
      timeout,
      [&] {
        if (ActiveWindow() == window && FocusWindow() == window) return true;
        const Clock::time_point now = Clock::now();
        if (now - lastRequest >= 1s) {
          Tool({"xdotool", "windowactivate", id});
          lastRequest = now;
        }
        return false;
      },
      20ms);
  if (!active) {
    throw std::runtime_error("window " + id + " did not become active (active " +
                             std::to_string(ActiveWindow()) + ", focus " +
                             std::to_string(FocusWindow()) + ")");
  }
}

void XSession::Click(int x, int y, int count) const {
  // One command: the server takes the move before the press. (mousemove --sync waits in
  // vain when the pointer is already there.) 50 ms apart is well inside a double-click.
  Tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
        std::to_string(count), "--delay", "50", "1"});
}

void XSession::Key(const std::string& keys) const {
  Tool({"xdotool", "key", "--clearmodifiers", keys});
}

void XSession::Type(const std::string& text) const {
  Tool({"xdotool", "type", "--delay", "50", text});
}

}  // namespace e2e
