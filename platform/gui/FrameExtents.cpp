// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameExtents.h"

#include <cstdint>

#include "X11Server.h"

// Asks the X server for a window's announced frame widths or its current size, waiting for the
// reply each time. Both functions return no value when there is no connection, the window id is
// zero or no reply comes, so callers need a fallback of their own.
std::optional<QMargins> WindowManagerFrame(WId window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || !window) return std::nullopt;
  const xcb_atom_t atom = Atom(connection, X11Atom::kNetFrameExtents);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window);
  const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, id, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
  // Four 32-bit values make 16 bytes. An unset property or one of another shape stops here, before
  // v[0] to v[3] are read.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
    return std::nullopt;
  }
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // left, right, top, bottom
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

std::optional<QSize> NativeClientSize(WId window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || !window) return std::nullopt;
  const XcbReply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(
      connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window)), nullptr));
  if (!reply) return std::nullopt;
  return QSize(reply->width, reply->height);
}
