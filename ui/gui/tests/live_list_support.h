// Camera-list nodes for the live-view start tests: every byte marked with the
// window's number, then the window and the name set.
#pragma once

#include <cstring>

#include "ambrel_harness.h"
#include "oxa/records/camera_records.h"

namespace gui_test {

inline _SEL_NODE_ Node(int window, const char* name) {
  _SEL_NODE_ node;
  framedpeer::Bytes fill = ambrel_test::Filled(sizeof node, static_cast<unsigned char>(window + 1));
  std::memcpy(&node, fill.data(), sizeof node);
  node.connect.window = window;
  std::memset(node.connect.name, 0, sizeof node.connect.name);
  std::strncpy(node.connect.name, name, sizeof node.connect.name - 1);
  std::memset(node.connect.alias, 0, sizeof node.connect.alias);
  return node;
}

// The connect record of a node, as the viewer receives it.
inline framedpeer::Bytes Payload(const _SEL_NODE_& node) {
  const auto* p = reinterpret_cast<const unsigned char*>(&node.connect);
  return framedpeer::Bytes(p, p + sizeof node.connect);
}

}  // namespace gui_test
