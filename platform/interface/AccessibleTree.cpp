// SPDX-License-Identifier: MIT
#include "AccessibleTree.h"

#include <algorithm>
#include <functional>

#include "Alert.h"
#include "Button.h"
#include "Display.h"
#include "HeadlessDisplay.h"
#include "MenuField.h"
#include "MenuItem.h"
#include "StringView.h"
#include "Window.h"
#include "WindowList.h"

namespace BPrivate {

// TurnOn and TurnOff set this flag. While it is off, the calls that windows make on the tree
// return before they take fLock, so a desktop without accessibility pays almost nothing for them.
std::atomic<bool> AccessibleTree::sOn { false };

// The tree is allocated once and never deleted, so a thread still running while the program exits
// can use it after the static objects are destroyed.
AccessibleTree& AccessibleTree::Get()
{
    static AccessibleTree* tree = new AccessibleTree();
    return *tree;
}

void AccessibleTree::TurnOn()
{
    // The exchange lets one caller through: a second TurnOn while the tree is on does not ask the
    // windows again.
    if (sOn.exchange(true, std::memory_order_acq_rel))
        return;
    // Windows already on the screen describe themselves on their own threads.
    for (const WindowEntry& entry : window_entries()) {
        // A window without a thread has no loop to take the message. Its fAccessibleDue starts out
        // true, which leaves its first description due once it runs.
        if (entry.hasThread)
            BMessenger::_ForToken(entry.token).SendMessage(kAccessibleDescribe);
    }
}

void AccessibleTree::TurnOff()
{
    // The flag goes down before the lists are cleared, so that calls starting from here on return
    // early and do not fill them again.
    sOn.store(false, std::memory_order_release);
    MutexLocker guard(fLock);
    fWindows.clear();
    // fNextId keeps its value, so ids handed out after another TurnOn never repeat those the
    // bridge knew before.
    fIds.clear();
    fMenuField = nullptr;
    fMenuOpen = false;
    fMenuHighlight = -1;
    fVersion++;
}

// The caller holds fLock. A view published again under the same role keeps its id, which lets the
// bridge follow it from one snapshot to the next. The role is part of the key, so a different kind
// of object at a reused address becomes a new identity.
uint64 AccessibleTree::_IdFor(const void* window, const void* object, AccessibleRole role)
{
    for (const Identity& identity : fIds) {
        if (identity.window == window && identity.object == object && identity.role == role)
            return identity.id;
    }
    fIds.push_back(Identity { window, object, role, fNextId });
    return fNextId++;
}

// Takes a list as describe_window builds it, with the window's own node first. The list is
// compared with the last one published, and the observer hears of it only when something differs.
void AccessibleTree::Publish(const BWindow* window, std::vector<AccessibleNode> nodes)
{
    if (!IsOn())
        return;
    // Withdraw takes fLock itself, so it is called before this method locks.
    if (nodes.empty()) {
        Withdraw(window);
        return;
    }
    {
        MutexLocker guard(fLock);
        // Ids by the object each node mirrors. The describer gives parents and labels as
        // positions in the list plus one; they become ids here.
        for (AccessibleNode& node : nodes)
            node.id = _IdFor(window, node.object, node.role);
        // This needs a pass of its own after every id is set, because a label can stand later in
        // the list than the field it labels. If the first node has id 41, a parent of 1 becomes
        // nodes[0].id, which is 41. Zero means none and stays zero.
        for (AccessibleNode& node : nodes) {
            node.children.clear();
            if (node.parent != 0 && node.parent <= nodes.size())
                node.parent = nodes[size_t(node.parent - 1)].id;
            if (node.labelledBy != 0 && node.labelledBy <= nodes.size())
                node.labelledBy = nodes[size_t(node.labelledBy - 1)].id;
        }
        // By now parents are ids, so they are matched against ids and no longer against positions.
        // Children are added in list order, which keeps the views' tree order and the menu's item
        // order.
        for (AccessibleNode& node : nodes) {
            if (node.parent == 0)
                continue;
            for (AccessibleNode& other : nodes) {
                if (other.id == node.parent)
                    other.children.push_back(node.id);
            }
        }
        auto it = std::find_if(fWindows.begin(), fWindows.end(),
            [&](const Published& published) { return published.window == window; });
        if (it == fWindows.end()) {
            fWindows.push_back(Published { window, std::move(nodes) });
        } else if (it->nodes.size() == nodes.size()
            && std::equal(it->nodes.begin(), it->nodes.end(), nodes.begin(),
                [](const AccessibleNode& a, const AccessibleNode& b) {
                    // The role and the object are not compared because equal ids already imply
                    // them. An item's index follows from its place in the list.
                    return a.id == b.id && a.parent == b.parent && a.name == b.name
                        && a.description == b.description && a.states == b.states
                        && a.bounds == b.bounds && a.labelledBy == b.labelledBy
                        && a.children == b.children;
                })) {
            // Nothing the bridge would tell.
            return;
        } else {
            it->nodes = std::move(nodes);
        }
        fVersion++;
    }
    // Called with fLock released: _Changed locks it again, and so does Take, which the observer
    // may call.
    _Changed();
}

void AccessibleTree::Withdraw(const BWindow* window)
{
    if (!IsOn())
        return;
    {
        MutexLocker guard(fLock);
        auto it = std::find_if(fWindows.begin(), fWindows.end(),
            [&](const Published& published) { return published.window == window; });
        // A window that was never published, such as a hidden one that describes itself with an
        // empty list, changes nothing and wakes nobody.
        if (it == fWindows.end())
            return;
        fWindows.erase(it);
        // A window that comes back (or a new one at the same address) gets new ids.
        std::erase_if(fIds, [&](const Identity& identity) { return identity.window == window; });
        fVersion++;
    }
    _Changed();
}

// The open menu is kept apart from the published nodes and laid over them in Take, so moving the
// highlight does not need the window described again. The field is only compared, never
// dereferenced.
void AccessibleTree::SetMenuHighlight(const void* field, bool open, int32 index)
{
    if (!IsOn())
        return;
    {
        MutexLocker guard(fLock);
        // A close counts only from the field whose menu is recorded. If field A opens, then field
        // B, a late close from A leaves B's menu open.
        if (!open && fMenuField != field)
            return;
        if (fMenuField == field && fMenuOpen == open && fMenuHighlight == index)
            return;
        fMenuField = open ? field : nullptr;
        fMenuOpen = open;
        fMenuHighlight = open ? index : -1;
        fVersion++;
    }
    _Changed();
}

// Copies everything under one lock, so the nodes, the menu state and the version belong together.
// The menu's flags go onto the copies, and the published nodes stay as their windows described
// them.
AccessibleSnapshot AccessibleTree::Take() const
{
    MutexLocker guard(fLock);
    AccessibleSnapshot snapshot;
    snapshot.version = fVersion;
    for (const Published& published : fWindows) {
        // front() is valid because Publish hands empty lists to Withdraw and never stores one.
        const AccessibleNode& window = published.nodes.front();
        snapshot.windows.push_back(window.id);
        bool active = (window.states & kAccessibleActive) != 0;
        if (active)
            snapshot.active = window.id;
        for (const AccessibleNode& node : published.nodes) {
            snapshot.nodes.push_back(node);
            // The test below climbs from an item to its menu and on to the field, looking both up
            // in the snapshot built so far. It relies on describe_window listing a field before
            // its menu and the menu before its items.
            AccessibleNode& copy = snapshot.nodes.back();
            // The open menu: its items show, the highlighted one is selected and, while
            // its window is active, has the keyboard focus in place of the field.
            bool inOpenMenu = fMenuOpen && copy.role == AccessibleRole::kRadioMenuItem
                && snapshot.Find(copy.parent) && snapshot.Find(copy.parent)->parent
                && snapshot.Find(snapshot.Find(copy.parent)->parent)->object == fMenuField;
            bool isOpenField
                = fMenuOpen && copy.object == fMenuField && copy.role == AccessibleRole::kComboBox;
            if (isOpenField)
                copy.states |= kAccessibleExpanded;
            if (inOpenMenu) {
                copy.states |= kAccessibleShowing;
                // Items count from 0, so a highlight of -1 selects none of them.
                if (copy.index == fMenuHighlight) {
                    copy.states |= kAccessibleSelected;
                    if (active)
                        copy.states |= kAccessibleFocused;
                }
            }
        }
    }
    // One focus: a highlighted item takes it from its field.
    uint64 highlighted = 0;
    // The field stands before its items and was copied with its focus flag, so the flag can only
    // be taken away once all nodes are in. With field 7 focused and item 12 highlighted, the next
    // loop clears the flag on 7 and snapshot.focus becomes 12.
    for (const AccessibleNode& node : snapshot.nodes) {
        if (node.role == AccessibleRole::kRadioMenuItem && (node.states & kAccessibleFocused))
            highlighted = node.id;
    }
    for (AccessibleNode& node : snapshot.nodes) {
        if (highlighted && node.id != highlighted)
            node.states &= ~kAccessibleFocused;
        if (node.states & kAccessibleFocused)
            snapshot.focus = node.id;
    }
    return snapshot;
}

// The function and its data change under one lock, so _Changed never pairs a new function with old
// data.
void AccessibleTree::SetObserver(void (*changed)(void*), void* data)
{
    MutexLocker guard(fLock);
    fObserver = changed;
    fObserverData = data;
}

// The pair is copied and then called without the lock, so that the observer can call back into the
// tree. A call with the previous pair may therefore still be running when SetObserver returns.
void AccessibleTree::_Changed()
{
    void (*observer)(void*);
    void* data;
    {
        MutexLocker guard(fLock);
        observer = fObserver;
        data = fObserverData;
    }
    if (observer)
        observer(data);
}

// Posts the action to the window that owns the node and does not wait for it. True means the
// message was sent, not that the action was carried out.
bool AccessibleTree::Request(uint64 id, AccessibleAction action, int32 index) const
{
    BMessenger window;
    const void* object = nullptr;
    {
        MutexLocker guard(fLock);
        for (const Published& published : fWindows) {
            for (const AccessibleNode& node : published.nodes) {
                if (node.id == id) {
                    // Only the first node of a window carries its messenger, so it is read from
                    // there whichever node matched.
                    window = published.nodes.front().window;
                    object = node.object;
                }
            }
        }
    }
    // The id may come from an older snapshot whose window or view has gone since.
    if (!object)
        return false;
    BMessage request(kAccessibleRequest);
    // The field names must match those that carry_out_accessible_request reads.
    request.AddPointer("_a11y_object", object);
    request.AddInt32("action", int32(action));
    request.AddInt32("index", index);
    return window.SendMessage(&request) == B_OK;
}

void AccessibleTree::SetKeyFilter(bool (*filter)(const AccessibleKey&, void*), void* data)
{
    MutexLocker guard(fLock);
    fKeyFilter = filter;
    fKeyFilterData = data;
}

// True means that the filter claimed the key. The filter runs on the calling thread with fLock
// released, so it may use the tree, but the key waits until it returns.
bool AccessibleTree::KeyConsumed(const BMessage* message) const
{
    if (!IsOn())
        return false;
    bool (*filter)(const AccessibleKey&, void*);
    void* data;
    {
        MutexLocker guard(fLock);
        filter = fKeyFilter;
        data = fKeyFilterData;
    }
    if (!filter)
        return false;
    AccessibleKey key;
    key.press = message->what == B_KEY_DOWN;
    const char* bytes = "";
    message->FindString("bytes", &bytes);
    key.bytes = bytes;
    key.keycode = message->GetInt32("key", 0);
    key.modifiers = uint32(message->GetInt32("modifiers", 0));
    return filter(key, data);
}

namespace {

    // A view's bounds on the screen in device pixels: the window's frames are relative to
    // the primary monitor.
    BRect device_bounds(const BView* view, double scale)
    {
        BRect points = view->ConvertToScreen(view->Bounds());
        BPoint origin;
        if (Display* display = Display::Get())
            origin = display->PrimaryFrame().LeftTop();
        auto map = [&](float v, float o) { return o + float(double(v) * scale); };
        // A BRect includes its last pixel, so the far edges are scaled one past the end and then
        // brought back. At scale 2 with origin 0, a view from 10 to 19 (10 points) becomes 20 to
        // 39, which is 20 pixels; scaling 19 alone would give 38 and lose one.
        return BRect(map(points.left, origin.x), map(points.top, origin.y),
            map(points.right + 1, origin.x) - 1, map(points.bottom + 1, origin.y) - 1);
    }

} // namespace

// Builds the list in three steps: the window, then its views, then each field's label and menu.
// Parents and labels are positions counted from one. The live views are read without a lock being
// taken here, so it belongs on the window's thread.
std::vector<AccessibleNode> describe_window(BWindow* window)
{
    std::vector<AccessibleNode> nodes;
    // An empty list makes Publish withdraw the window. Pop-up menu windows are left out because
    // their items are described under the field they belong to.
    if (window->_IsMenu() || window->IsHidden() || !window->_TopView())
        return nodes;
    double scale = window->_Scale();
    BView* focus = window->CurrentFocus();
    bool active = window->IsActive();

    AccessibleNode top;
    top.object = window;
    top.window = BMessenger(window);
    top.name = window->Title();
    top.states = kAccessibleEnabled | kAccessibleShowing;
    if (active)
        top.states |= kAccessibleActive;
    window_feel feel = window->Feel();
    bool modal = feel == B_MODAL_APP_WINDOW_FEEL || feel == B_MODAL_SUBSET_WINDOW_FEEL
        || feel == B_MODAL_ALL_WINDOW_FEEL;
    if (auto* alert = dynamic_cast<BAlert*>(window)) {
        top.role = AccessibleRole::kAlert;
        top.description = alert->Text();
    } else {
        top.role = modal ? AccessibleRole::kDialog : AccessibleRole::kFrame;
    }
    if (modal)
        top.states |= kAccessibleModal;
    top.bounds = device_bounds(window->_TopView(), scale);
    nodes.push_back(top);

    // Views that mean something to a reader become nodes, children of the window: plain
    // views only group or paint (the panel, the pictures, the alert's stripe) and are
    // left out, their children taken up by the window.
    std::vector<std::pair<BMenuField*, size_t>> fields;
    // Positions are kept here and not pointers to nodes, because the vector moves its nodes as it
    // grows.
    std::vector<std::pair<BStringView*, size_t>> labels;
    std::function<void(BView*)> walk = [&](BView* parent) {
        for (int32 i = 0; i < parent->CountChildren(); i++) {
            BView* view = parent->ChildAt(i);
            // A hidden view is skipped together with everything below it, since the walk does not
            // go into it.
            if (view->IsHidden())
                continue;
            AccessibleNode node;
            node.object = view;
            node.parent = 1;
            node.bounds = device_bounds(view, scale);
            node.states = kAccessibleShowing;
            bool described = true;
            if (auto* button = dynamic_cast<BButton*>(view)) {
                node.role = AccessibleRole::kPushButton;
                node.name = button->Label();
                node.states |= kAccessibleFocusable;
                if (button->IsEnabled())
                    node.states |= kAccessibleEnabled;
                if (button->IsDefault())
                    node.states |= kAccessibleDefault;
            } else if (auto* field = dynamic_cast<BMenuField*>(view)) {
                node.role = AccessibleRole::kComboBox;
                node.name = field->_ShownText();
                node.states |= kAccessibleFocusable | kAccessibleExpandable;
                if (field->IsEnabled())
                    node.states |= kAccessibleEnabled;
            } else if (auto* label = dynamic_cast<BStringView*>(view)) {
                node.role = AccessibleRole::kLabel;
                node.name = label->Text();
                node.states |= kAccessibleEnabled;
            } else {
                described = false;
            }
            if (described) {
                // An inactive window can still have a focus view, but that view does not get the
                // keyboard, so it is not reported as focused.
                if (view == focus && active)
                    node.states |= kAccessibleFocused;
                // After the push, size() is the new node's position counted from one: the window
                // is 1 and the first view described is 2.
                nodes.push_back(node);
                if (auto* field = dynamic_cast<BMenuField*>(view))
                    fields.emplace_back(field, nodes.size());
                if (auto* label = dynamic_cast<BStringView*>(view))
                    labels.emplace_back(label, nodes.size());
            }
            walk(view);
        }
    };
    walk(window->_TopView());
    // A window with nothing to read (the backdrop: one picture) is not offered at all.
    if (nodes.size() == 1)
        nodes.clear();

    // This waits for the whole walk, so that labels later in the tree than a field are known too.
    // Menus are appended at the end, which leaves all earlier positions valid.
    for (auto [field, position] : fields) {
        BMenu* menu = field->Menu();
        // A field is labelled by its own label or, without one, by the label just above it
        // (the instruction over the dialog's field).
        if (*field->Label()) {
            // The name already holds the text the field shows, so its own label goes into the
            // description.
            nodes[position - 1].description = field->Label();
        } else {
            BRect box = field->ConvertToScreen(field->Bounds());
            size_t best = 0;
            float bestGap = 1e9f;
            for (auto [label, labelPosition] : labels) {
                BRect frame = label->ConvertToScreen(label->Bounds());
                // The closest label that shares some horizontal extent with the field wins. With
                // the field's top at 50 and labels ending at 20 and 44, the gaps are 30 and 6, and
                // the second is taken. A gap down to -1 allows for frames that overlap slightly.
                float gap = box.top - frame.bottom;
                if (gap >= -1 && gap < bestGap && frame.left <= box.right
                    && frame.right >= box.left) {
                    bestGap = gap;
                    best = labelPosition;
                }
            }
            if (best)
                nodes[position - 1].labelledBy = best;
        }
        if (!menu)
            continue;
        AccessibleNode list;
        // The menu and its items get no bounds and no showing flag here; Take marks the items as
        // showing while the menu is open.
        list.object = menu;
        list.role = AccessibleRole::kMenu;
        list.name = menu->Name();
        list.parent = position;
        list.states = kAccessibleEnabled | kAccessibleSelectable;
        nodes.push_back(list);
        size_t listPosition = nodes.size();
        for (int32 i = 0; i < menu->CountItems(); i++) {
            BMenuItem* item = menu->ItemAt(i);
            AccessibleNode entry;
            entry.object = item;
            entry.role = AccessibleRole::kRadioMenuItem;
            entry.name = item->Label();
            entry.parent = listPosition;
            // Take compares this index with the highlight, and kSelect hands it back to ItemAt.
            entry.index = i;
            entry.states = kAccessibleSelectable | kAccessibleCheckable;
            if (item->IsEnabled())
                entry.states |= kAccessibleEnabled;
            if (item->IsMarked())
                entry.states |= kAccessibleChecked;
            nodes.push_back(entry);
        }
    }
    // Labels point at node positions until Publish turns them into ids.
    return nodes;
}

// Receives what Request posted. A message without an action reads as -1, which matches no case
// below and does nothing.
void carry_out_accessible_request(BWindow* window, BMessage* request)
{
    void* pointer = nullptr;
    request->FindPointer("_a11y_object", &pointer);
    auto action = AccessibleAction(request->GetInt32("action", -1));
    int32 index = request->GetInt32("index", -1);
    // The pointer is only compared until it is known to be one of this window's views.
    BView* view = nullptr;
    // The search starts at the top view's children, so a request for the window's own node or for
    // a menu item finds no view unless it is in that tree. A view deleted since it was published
    // is not found either, and its request is dropped.
    std::function<void(BView*)> find = [&](BView* parent) {
        for (int32 i = 0; i < parent->CountChildren() && !view; i++) {
            if (parent->ChildAt(i) == pointer)
                view = parent->ChildAt(i);
            else
                find(parent->ChildAt(i));
        }
    };
    if (window->_TopView())
        find(window->_TopView());
    if (!view)
        return;
    switch (action) {
    case AccessibleAction::kClick:
        // A click on a button that cannot be pressed does nothing either.
        if (auto* button = dynamic_cast<BButton*>(view)) {
            if (button->IsEnabled() && !button->IsHidden())
                button->Invoke();
        }
        break;
    case AccessibleAction::kPress:
        if (auto* field = dynamic_cast<BMenuField*>(view)) {
            if (field->IsEnabled() && !field->_IsMenuOpen())
                field->_OpenMenu(true);
        }
        break;
    case AccessibleAction::kFocus:
        view->MakeFocus(true);
        break;
    // The request names the field, and the index names the item in its menu. The choice is made
    // without opening the menu, and is ignored while the menu is open.
    case AccessibleAction::kSelect:
        if (auto* field = dynamic_cast<BMenuField*>(view)) {
            if (field->IsEnabled() && !field->_IsMenuOpen() && field->Menu())
                field->_Pick(field->Menu()->ItemAt(index));
        }
        break;
    }
}

} // namespace BPrivate
