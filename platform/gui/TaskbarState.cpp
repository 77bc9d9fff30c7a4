// SPDX-License-Identifier: GPL-3.0-or-later
#include "TaskbarState.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "X11Server.h"

// Merges the two skip atoms into the window's state property, then sends the same wish to the root
// window as a client message. A call that gets past the checks does both, without asking whether
// the window is mapped.
void SkipTaskbarAndPager(WId window) {
  xcb_connection_t* connection = X11Connection();
  if (!connection || !window) return;
  const auto id = static_cast<xcb_window_t>(window);
  const xcb_atom_t state = Atom(connection, X11Atom::kNetWmState);
  const xcb_atom_t skipTaskbar = Atom(connection, X11Atom::kNetWmStateSkipTaskbar);
  const xcb_atom_t skipPager = Atom(connection, X11Atom::kNetWmStateSkipPager);
  if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || skipPager == XCB_ATOM_NONE) {
    return;
  }

  // An unmapped window carries its wishes in the property; keep what is there already.
  std::vector<xcb_atom_t> atoms;
  const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
  // A window without the property gives type none and format 0, so the list starts empty.
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes 4: a reply of 8 bytes gives 2 atoms.
    atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
  }
  for (const xcb_atom_t atom : {skipTaskbar, skipPager}) {
    if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  }
  // Replace mode fits because the list already holds the states read above; appending would repeat
  // them.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());

  // A mapped one asks the window manager (which ignores this for a window it does not manage).
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = state;
  message.data.data32[0] = 1;  // add
  message.data.data32[1] = skipTaskbar;
  message.data.data32[2] = skipPager;
  message.data.data32[3] = 1;  // from an application
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  // xcb only queues the requests; without the flush they could wait in its buffer for a later
  // call.
  xcb_flush(connection);
}
