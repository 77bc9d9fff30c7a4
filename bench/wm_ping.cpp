// SPDX-License-Identifier: GPL-3.0-or-later
// Asks a window whether its program is still answering, as a window manager does: sends it a
// _NET_WM_PING and waits for the echo on the root window. A program whose GUI thread is stuck
// does not echo.
//
// Usage: bench_wm_ping WINDOW_ID TIMEOUT_MS
// Prints the round trip in ms and exits 0 when answered; exits 1 on timeout, 2 on errors.
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WINDOW_ID TIMEOUT_MS\n", argv[0]);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const int timeoutMs = std::atoi(argv[2]);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot connect to the display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
  // The echo goes to the root window for the window manager; Qt sends it to those watching
  // the root's structure, other toolkits to those watching its substructure.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

  // Our own stamp, so that no ping of the window manager's is taken for ours.
  const std::uint32_t stamp = std::random_device{}() | 1u;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = protocols;
  event.data.data32[0] = ping;
  event.data.data32[1] = stamp;
  event.data.data32[2] = window;
  const auto start = std::chrono::steady_clock::now();
  const xcb_void_cookie_t sent = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&event));
  if (xcb_generic_error_t* error = xcb_request_check(c, sent)) {
    std::fprintf(stderr, "cannot send to window %s: X error %d\n", argv[1], error->error_code);
    std::free(error);
    return 2;
  }

  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      const bool echo = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                        reinterpret_cast<xcb_client_message_event_t*>(e)->type == protocols &&
                        reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == ping &&
                        reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[1] == stamp;
      std::free(e);
      if (echo) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%.1f\n", ms);
        xcb_disconnect(c);
        return 0;
      }
    }
    if (xcb_connection_has_error(c)) return 2;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  xcb_disconnect(c);
  std::printf("no answer within %d ms\n", timeoutMs);
  return 1;
}
