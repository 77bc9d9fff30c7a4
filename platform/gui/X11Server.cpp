// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Server.h"

#include <QGuiApplication>
#include <array>
#include <cstdint>
#include <string_view>

namespace {
// Finds the application's xcb connection through Qt and turns X11Atom values into the server's
// atoms, cached for one connection at a time. The enumerator's value is the index into both the
// names and the cached atoms, so this list must keep the order of X11Atom: kNetWmStateSkipPager is
// 2 and picks the third name.
constexpr std::array<std::string_view, kX11AtomCount> kAtomNames = {
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_FRAME_EXTENTS",
};

struct AtomCache {
  xcb_connection_t* connection = nullptr;
  std::array<xcb_atom_t, kX11AtomCount> atoms{};
};
}  // namespace

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, X11Atom atom) {
  static AtomCache cache;
  if (!connection) return XCB_ATOM_NONE;
  // Atom numbers belong to a server, so another connection refills the whole cache.
  if (cache.connection != connection) {
    // All requests go out before the first reply is awaited.
    std::array<xcb_intern_atom_cookie_t, kX11AtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
      cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(kAtomNames[i].size()),
                                   kAtomNames[i].data());
    }
    bool complete = true;
    for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
      const XcbReply<xcb_intern_atom_reply_t> reply(
          xcb_intern_atom_reply(connection, cookies[i], nullptr));
      cache.atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      complete = complete && reply;
    }
    // A server that did not answer is asked again next time.
    cache.connection = complete ? connection : nullptr;
  }
  // After a lost reply this call still returns an atom that did arrive.
  return cache.atoms[static_cast<std::size_t>(atom)];
}
