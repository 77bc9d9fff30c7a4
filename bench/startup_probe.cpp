// SPDX-License-Identifier: GPL-3.0-or-later
// Starts one program on the X display in DISPLAY and measures it from outside, as a user's
// desktop sees it:
//   first_ms   spawn to the first viewable top-level window whose _NET_WM_PID is the child's
//   named_ms   spawn to the first viewable window of the child whose title contains --name
//   rss_kib    VmRSS, hwm_kib VmHWM, read --settle-ms after that window appeared
//   idle_ms    CPU time (utime + stime, all threads) used over the following --idle-s seconds;
//              idle_sched_ms the same from the scheduler's per-thread nanosecond counters,
//              idle_threads the latter by thread (name:ms, comma-separated)
// Prints one line of key=value pairs, then ends the child's process group.
//
// Usage: bench_startup_probe [--name TEXT] [--settle-ms N] [--idle-s N] [--timeout-s N]
//                            -- program [args...]
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

double MsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

struct Atoms {
  xcb_atom_t pid, netName, utf8;
};

std::optional<std::uint32_t> WindowPid(xcb_connection_t* c, const Atoms& a, xcb_window_t w) {
  auto cookie = xcb_get_property(c, 0, w, a.pid, XCB_ATOM_CARDINAL, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  std::optional<std::uint32_t> pid;
  if (reply && xcb_get_property_value_length(reply) == 4) {
    pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return pid;
}

std::string WindowTitle(xcb_connection_t* c, const Atoms& a, xcb_window_t w) {
  auto cookie = xcb_get_property(c, 0, w, a.netName, a.utf8, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  std::string title;
  if (reply) {
    title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return title;
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t w) {
  xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  std::vector<xcb_window_t> out;
  if (reply) {
    const xcb_window_t* kids = xcb_query_tree_children(reply);
    out.assign(kids, kids + xcb_query_tree_children_length(reply));
  }
  std::free(reply);
  return out;
}

bool Viewable(xcb_connection_t* c, xcb_window_t w) {
  auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return viewable;
}

// Takes every queued event; whether one was a map on the root.
bool DrainMaps(xcb_connection_t* c) {
  bool mapped = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
    if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) mapped = true;
    std::free(event);
  }
  return mapped;
}

struct Seen {
  bool any = false;
  bool named = false;
};

// Client windows sit directly under the root, or one level down inside a window manager's
// frame; both levels are looked at.
Seen Look(xcb_connection_t* c, const Atoms& a, xcb_window_t root, pid_t pid,
          const std::string& name) {
  Seen seen;
  for (xcb_window_t top : Children(c, root)) {
    std::vector<xcb_window_t> candidates{top};
    for (xcb_window_t inner : Children(c, top)) candidates.push_back(inner);
    for (xcb_window_t w : candidates) {
      const auto owner = WindowPid(c, a, w);
      if (!owner || static_cast<pid_t>(*owner) != pid || !Viewable(c, w)) continue;
      seen.any = true;
      if (!name.empty() && WindowTitle(c, a, w).find(name) != std::string::npos) seen.named = true;
    }
  }
  return seen;
}

std::string StatusField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::istringstream fields(line.substr(key.size() + 1));
      std::string value;
      fields >> value;
      return value;
    }
  }
  return "NA";
}

// utime + stime of the whole process, in ms.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; fields are counted after its closing parenthesis.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time on CPU of each thread alive now, in ms, by thread id, from the scheduler's nanosecond
// counters. Threads that ended meanwhile are missing; CpuMs counts them.
struct ThreadTime {
  std::string name;
  double ms;
};
std::map<std::string, ThreadTime> ThreadTimes(pid_t pid) {
  namespace fs = std::filesystem;
  std::map<std::string, ThreadTime> times;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "schedstat"), comm(task.path() / "comm");
    double ns = 0;
    std::string name;
    if (!(stat >> ns)) continue;
    std::getline(comm, name);
    for (char& ch : name) {
      if (ch == ' ' || ch == ',' || ch == ':' || ch == '=') ch = '_';
    }
    times[task.path().filename().string()] = {name, ns / 1e6};
  }
  return times;
}

volatile sig_atomic_t gChildGroup = 0;

// Interrupted: the child's group goes too, or it would outlive the measurement.
void OnSignal(int signal) {
  if (gChildGroup > 0) kill(-gChildGroup, SIGKILL);
  _exit(128 + signal);
}

void EndGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      kill(-pid, SIGKILL);  // anything the child left behind in its group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  int settleMs = 1000, idleS = 0, timeoutS = 30;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) break;
    if (arg == "--name")
      name = argv[++i];
    else if (arg == "--settle-ms")
      settleMs = std::atoi(argv[++i]);
    else if (arg == "--idle-s")
      idleS = std::atoi(argv[++i]);
    else if (arg == "--timeout-s")
      timeoutS = std::atoi(argv[++i]);
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s [--name TEXT] [--settle-ms N] [--idle-s N] -- program\n",
                 argv[0]);
    return 2;
  }

  int screenIndex = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenIndex);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int s = 0; s < screenIndex; ++s) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const Atoms atoms{Atom(c, "_NET_WM_PID"), Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING")};

  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  // Its own process group, so that everything it starts ends with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnSignal);
  pid_t pid = 0;
  const auto start = SteadyClock::now();
  if (posix_spawnp(&pid, argv[i], nullptr, &attr, argv + i, environ) != 0) {
    std::perror("posix_spawnp");
    return 2;
  }
  posix_spawnattr_destroy(&attr);
  gChildGroup = pid;

  double firstMs = -1, namedMs = -1;
  bool failed = false;
  const int fd = xcb_get_file_descriptor(c);
  while (firstMs < 0 || (!name.empty() && namedMs < 0)) {
    // A window becomes viewable when it, or the frame it was put in, is mapped on the root;
    // the tree is looked at on each such event, and every 20 ms in case one was missed.
    bool mapped = DrainMaps(c);
    if (!mapped) {
      pollfd ready{fd, POLLIN, 0};
      poll(&ready, 1, 20);
      mapped = DrainMaps(c);
    }
    const double now = MsSince(start);
    const Seen seen = Look(c, atoms, root, pid, name);
    if (seen.any && firstMs < 0) firstMs = now;
    if (seen.named && namedMs < 0) namedMs = now;
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "the program ended before showing its window\n");
      kill(-pid, SIGKILL);
      return 1;
    }
    if (xcb_connection_has_error(c) || now > timeoutS * 1000.0) {
      failed = true;
      break;
    }
  }
  if (failed) {
    std::fprintf(stderr, "no window within %d s\n", timeoutS);
    EndGroup(pid);
    return 1;
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  const std::string rss = StatusField(pid, "VmRSS");
  const std::string hwm = StatusField(pid, "VmHWM");
  double idleMs = -1, idleSchedMs = -1;
  std::string perThread = "-";
  if (idleS > 0) {
    const double cpu0 = CpuMs(pid);
    const auto threads0 = ThreadTimes(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleS));
    idleMs = CpuMs(pid) - cpu0;
    idleSchedMs = 0;
    perThread.clear();
    for (const auto& [tid, now] : ThreadTimes(pid)) {
      const auto before = threads0.find(tid);
      const double used = now.ms - (before == threads0.end() ? 0.0 : before->second.ms);
      idleSchedMs += used;
      perThread += (perThread.empty() ? "" : ",") + now.name + ":" + std::to_string(used);
    }
  }
  EndGroup(pid);
  xcb_disconnect(c);

  std::printf(
      "first_ms=%.2f named_ms=%.2f rss_kib=%s hwm_kib=%s idle_ms=%.1f idle_sched_ms=%.2f "
      "idle_threads=%s\n",
      firstMs, name.empty() ? firstMs : namedMs, rss.c_str(), hwm.c_str(), idleMs, idleSchedMs,
      perThread.c_str());
  return 0;
}
