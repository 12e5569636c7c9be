// SPDX-License-Identifier: MIT
// The accessibility bridge: ATK objects for the mirror of the windows (AccessibleTree.h),
// put on the accessibility bus by atk-bridge. A module of the platform's own, loaded only
// when the desktop wants accessibility, so that the program links no GLib, ATK or D-Bus.
//
// Everything here runs on one thread, the bridge's, which iterates GLib's default main
// context (nothing else in the process uses GLib). The windows' threads reach it only by
// waking that context: after a change of the mirror (an idle call that reads it afresh and
// tells the bus what differs), and with each key (handed to the key listeners, the window
// waiting for their verdict).
#include <atk-bridge.h>
#include <pthread.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "AccessibleObject.h"
#include "InterfaceDefs.h"
#include "Mutex.h"

namespace BPrivate {

namespace {

    // The bridge's state, touched on its thread only.
    struct Bridge {
        AccessibleContext context;
        AccessibleSnapshot snapshot;
        std::map<uint64, AtkObject*> objects;
        // Whether the bridge announces the active window and the focus yet, and whether
        // the state found when it began to has been told.
        bool ready = false;
        bool announced = false;
        struct KeyListener {
            AtkKeySnoopFunc function;
            gpointer data;
        };
        std::map<guint, KeyListener> keyListeners;
        guint nextKeyListener = 1;
        struct EventListener {
            guint signal;
            gulong hook;
        };
        std::map<guint, EventListener> eventListeners;
        guint nextEventListener = 1;
    };

    Bridge* sBridge = nullptr;
    // How long the first announcement waits for the registry's answer.
    constexpr guint kFirstAnnouncementMs = 200;
    // Set while a read of the mirror is on its way to the bridge's thread.
    std::atomic<bool> sSyncPending { false };

    AtkObject* object_for(uint64 id)
    {
        auto it = sBridge->objects.find(id);
        return it == sBridge->objects.end() ? nullptr : it->second;
    }

    // The parent object of a node (the root for a window) and the node's index there.
    AtkObject* parent_of(
        const AccessibleSnapshot& snapshot, const AccessibleNode& node, gint* index)
    {
        const std::vector<uint64>* siblings = &snapshot.windows;
        AtkObject* parent = sBridge->context.root;
        if (node.parent) {
            const AccessibleNode* parentNode = snapshot.Find(node.parent);
            parent = object_for(node.parent);
            siblings = parentNode ? &parentNode->children : nullptr;
        }
        *index = -1;
        for (size_t i = 0; siblings && i < siblings->size(); i++) {
            if ((*siblings)[i] == node.id)
                *index = gint(i);
        }
        return parent;
    }

    // Reads the mirror and tells the bus what changed since the last read: new and gone
    // objects, names and states, the active window, then the focus.
    void sync_mirror()
    {
        Bridge& bridge = *sBridge;
        AccessibleSnapshot next;
        bridge.context.host->take(&next);
        if (next.version == bridge.snapshot.version && bridge.announced == bridge.ready)
            return;
        AccessibleSnapshot old = std::move(bridge.snapshot);
        bridge.snapshot = std::move(next);
        const AccessibleSnapshot& now = bridge.snapshot;

        std::vector<AtkObject*> added;
        for (const AccessibleNode& node : now.nodes) {
            if (AtkObject* object = object_for(node.id)) {
                accessible_object_update(object, node);
                continue;
            }
            AtkObject* object = accessible_object_new(node, &bridge.context);
            bridge.objects[node.id] = object;
            added.push_back(object);
        }
        for (AtkObject* object : added) {
            const AccessibleNode& node = accessible_object_node(object);
            gint index;
            AtkObject* parent = parent_of(now, node, &index);
            if (!parent || index < 0)
                continue;
            // Children of an object that is new itself come with it.
            if (node.parent && old.Find(node.parent) == nullptr)
                continue;
            g_signal_emit_by_name(parent, "children-changed::add", index, object);
            if (!node.parent)
                g_signal_emit_by_name(object, "create");
        }
        // Combo boxes whose marked item changed.
        for (const AccessibleNode& node : now.nodes) {
            const AccessibleNode* before = old.Find(node.id);
            if (node.role != AccessibleRole::kRadioMenuItem || !before)
                continue;
            if ((node.states ^ before->states) & kAccessibleChecked
                && (node.states & kAccessibleChecked)) {
                const AccessibleNode* menu = now.Find(node.parent);
                if (AtkObject* menuObject = menu ? object_for(menu->id) : nullptr)
                    g_signal_emit_by_name(menuObject, "selection-changed");
                if (AtkObject* combo = menu ? object_for(menu->parent) : nullptr)
                    g_signal_emit_by_name(combo, "selection-changed");
            }
        }
        // Gone: the deepest first, each told to its parent while that still stands.
        for (auto it = old.nodes.rbegin(); it != old.nodes.rend(); ++it) {
            if (now.Find(it->id))
                continue;
            AtkObject* object = object_for(it->id);
            if (!object)
                continue;
            gint index;
            AtkObject* parent = parent_of(old, *it, &index);
            bool parentGoes = it->parent && !now.Find(it->parent);
            if (parent && index >= 0 && !parentGoes)
                g_signal_emit_by_name(parent, "children-changed::remove", index, object);
            if (!it->parent)
                g_signal_emit_by_name(object, "destroy");
            AccessibleNode defunct = *it;
            defunct.states = UINT32_MAX;
            accessible_object_update(object, defunct);
            bridge.objects.erase(it->id);
            g_object_unref(object);
        }

        // Until the bridge is ready the active window and the focus change silently; its
        // first announcement then tells them as they are.
        if (!bridge.ready)
            return;
        bool first = !bridge.announced;
        bridge.announced = true;
        if (now.active != old.active || first) {
            if (AtkObject* was = object_for(old.active))
                g_signal_emit_by_name(was, "deactivate");
            if (AtkObject* active = object_for(now.active))
                g_signal_emit_by_name(active, "activate");
        }
        if (now.focus != old.focus || first) {
            if (AtkObject* was = object_for(old.focus))
                atk_object_notify_state_change(was, ATK_STATE_FOCUSED, FALSE);
            if (AtkObject* focus = object_for(now.focus))
                atk_object_notify_state_change(focus, ATK_STATE_FOCUSED, TRUE);
        }
    }

    gboolean sync_idle(gpointer)
    {
        sSyncPending.store(false);
        sync_mirror();
        return G_SOURCE_REMOVE;
    }

    // Called by the windows' threads after each change of the mirror.
    void mirror_changed(void*)
    {
        if (!sSyncPending.exchange(true))
            g_idle_add(sync_idle, nullptr);
    }

    // Keys.

    // The key is set before it is handed to the bridge's thread; the answer comes back
    // under the lock.
    struct PendingKey {
        AccessibleKey key;
        Mutex lock;
        ConditionVariable done;
        bool answered GUARDED_BY(lock) = false;
        bool consumed GUARDED_BY(lock) = false;
    };

    // The X keysym of what a key typed, which key listeners (a screen reader) look at.
    guint keysym_of(const std::string& bytes)
    {
        if (bytes.size() == 1) {
            switch (bytes[0]) {
            case B_BACKSPACE:
                return 0xff08;
            case B_TAB:
                return 0xff09;
            case B_ENTER:
                return 0xff0d;
            case B_ESCAPE:
                return 0xff1b;
            case B_LEFT_ARROW:
                return 0xff51;
            case B_UP_ARROW:
                return 0xff52;
            case B_RIGHT_ARROW:
                return 0xff53;
            case B_DOWN_ARROW:
                return 0xff54;
            case B_HOME:
                return 0xff50;
            case B_END:
                return 0xff57;
            case B_PAGE_UP:
                return 0xff55;
            case B_PAGE_DOWN:
                return 0xff56;
            case B_DELETE:
                return 0xffff;
            default:
                break;
            }
        }
        gunichar character = g_utf8_get_char_validated(bytes.c_str(), gssize(bytes.size()));
        if (character == gunichar(-1) || character == gunichar(-2))
            return 0;
        // Latin-1 keysyms are the characters themselves; others are offset.
        return character < 0x100 ? character : 0x01000000 + character;
    }

    guint modifier_mask(uint32 modifiers)
    {
        guint mask = 0;
        if (modifiers & B_SHIFT_KEY)
            mask |= 1 << 0;
        if (modifiers & B_CONTROL_KEY)
            mask |= 1 << 2;
        if (modifiers & B_COMMAND_KEY)
            mask |= 1 << 3;
        if (modifiers & B_OPTION_KEY)
            mask |= 1 << 6;
        return mask;
    }

    gboolean deliver_key(gpointer data)
    {
        auto* pending = static_cast<std::shared_ptr<PendingKey>*>(data);
        PendingKey& key = **pending;
        AtkKeyEventStruct event = {};
        event.type = key.key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
        event.state = modifier_mask(key.key.modifiers);
        event.keyval = keysym_of(key.key.bytes);
        event.length = gint(key.key.bytes.size());
        event.string = const_cast<gchar*>(key.key.bytes.c_str());
        event.keycode = guint16(key.key.keycode);
        event.timestamp = guint32(g_get_monotonic_time() / 1000);
        bool consumed = false;
        // A copy: a listener may remove itself.
        auto listeners = sBridge->keyListeners;
        for (auto& [id, listener] : listeners) {
            if (listener.function(&event, listener.data))
                consumed = true;
        }
        {
            MutexLocker guard(key.lock);
            key.answered = true;
            key.consumed = consumed;
        }
        key.done.notify_all();
        delete pending;
        return G_SOURCE_REMOVE;
    }

    // Called on a window's thread before the window handles a key. A bridge that does not
    // answer within the bound lets the window have the key.
    bool key_filter(const AccessibleKey& key, void*)
    {
        auto pending = std::make_shared<PendingKey>();
        pending->key = key;
        g_main_context_invoke(nullptr, deliver_key, new std::shared_ptr<PendingKey>(pending));
        MutexLocker guard(pending->lock);
        pending->done.wait_for(guard, std::chrono::milliseconds(500),
            [&]() REQUIRES(pending->lock) { return pending->answered; });
        return pending->answered && pending->consumed;
    }

    // AtkUtil: the root, the toolkit's name, and the listeners the bridge adds.

    AtkObject* get_root()
    {
        return sBridge ? sBridge->context.root : nullptr;
    }

    const gchar* get_toolkit_name()
    {
        return "Calventide";
    }

    const gchar* get_toolkit_version()
    {
        return "1.0";
    }

    // Listeners for "Toolkit:Type:signal" (the bridge's form) become emission hooks of
    // that signal; the older "window:create" form is declined, so that the bridge follows
    // the AtkWindow signals instead.
    guint add_global_event_listener(GSignalEmissionHook listener, const gchar* eventType)
    {
        gchar** parts = g_strsplit(eventType, ":", 3);
        guint id = 0;
        if (parts[0] && parts[1] && parts[2]) {
            GType type = g_type_from_name(parts[1]);
            if (type) {
                if (G_TYPE_IS_INTERFACE(type))
                    g_type_default_interface_ref(type);
                else
                    g_type_class_ref(type);
                guint signal = g_signal_lookup(parts[2], type);
                if (signal) {
                    gulong hook = g_signal_add_emission_hook(
                        signal, 0, listener, g_strdup(eventType), g_free);
                    id = sBridge->nextEventListener++;
                    sBridge->eventListeners[id] = Bridge::EventListener { signal, hook };
                }
            }
        }
        g_strfreev(parts);
        return id;
    }

    void remove_global_event_listener(guint id)
    {
        auto it = sBridge->eventListeners.find(id);
        if (it == sBridge->eventListeners.end())
            return;
        g_signal_remove_emission_hook(it->second.signal, it->second.hook);
        sBridge->eventListeners.erase(it);
    }

    guint add_key_event_listener(AtkKeySnoopFunc listener, gpointer data)
    {
        guint id = sBridge->nextKeyListener++;
        sBridge->keyListeners[id] = Bridge::KeyListener { listener, data };
        return id;
    }

    void remove_key_event_listener(guint id)
    {
        sBridge->keyListeners.erase(id);
    }

    void install_util()
    {
        auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
        util->get_root = get_root;
        util->get_toolkit_name = get_toolkit_name;
        util->get_toolkit_version = get_toolkit_version;
        util->add_global_event_listener = add_global_event_listener;
        util->remove_global_event_listener = remove_global_event_listener;
        util->add_key_event_listener = add_key_event_listener;
        util->remove_key_event_listener = remove_key_event_listener;
    }

} // namespace

} // namespace BPrivate

using namespace BPrivate;

extern "C" __attribute__((visibility("default"))) bool calventide_a11y_start(
    const AccessibleHost* host, std::string* why)
{
    if (sBridge) {
        *why = "the bridge has started already";
        return false;
    }
    struct Start {
        Mutex lock;
        ConditionVariable done;
        bool answered GUARDED_BY(lock) = false;
        bool ok GUARDED_BY(lock) = false;
        std::string why GUARDED_BY(lock);
    };
    auto start = std::make_shared<Start>();
    std::thread([host, start] {
        pthread_setname_np(pthread_self(), "a11y bridge");
        // The bridge's thread owns GLib's default context from here on.
        GMainContext* context = g_main_context_default();
        g_main_context_acquire(context);
        sBridge = new Bridge();
        sBridge->context.host = host;
        sBridge->context.snapshot = &sBridge->snapshot;
        sBridge->context.objectFor = object_for;
        install_util();
        sBridge->context.root = accessible_root_new(&sBridge->context);
        bool ok = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
        {
            MutexLocker guard(start->lock);
            start->answered = true;
            start->ok = ok;
            if (!ok)
                start->why = "atk-bridge could not reach the accessibility bus";
        }
        start->done.notify_all();
        if (!ok)
            return;
        host->setObserver(mirror_changed, nullptr);
        host->setKeyFilter(key_filter, nullptr);
        // The tree is on the bus at once; the active window and the focus are told once the
        // bridge knows who listens: atk-bridge asks the registry for its listeners as it
        // starts and drops the events nobody is known to want until the answer has come,
        // so the first announcement waits a moment for it.
        mirror_changed(nullptr);
        g_timeout_add(
            kFirstAnnouncementMs,
            [](gpointer) {
                sBridge->ready = true;
                sync_mirror();
                return gboolean(G_SOURCE_REMOVE);
            },
            nullptr);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }).detach();
    MutexLocker guard(start->lock);
    start->done.wait_for(
        guard, std::chrono::seconds(10), [&]() REQUIRES(start->lock) { return start->answered; });
    if (!start->answered) {
        *why = "atk-bridge did not come up";
        return false;
    }
    *why = start->why;
    return start->ok;
}
