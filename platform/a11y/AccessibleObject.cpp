// SPDX-License-Identifier: MIT
#include "AccessibleObject.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace BPrivate {

namespace {

    // One instance serves either a mirrored node or the application root, told apart by isRoot.
    // AtkObject must stay the first member, because GObject allocates and casts the instance by
    // that layout. The object owns node and rootName and deletes them in finalize; context is
    // borrowed, so it has to outlive every object that points at it. rootName is null except on
    // the root, whose node is just a default one, which is why the getters test isRoot before
    // reading it.
    struct Object {
        AtkObject parent;
        AccessibleNode* node;
        AccessibleContext* context;
        bool isRoot;
        std::string* rootName;
    };

    struct ObjectClass {
        AtkObjectClass parent;
    };

    GType object_type();
    GType window_type();

    // Takes the instance as an AtkObject or as an AtkComponent, AtkAction or AtkSelection, since
    // GObject interface pointers are the address of the instance itself. Nothing checks the type
    // at run time, so pass only instances of the two types registered below.
    Object* as_object(gpointer instance)
    {
        return reinterpret_cast<Object*>(instance);
    }

    // Reads the context's pointer on each call, so a replaced snapshot is seen at once by every
    // object. The pointer must not be null here. Lookups of other nodes go through the snapshot,
    // while the object's own data comes from its copy in node.
    const AccessibleSnapshot& snapshot_of(Object* object)
    {
        return *object->context->snapshot;
    }

    AtkRole atk_role(AccessibleRole role)
    {
        switch (role) {
        case AccessibleRole::kFrame:
            return ATK_ROLE_FRAME;
        case AccessibleRole::kDialog:
            return ATK_ROLE_DIALOG;
        case AccessibleRole::kAlert:
            return ATK_ROLE_ALERT;
        case AccessibleRole::kLabel:
            return ATK_ROLE_LABEL;
        case AccessibleRole::kComboBox:
            return ATK_ROLE_COMBO_BOX;
        case AccessibleRole::kMenu:
            return ATK_ROLE_MENU;
        case AccessibleRole::kRadioMenuItem:
            return ATK_ROLE_RADIO_MENU_ITEM;
        case AccessibleRole::kPushButton:
            return ATK_ROLE_PUSH_BUTTON;
        }
        // Reached by any role without a case above; with no default label in the switch, a
        // compiler can still warn about a role left out.
        return ATK_ROLE_UNKNOWN;
    }

    // The ids of the object's children: the windows for the root.
    std::vector<uint64> children_of(Object* object)
    {
        // The list is returned by value, so a caller's index and size check hold for its own copy
        // whatever happens to the snapshot.
        if (object->isRoot)
            return snapshot_of(object).windows;
        return object->node->children;
    }

    // AtkObject.

    const gchar* get_name(AtkObject* accessible)
    {
        // The returned text belongs to the object. For a node it lasts until
        // accessible_object_update overwrites the node, so a caller that needs it longer must copy
        // it.
        Object* object = as_object(accessible);
        if (object->isRoot)
            return object->rootName->c_str();
        return object->node->name.c_str();
    }

    const gchar* get_description(AtkObject* accessible)
    {
        Object* object = as_object(accessible);
        return object->isRoot ? "" : object->node->description.c_str();
    }

    AtkObject* get_parent(AtkObject* accessible)
    {
        Object* object = as_object(accessible);
        if (object->isRoot)
            return nullptr;
        // Parent id 0 marks a window, whose ATK parent is the root object. The result carries no
        // new reference, unlike that of ref_child.
        if (object->node->parent == 0)
            return object->context->root;
        return object->context->objectFor(object->node->parent);
    }

    gint get_n_children(AtkObject* accessible)
    {
        return gint(children_of(as_object(accessible)).size());
    }

    AtkObject* ref_child(AtkObject* accessible, gint index)
    {
        Object* object = as_object(accessible);
        std::vector<uint64> children = children_of(object);
        // The sign is tested first because a negative index cast to size_t would become a huge
        // number.
        if (index < 0 || size_t(index) >= children.size())
            return nullptr;
        // An id in the list may have no object, so an index below get_n_children can still give
        // null. A child that exists is returned with a reference the caller must release.
        AtkObject* child = object->context->objectFor(children[size_t(index)]);
        return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
    }

    gint get_index_in_parent(AtkObject* accessible)
    {
        Object* object = as_object(accessible);
        if (object->isRoot)
            return -1;
        const AccessibleSnapshot& snapshot = snapshot_of(object);
        // Windows are siblings in the snapshot's window list, other nodes in their parent's
        // children. With windows 7, 12 and 15, the object of node 12 answers 1. A parent or id the
        // snapshot lacks gives -1.
        const std::vector<uint64>* siblings = &snapshot.windows;
        if (object->node->parent != 0) {
            const AccessibleNode* parent = snapshot.Find(object->node->parent);
            if (!parent)
                return -1;
            siblings = &parent->children;
        }
        for (size_t i = 0; i < siblings->size(); i++) {
            if ((*siblings)[i] == object->node->id)
                return gint(i);
        }
        return -1;
    }

    AtkRole get_role(AtkObject* accessible)
    {
        // The role is read from the node, not from the AtkObject field set at creation, so it
        // follows an update that changes it.
        Object* object = as_object(accessible);
        return object->isRoot ? ATK_ROLE_APPLICATION : atk_role(object->node->role);
    }

    AtkStateSet* ref_state_set(AtkObject* accessible)
    {
        Object* object = as_object(accessible);
        AtkStateSet* set = atk_state_set_new();
        if (object->isRoot)
            return set;
        uint32 states = object->node->states;
        // All bits set marks a defunct node rather than a real combination of states, so it is
        // caught before the loop would report each of them.
        if (states == UINT32_MAX) {
            atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
            return set;
        }
        // Every live node counts as visible; whether it is showing depends on its own bit.
        atk_state_set_add_state(set, ATK_STATE_VISIBLE);
        // Walks the bits from the lowest up to the highest one set: for states 5 it tries 1, 2 and
        // 4, adds 1 and 4, and stops at 8. The test for 0 ends the loop when the top bit is set,
        // since the shift then drops the bit and 0 would pass the comparison forever.
        for (uint32 bit = 1; bit != 0 && bit <= states; bit <<= 1) {
            if (!(states & bit))
                continue;
            atk_state_set_add_state(set, accessible_state_type(bit));
            // ATK splits what is one bit here into two states, enabled and sensitive, so both are
            // added.
            if (bit == kAccessibleEnabled)
                atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
        }
        return set;
    }

    AtkRelationSet* ref_relation_set(AtkObject* accessible)
    {
        Object* object = as_object(accessible);
        AtkRelationSet* set = atk_relation_set_new();
        if (object->isRoot)
            return set;
        auto add = [&](uint64 id, AtkRelationType type) {
            AtkObject* target = object->context->objectFor(id);
            if (!target)
                return;
            AtkRelation* relation = atk_relation_new(&target, 1, type);
            atk_relation_set_add(set, relation);
            // The set holds its own reference to the relation, so the one from atk_relation_new is
            // dropped here.
            g_object_unref(relation);
        };
        if (object->node->labelledBy)
            add(object->node->labelledBy, ATK_RELATION_LABELLED_BY);
        // A node stores only who labels it, so the reverse relation is found by scanning the whole
        // snapshot. If node 9 has labelledBy 4, object 9 reports labelled-by 4 and object 4
        // reports label-for 9.
        for (const AccessibleNode& other : snapshot_of(object).nodes) {
            if (other.labelledBy == object->node->id)
                add(other.id, ATK_RELATION_LABEL_FOR);
        }
        return set;
    }

    AtkAttributeSet* get_attributes(AtkObject* accessible)
    {
        Object* object = as_object(accessible);
        AtkAttributeSet* set = nullptr;
        if (!object->isRoot && (object->node->states & kAccessibleDefault)) {
            // The caller frees the set with GLib's functions, so the attribute and both strings
            // must come from GLib's allocator, not from new or literals. A null set is a valid
            // empty list.
            auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
            attribute->name = g_strdup("default");
            attribute->value = g_strdup("true");
            set = g_slist_prepend(set, attribute);
        }
        return set;
    }

    // AtkComponent.

    void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
        AtkCoordType coordType)
    {
        Object* object = as_object(component);
        *x = *y = *width = *height = 0;
        if (object->isRoot)
            return;
        // Node bounds and the origins below share one coordinate system, so moving to window or
        // parent coordinates is a subtraction. A button at left 110, top 80 in a window at 100, 50
        // gets x 10, y 30 for ATK_XY_WINDOW.
        BRect bounds = object->node->bounds;
        BPoint origin;
        const AccessibleSnapshot& snapshot = snapshot_of(object);
        if (coordType == ATK_XY_WINDOW) {
            // Climbs until a node with parent 0, the window; a window asked about itself stops at
            // once and gets 0, 0. If an ancestor is not in the snapshot, node ends null and the
            // origin is left as constructed.
            const AccessibleNode* node = object->node;
            while (node && node->parent)
                node = snapshot.Find(node->parent);
            if (node)
                origin = node->bounds.LeftTop();
        } else if (coordType == ATK_XY_PARENT && object->node->parent) {
            if (const AccessibleNode* parent = snapshot.Find(object->node->parent))
                origin = parent->bounds.LeftTop();
        }
        *x = gint(bounds.left - origin.x);
        *y = gint(bounds.top - origin.y);
        *width = gint(bounds.Width() + 1);
        *height = gint(bounds.Height() + 1);
    }

    gboolean grab_focus(AtkComponent* component)
    {
        Object* object = as_object(component);
        // Focus is only requested from the host, not set here: the object's states change when a
        // later update brings them. The -1 fills the index argument, which only a select request
        // uses.
        if (object->isRoot || !(object->node->states & kAccessibleFocusable))
            return FALSE;
        return object->context->host->request(object->node->id, AccessibleAction::kFocus, -1);
    }

    void init_component(gpointer iface, gpointer)
    {
        auto* component = static_cast<AtkComponentIface*>(iface);
        component->get_extents = get_extents;
        component->grab_focus = grab_focus;
    }

    // AtkAction: a button's click, a combo box's press, an item's click (which picks it).

    const char* action_name(Object* object)
    {
        // A null name also means "no action": the count, the name lookup and do_action all rest on
        // this answer. A role added here needs a case in do_action too, or its action would be
        // listed but always fail.
        if (object->isRoot)
            return nullptr;
        switch (object->node->role) {
        case AccessibleRole::kPushButton:
        case AccessibleRole::kRadioMenuItem:
            return "click";
        case AccessibleRole::kComboBox:
            return "press";
        default:
            return nullptr;
        }
    }

    gint get_n_actions(AtkAction* action)
    {
        return action_name(as_object(action)) ? 1 : 0;
    }

    const gchar* get_action_name(AtkAction* action, gint index)
    {
        return index == 0 ? action_name(as_object(action)) : nullptr;
    }

    // The combo box an item belongs to (its menu's parent), or 0.
    uint64 combo_of_item(Object* object)
    {
        const AccessibleSnapshot& snapshot = snapshot_of(object);
        const AccessibleNode* menu = snapshot.Find(object->node->parent);
        return menu ? menu->parent : 0;
    }

    gboolean do_action(AtkAction* action, gint index)
    {
        Object* object = as_object(action);
        if (index != 0 || !action_name(object))
            return FALSE;
        const AccessibleHost* host = object->context->host;
        switch (object->node->role) {
        case AccessibleRole::kPushButton:
            return host->request(object->node->id, AccessibleAction::kClick, -1);
        case AccessibleRole::kComboBox:
            return host->request(object->node->id, AccessibleAction::kPress, -1);
        case AccessibleRole::kRadioMenuItem:
            // The request goes to the combo box, not to the item, with the item's index as the
            // choice. For item 8 in menu 6 of combo box 5, the host is asked to select on node 5.
            return host->request(
                combo_of_item(object), AccessibleAction::kSelect, object->node->index);
        default:
            return FALSE;
        }
    }

    void init_action(gpointer iface, gpointer)
    {
        auto* action = static_cast<AtkActionIface*>(iface);
        action->get_n_actions = get_n_actions;
        action->get_name = get_action_name;
        action->get_localized_name = get_action_name;
        action->do_action = do_action;
    }

    // AtkSelection, on the combo box and its menu: the items, by their index in the menu.

    const AccessibleNode* menu_of(Object* object)
    {
        // Null for the root and for roles without a menu. Every object implements AtkSelection, so
        // this is what makes the selection calls come back empty on a button or a window.
        if (object->isRoot)
            return nullptr;
        const AccessibleSnapshot& snapshot = snapshot_of(object);
        if (object->node->role == AccessibleRole::kMenu)
            return snapshot.Find(object->node->id);
        // A combo box's first child is taken to be its menu.
        if (object->node->role == AccessibleRole::kComboBox && !object->node->children.empty())
            return snapshot.Find(object->node->children.front());
        return nullptr;
    }

    const AccessibleNode* item_of(Object* object, gint index)
    {
        // Selection indexes count the menu's items even when asked on the combo box, whose own
        // child 0 is the menu. Null past the last item is also what ends the loops in
        // get_selection_count and ref_selection.
        const AccessibleNode* menu = menu_of(object);
        if (!menu || index < 0 || size_t(index) >= menu->children.size())
            return nullptr;
        return snapshot_of(object).Find(menu->children[size_t(index)]);
    }

    gboolean add_selection(AtkSelection* selection, gint index)
    {
        Object* object = as_object(selection);
        const AccessibleNode* menu = menu_of(object);
        // An item found implies a menu found, so menu can be read below. Its parent is the combo
        // box, whether the call came in on the combo box or on the menu.
        if (!item_of(object, index))
            return FALSE;
        return object->context->host->request(menu->parent, AccessibleAction::kSelect, index);
    }

    gint get_selection_count(AtkSelection* selection)
    {
        Object* object = as_object(selection);
        for (gint i = 0; const AccessibleNode* item = item_of(object, i); i++) {
            // A menu has one choice, so the first checked item settles the count at 1;
            // ref_selection accepts only index 0 to match.
            if (item->states & kAccessibleChecked)
                return 1;
        }
        return 0;
    }

    AtkObject* ref_selection(AtkSelection* selection, gint index)
    {
        Object* object = as_object(selection);
        if (index != 0)
            return nullptr;
        for (gint i = 0; const AccessibleNode* item = item_of(object, i); i++) {
            if (item->states & kAccessibleChecked) {
                AtkObject* found = object->context->objectFor(item->id);
                return found ? ATK_OBJECT(g_object_ref(found)) : nullptr;
            }
        }
        return nullptr;
    }

    gboolean is_child_selected(AtkSelection* selection, gint index)
    {
        const AccessibleNode* item = item_of(as_object(selection), index);
        return item && (item->states & kAccessibleChecked);
    }

    void init_selection(gpointer iface, gpointer)
    {
        auto* selection = static_cast<AtkSelectionIface*>(iface);
        selection->add_selection = add_selection;
        selection->get_selection_count = get_selection_count;
        selection->ref_selection = ref_selection;
        selection->is_child_selected = is_child_selected;
    }

    // AtkObject's class, whose finalize ends ours (for windows too, whose class derives
    // from ours and inherits this finalize).
    GObjectClass* sAtkObjectClass = nullptr;

    void finalize(GObject* instance)
    {
        Object* object = as_object(instance);
        // Deleting a null rootName does nothing, which covers every object but the root. The
        // parent's finalize comes last, as it ends the GObject part of the instance.
        delete object->node;
        delete object->rootName;
        object->node = nullptr;
        object->rootName = nullptr;
        sAtkObjectClass->finalize(instance);
    }

    void class_init(gpointer klass, gpointer)
    {
        // Runs for the base type only, as the window type registers no class_init and starts from
        // a copy of this class. Were it to run for windows too, the saved parent would be our own
        // class and finalize would call itself without end.
        sAtkObjectClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
        auto* atk = static_cast<AtkObjectClass*>(klass);
        atk->get_name = get_name;
        atk->get_description = get_description;
        atk->get_parent = get_parent;
        atk->get_n_children = get_n_children;
        atk->ref_child = ref_child;
        atk->get_index_in_parent = get_index_in_parent;
        atk->get_role = get_role;
        atk->ref_state_set = ref_state_set;
        atk->ref_relation_set = ref_relation_set;
        atk->get_attributes = get_attributes;
        G_OBJECT_CLASS(klass)->finalize = finalize;
    }

    GType object_type()
    {
        static GType type = 0;
        // A type name can be registered only once per process, so the id is kept. The check takes
        // no lock and relies on all calls coming from one thread.
        if (type)
            return type;
        GTypeInfo info = {};
        info.class_size = sizeof(ObjectClass);
        info.class_init = class_init;
        info.instance_size = sizeof(Object);
        type
            = g_type_register_static(ATK_TYPE_OBJECT, "CalventideAccessible", &info, GTypeFlags(0));
        GInterfaceInfo component = { init_component, nullptr, nullptr };
        GInterfaceInfo action = { init_action, nullptr, nullptr };
        GInterfaceInfo selection = { init_selection, nullptr, nullptr };
        g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
        g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
        g_type_add_interface_static(type, ATK_TYPE_SELECTION, &selection);
        return type;
    }

    // Windows are of a type of their own that carries AtkWindow, whose signals (activate,
    // deactivate, create, destroy) the bridge follows.
    GType window_type()
    {
        static GType type = 0;
        if (type)
            return type;
        GTypeInfo info = {};
        info.class_size = sizeof(ObjectClass);
        // The window type adds no fields and shares the Object layout, which keeps as_object valid
        // for it; GObject also requires sizes no smaller than the parent type's.
        info.instance_size = sizeof(Object);
        type = g_type_register_static(
            object_type(), "CalventideAccessibleWindow", &info, GTypeFlags(0));
        GInterfaceInfo window = { nullptr, nullptr, nullptr };
        g_type_add_interface_static(type, ATK_TYPE_WINDOW, &window);
        return type;
    }

} // namespace

// Expects exactly one bit; a mask of several matches no case. The enabled bit yields only
// ATK_STATE_ENABLED, so callers add ATK_STATE_SENSITIVE themselves.
AtkStateType accessible_state_type(uint32 bit)
{
    switch (bit) {
    case kAccessibleEnabled:
        return ATK_STATE_ENABLED;
    case kAccessibleFocusable:
        return ATK_STATE_FOCUSABLE;
    case kAccessibleFocused:
        return ATK_STATE_FOCUSED;
    case kAccessibleShowing:
        return ATK_STATE_SHOWING;
    case kAccessibleModal:
        return ATK_STATE_MODAL;
    case kAccessibleActive:
        return ATK_STATE_ACTIVE;
    case kAccessibleChecked:
        return ATK_STATE_CHECKED;
    case kAccessibleDefault:
        return ATK_STATE_DEFAULT;
    case kAccessibleExpanded:
        return ATK_STATE_EXPANDED;
    case kAccessibleSelected:
        return ATK_STATE_SELECTED;
    case kAccessibleCheckable:
        return ATK_STATE_CHECKABLE;
    case kAccessibleExpandable:
        return ATK_STATE_EXPANDABLE;
    case kAccessibleSelectable:
        return ATK_STATE_SELECTABLE;
    }
    return ATK_STATE_INVALID;
}

AtkObject* accessible_object_new(const AccessibleNode& node, AccessibleContext* context)
{
    // The type is fixed here for the object's life, so a later update cannot turn a window into an
    // ordinary node or back.
    GType type = node.parent == 0 ? window_type() : object_type();
    auto* accessible = ATK_OBJECT(g_object_new(type, nullptr));
    Object* object = as_object(accessible);
    // Until these fields are set, node is null and the getters would dereference it, so they are
    // filled before the object is handed to anyone. The node is copied, so the caller's may go
    // away; the context is not.
    object->node = new AccessibleNode(node);
    object->context = context;
    object->isRoot = false;
    object->rootName = nullptr;
    accessible->role = atk_role(node.role);
    atk_object_initialize(accessible, nullptr);
    return accessible;
}

const AccessibleNode& accessible_object_node(AtkObject* accessible)
{
    return *as_object(accessible)->node;
}

void accessible_object_update(AtkObject* accessible, const AccessibleNode& node)
{
    Object* object = as_object(accessible);
    // The old node is saved and the new one stored before any signal goes out. Signals run their
    // handlers at once, and a handler that asks for the name or states must get the new values.
    AccessibleNode old = *object->node;
    *object->node = node;
    if (old.name != node.name)
        g_object_notify(G_OBJECT(accessible), "accessible-name");
    if (old.description != node.description)
        g_object_notify(G_OBJECT(accessible), "accessible-description");
    // The focus and a window's activation are told by the bridge, in their order.
    uint32 changed = (old.states ^ node.states) & ~kAccessibleFocused;
    // Against the all-ones marker nearly every bit would look changed, so only the defunct state
    // is told, and neither single states nor bounds follow.
    if (node.states == UINT32_MAX) {
        atk_object_notify_state_change(accessible, ATK_STATE_DEFUNCT, TRUE);
        return;
    }
    // XOR leaves just the bits that differ: from states 6 to 3 it gives 5, so bit 1 is told as on,
    // bit 4 as off, and bit 2, set in both, is passed over.
    for (uint32 bit = 1; bit != 0 && bit <= changed; bit <<= 1) {
        if (!(changed & bit))
            continue;
        bool on = (node.states & bit) != 0;
        atk_object_notify_state_change(accessible, accessible_state_type(bit), on);
        if (bit == kAccessibleEnabled)
            atk_object_notify_state_change(accessible, ATK_STATE_SENSITIVE, on);
    }
    if (old.bounds != node.bounds) {
        // Be rectangles include their last pixel, so a width from 110 to 189 is 79 by Width() and
        // 80 for ATK; get_extents adds the same 1.
        AtkRectangle rect = { gint(node.bounds.left), gint(node.bounds.top),
            gint(node.bounds.Width() + 1), gint(node.bounds.Height() + 1) };
        g_signal_emit_by_name(accessible, "bounds-changed", &rect);
    }
}

AtkObject* accessible_root_new(AccessibleContext* context)
{
    auto* accessible = ATK_OBJECT(g_object_new(object_type(), nullptr));
    Object* object = as_object(accessible);
    // The root gets a default node, so accessible_object_node has something to return for it as
    // well.
    object->node = new AccessibleNode();
    object->context = context;
    object->isRoot = true;
    // The application is named after its executable.
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length; a
    // failure gives -1 and the fixed name instead.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string name = length > 0 ? std::string(path, size_t(length)) : "Calventide.BeOS";
    // "/opt/app/Clock" has its last slash at 8, so the name starts at 9: "Clock". Without a slash,
    // npos + 1 wraps to 0 and the whole string is kept.
    object->rootName = new std::string(name.substr(name.find_last_of('/') + 1));
    accessible->role = ATK_ROLE_APPLICATION;
    atk_object_initialize(accessible, nullptr);
    return accessible;
}

} // namespace BPrivate
