// SPDX-License-Identifier: MIT
// The ATK object of one node of the mirror (AccessibleTree.h): what the bridge exposes on
// the accessibility bus. Objects live on the bridge's thread only, and hold a copy of their
// node as the bridge last read it; whatever a screen reader asks for is sent to the
// window that owns the node.
#pragma once

#include <atk/atk.h>

#include "AccessibleTree.h"

namespace BPrivate {

// What objects need from the bridge that made them.
struct AccessibleContext {
    const AccessibleHost* host = nullptr;
    // The snapshot the objects mirror now, and the object of an id (null if none).
    const AccessibleSnapshot* snapshot = nullptr;
    AtkObject* (*objectFor)(uint64 id) = nullptr;
    AtkObject* root = nullptr;
};

// Makes the object of `node` (a window's type for a window, which also emits the
// window's signals); the bridge keeps the one reference.
AtkObject* accessible_object_new(const AccessibleNode& node, AccessibleContext* context);
// The node the object mirrors now; `Update` replaces it and emits what changed (names,
// states) except the focus and the window's activation, which the bridge tells in order.
const AccessibleNode& accessible_object_node(AtkObject* object);
void accessible_object_update(AtkObject* object, const AccessibleNode& node);
// The ATK state of a state bit, or ATK_STATE_INVALID.
AtkStateType accessible_state_type(uint32 bit);
// The application's root object: its children are the windows.
AtkObject* accessible_root_new(AccessibleContext* context);

} // namespace BPrivate
