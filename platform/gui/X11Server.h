// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// The X server behind the application, for the few requests Qt has no call for.
// Thread: the GUI thread.

struct XcbFree {
  void operator()(void* reply) const { std::free(reply); }
};
// A reply from xcb, which the caller frees with free().
template <class Reply>
using XcbReply = std::unique_ptr<Reply, XcbFree>;

// The application's connection to the X server; null where the platform is not X11.
xcb_connection_t* X11Connection();

// The atoms the windows ask about.
enum class X11Atom {
  kNetWmState,
  kNetWmStateSkipTaskbar,
  kNetWmStateSkipPager,
  kNetFrameExtents,
};
inline constexpr int kX11AtomCount = 4;

// The atom's value on connection, or XCB_ATOM_NONE when the server gave none. All atoms are
// interned together, in one round trip, the first time one is asked for on a connection.
xcb_atom_t Atom(xcb_connection_t* connection, X11Atom atom);
