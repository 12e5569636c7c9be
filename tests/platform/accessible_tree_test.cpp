// SPDX-License-Identifier: MIT
// The mirror that screen readers read (AccessibleTree.h), on the in-memory display and
// without any bus: the roles, names and states the dialog's and the alert's views give, how
// they change as the dialog is used, and what a screen reader's requests do.
#include <gtest/gtest.h>

#include <atomic>

#include "AccessibleTree.h"
#include "Alert.h"
#include "DialogFixture.h"

using namespace dialog;
using BPrivate::AccessibleAction;
using BPrivate::AccessibleNode;
using BPrivate::AccessibleRole;
using BPrivate::AccessibleSnapshot;
using BPrivate::AccessibleTree;

namespace {

// Drives the dialog with keys and with a screen reader's requests, then compares snapshots of the
// accessible tree with what the views should say. The fixture turns the tree on once the dialog is
// running and off again before the dialog goes; Tree() waits for the application to be idle and
// takes a snapshot, and NodeOf finds a view's node in it. A snapshot shows one moment, so the
// tests take a new one after each act, while node ids from an earlier snapshot are expected to go
// on naming the same views. The tree is one object for the whole process, so what a test sets on
// it must be undone. This counter is never reset, which is why it is compared with an earlier
// reading.
std::atomic<int32> sChanges { 0 };

bool Has(const AccessibleNode& node, uint32 state)
{
    return (node.states & state) != 0;
}

// The dialog as the program shows it (modal to every window), with the mirror on.
class AccessibleTreeTest : public DialogTest {
protected:
    // The base constructor has already shown the window and started the application, so the feel
    // is changed with the window locked. The observer is set before the tree is turned on, so that
    // it is in place for the first changes.
    AccessibleTreeTest()
    {
        AccessibleTree::Get().SetObserver([](void*) { sChanges++; }, nullptr);
        Locked([&] { window->SetFeel(B_MODAL_ALL_WINDOW_FEEL); });
        AccessibleTree::Get().TurnOn();
        EXPECT_TRUE(harness.Idle());
    }
    // Runs before the base destructor, while the dialog still exists. The tree outlives the
    // fixture, so an observer left in place would go on counting during later tests.
    ~AccessibleTreeTest() override
    {
        AccessibleTree::Get().SetObserver(nullptr, nullptr);
        AccessibleTree::Get().TurnOff();
    }

    AccessibleSnapshot Tree()
    {
        // Keys and posted messages are handled on the window's thread, so a snapshot taken before
        // it is idle could show the state before them. This is EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(harness.Idle());
        return AccessibleTree::Get().Take();
    }
    // The node mirroring `object`, or an empty one (id 0).
    static AccessibleNode NodeOf(const AccessibleSnapshot& tree, const void* object)
    {
        // The node is returned by value, so calls such as NodeOf(Tree(), view).id work although
        // the snapshot is a temporary.
        for (const AccessibleNode& node : tree.nodes) {
            if (node.object == object)
                return node;
        }
        return AccessibleNode();
    }
    // Looks up the object's id in a new snapshot, sends the request and waits until it has been
    // dealt with. The assertion says only that the request was accepted for a known node:
    // selecting item 9 or clicking a disabled button passes here too, so the caller must check the
    // effect. An index of -1 is for actions that concern no item.
    void Ask(const void* object, AccessibleAction action, int32 index = -1)
    {
        AccessibleSnapshot tree = Tree();
        ASSERT_TRUE(AccessibleTree::Get().Request(NodeOf(tree, object).id, action, index));
        ASSERT_TRUE(harness.Idle());
    }
};

} // namespace

TEST_F(AccessibleTreeTest, TheDialogReadsAsADialogOfLabelsAComboBoxAndTwoButtons)
{
    AccessibleSnapshot tree = Tree();
    ASSERT_EQ(tree.windows.size(), 1u) << "the dialog, and nothing else";
    AccessibleNode dialog = NodeOf(tree, window);
    EXPECT_EQ(dialog.role, AccessibleRole::kDialog);
    EXPECT_EQ(dialog.name, "Shut Down BeOS");
    EXPECT_TRUE(Has(dialog, BPrivate::kAccessibleModal));
    EXPECT_TRUE(Has(dialog, BPrivate::kAccessibleActive));
    EXPECT_EQ(tree.active, dialog.id);

    // In the order the program added them; the pictures and the panel are not there.
    struct Expect {
        const void* object;
        AccessibleRole role;
        const char* name;
    };
    // The combo box is named by the choice it shows, not by a label: the fixture marks choice 2,
    // which is kChoices[1], "Restart". The description comes last because it was added last,
    // though it stands above the buttons on the screen.
    const Expect children[] = {
        { window->field, AccessibleRole::kComboBox, "Restart" },
        { window->instruction, AccessibleRole::kLabel, "What do you want the computer to do?" },
        { window->ok, AccessibleRole::kPushButton, "OK" },
        { window->cancel, AccessibleRole::kPushButton, "Cancel" },
        { window->output, AccessibleRole::kLabel, kChoices[1].description },
    };
    // Asserted before the loop, which uses the same index for both lists.
    ASSERT_EQ(dialog.children.size(), std::size(children));
    for (size_t i = 0; i < std::size(children); i++) {
        AccessibleNode node = NodeOf(tree, children[i].object);
        SCOPED_TRACE(children[i].name);
        EXPECT_EQ(dialog.children[i], node.id);
        EXPECT_EQ(node.role, children[i].role);
        EXPECT_EQ(node.name, children[i].name);
        EXPECT_EQ(node.parent, dialog.id);
    }

    AccessibleNode field = NodeOf(tree, window->field);
    EXPECT_EQ(field.labelledBy, NodeOf(tree, window->instruction).id);
    EXPECT_TRUE(Has(field, BPrivate::kAccessibleFocused)) << "the field has the focus at start";
    EXPECT_EQ(tree.focus, field.id);
    AccessibleNode menu = NodeOf(tree, window->menu);
    // The menu hangs below the field even while it is closed, and its items can be read then, but
    // they must not count as showing.
    ASSERT_EQ(field.children, std::vector<uint64> { menu.id });
    EXPECT_EQ(menu.role, AccessibleRole::kMenu);
    ASSERT_EQ(menu.children.size(), size_t(kChoiceCount));
    for (int32 i = 0; i < kChoiceCount; i++) {
        const AccessibleNode* item = tree.Find(menu.children[size_t(i)]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role, AccessibleRole::kRadioMenuItem);
        EXPECT_EQ(item->name, kChoices[i].label);
        // The marked choice is counted from 1 and the items from 0, so choice 2 is item 1.
        EXPECT_EQ(Has(*item, BPrivate::kAccessibleChecked), i == 1) << item->name;
        EXPECT_FALSE(Has(*item, BPrivate::kAccessibleShowing)) << "the menu is closed";
    }

    AccessibleNode ok = NodeOf(tree, window->ok);
    AccessibleNode cancel = NodeOf(tree, window->cancel);
    EXPECT_TRUE(Has(ok, BPrivate::kAccessibleDefault));
    EXPECT_FALSE(Has(cancel, BPrivate::kAccessibleDefault));
    for (const AccessibleNode& button : { ok, cancel }) {
        EXPECT_TRUE(Has(button, BPrivate::kAccessibleEnabled)) << button.name;
        EXPECT_TRUE(Has(button, BPrivate::kAccessibleFocusable)) << button.name;
        EXPECT_FALSE(Has(button, BPrivate::kAccessibleFocused)) << button.name;
    }
    // On the screen in device pixels (one a point here), where the button is.
    EXPECT_EQ(ok.bounds, OnScreen(window->ok, kOKFrame.OffsetToCopy(0, 0)));
}

TEST_F(AccessibleTreeTest, FocusNamesAndStatesFollowTheDialogAsItIsUsed)
{
    // The ids are taken once and compared with every later snapshot, so this also checks that a
    // view keeps its id while the dialog is used.
    uint64 field = NodeOf(Tree(), window->field).id;
    uint64 ok = NodeOf(Tree(), window->ok).id;
    uint64 cancel = NodeOf(Tree(), window->cancel).id;
    struct Step {
        const char* keys;
        uint32 modifiers;
        uint64 focus;
    };
    // Tab goes from the field to OK and on to Cancel, passing over the two labels, and Shift-Tab
    // goes back the same way.
    for (const Step& step : { Step { "\t", 0, ok }, Step { "\t", 0, cancel },
             Step { "\t", B_SHIFT_KEY, ok }, Step { "\t", B_SHIFT_KEY, field } }) {
        int32 before = sChanges.load();
        Key(step.keys, step.modifiers);
        AccessibleSnapshot tree = Tree();
        EXPECT_EQ(tree.focus, step.focus);
        EXPECT_GT(sChanges.load(), before) << "the bridge hears of each move";
        // Counting the focused nodes catches a view that kept its state after the focus had moved
        // on, which tree.focus alone would not show.
        int32 focused = 0;
        for (const AccessibleNode& node : tree.nodes)
            focused += Has(node, BPrivate::kAccessibleFocused) ? 1 : 0;
        EXPECT_EQ(focused, 1);
    }

    // The menu open from the keyboard: the field expanded, the highlighted item showing,
    // selected and focused; Down moves the focus; Escape gives it back to the field.
    Key(" ");
    ASSERT_TRUE(MenuOpen());
    AccessibleSnapshot open = Tree();
    // The item ids in this copy are used again after the menu has been closed and reopened, so
    // they have to last beyond one opening.
    AccessibleNode menu = NodeOf(open, window->menu);
    EXPECT_TRUE(Has(NodeOf(open, window->field), BPrivate::kAccessibleExpanded));
    EXPECT_EQ(open.focus, menu.children[1]) << "the marked item is highlighted";
    for (uint64 id : menu.children)
        EXPECT_TRUE(Has(*open.Find(id), BPrivate::kAccessibleShowing));
    // An arrow key is a single byte, so it needs a terminator to make the string that Key takes.
    const char down[] = { char(B_DOWN_ARROW), 0 };
    Key(down);
    EXPECT_EQ(Tree().focus, menu.children[2]);
    const char escape[] = { char(B_ESCAPE), 0 };
    Key(escape);
    AccessibleSnapshot closed = Tree();
    EXPECT_EQ(closed.focus, field);
    EXPECT_FALSE(Has(NodeOf(closed, window->field), BPrivate::kAccessibleExpanded));

    // A pick through the keyboard renames the field and the description.
    Key(" ");
    // Escape picked nothing, so the menu reopens with item 1 highlighted. One Down reaches item 2,
    // "Lock Workstation", and Enter picks it.
    Key(down);
    Key("\n");
    AccessibleSnapshot picked = Tree();
    EXPECT_EQ(NodeOf(picked, window->field).name, kChoices[2].label);
    EXPECT_EQ(NodeOf(picked, window->output).name, kChoices[2].description);
    EXPECT_TRUE(Has(*picked.Find(menu.children[2]), BPrivate::kAccessibleChecked));
    EXPECT_FALSE(Has(*picked.Find(menu.children[1]), BPrivate::kAccessibleChecked));

    // Buttons that cannot be pressed read so; the window losing the focus reads so.
    Locked([&] {
        window->ok->SetEnabled(false);
        window->field->SetEnabled(false);
    });
    // The test does not count on SetEnabled alone to bring the tree up to date. The message goes
    // through the window's own queue, and Tree() waits until it has been handled.
    window->PostMessage(BPrivate::kAccessibleDescribe);
    AccessibleSnapshot disabled = Tree();
    EXPECT_FALSE(Has(NodeOf(disabled, window->ok), BPrivate::kAccessibleEnabled));
    EXPECT_FALSE(Has(NodeOf(disabled, window->field), BPrivate::kAccessibleEnabled));
    EXPECT_TRUE(Has(NodeOf(disabled, window->cancel), BPrivate::kAccessibleEnabled));
    // Only the message is sent, and no other window takes the focus, so this tests how the tree
    // answers the news of being inactive.
    BMessage inactive(B_WINDOW_ACTIVATED);
    inactive.AddBool("active", false);
    window->PostMessage(&inactive);
    AccessibleSnapshot away = Tree();
    EXPECT_FALSE(Has(NodeOf(away, window), BPrivate::kAccessibleActive));
    EXPECT_EQ(away.focus, 0u) << "no focus in a window that is not active";
}

// What a screen reader asks for comes to the window as the user's own act would.
TEST_F(AccessibleTreeTest, RequestsActAsTheUserWould)
{
    // Items count from 0, so 4 is "Screen Saver". The window should get that item's message once,
    // and its handler then changes the description, as after a pick from the menu.
    Ask(window->field, AccessibleAction::kSelect, 4);
    EXPECT_EQ(window->Received(), std::vector<uint32> { kChoices[4].code });
    EXPECT_EQ(ShownText(), kChoices[4].label);
    EXPECT_EQ(NodeOf(Tree(), window->output).name, kChoices[4].description);

    window->ClearReceived();
    // The menu has items 0 to 4. The request itself is accepted, and the refusal shows only in
    // that no message arrives.
    Ask(window->field, AccessibleAction::kSelect, 9);
    EXPECT_TRUE(window->Received().empty()) << "no such item";

    Ask(window->cancel, AccessibleAction::kFocus);
    EXPECT_EQ(Focus(), window->cancel);
    // The dialog only records the code of Cancel and stays open, so the test can go on using it.
    Ask(window->cancel, AccessibleAction::kClick);
    EXPECT_EQ(window->Received(), std::vector<uint32> { kCancel });

    window->ClearReceived();
    // Pressing the field opens its menu. While it is open, a selection sent to the field must do
    // nothing, and Escape then closes the menu so that the requests below meet the dialog in its
    // usual state.
    Ask(window->field, AccessibleAction::kPress);
    EXPECT_TRUE(MenuOpen());
    Ask(window->field, AccessibleAction::kSelect, 0);
    EXPECT_TRUE(window->Received().empty()) << "no pick behind the open menu's back";
    const char escape[] = { char(B_ESCAPE), 0 };
    Key(escape);

    // The same request is made with the button disabled and then enabled, so the missing message
    // can be put down to the disabled state.
    Locked([&] { window->ok->SetEnabled(false); });
    Ask(window->ok, AccessibleAction::kClick);
    EXPECT_TRUE(window->Received().empty()) << "a disabled button is not pressed";
    Locked([&] { window->ok->SetEnabled(true); });
    Ask(window->ok, AccessibleAction::kClick);
    EXPECT_EQ(window->Received(), std::vector<uint32> { kOK });

    // An id that no node has is turned down by the return value itself, unlike the requests above,
    // which are accepted and then have no effect.
    EXPECT_FALSE(AccessibleTree::Get().Request(987654321, AccessibleAction::kClick))
        << "a node that never was";
}

// Keys go to the bridge's listeners first; those they consume never reach the window.
TEST_F(AccessibleTreeTest, KeysAListenerConsumesAreDropped)
{
    // The lambda captures nothing and can reach this list only because it is static. A static list
    // outlives the test, so it is emptied first in case the test is run again in the same process.
    static std::vector<std::string> seen;
    seen.clear();
    AccessibleTree::Get().SetKeyFilter(
        [](const BPrivate::AccessibleKey& key, void*) {
            seen.push_back(std::string(key.press ? "down " : "up ") + key.bytes);
            // True means the key is consumed. Tab stops here, while Enter goes on to the window
            // and presses the default button, which sends kOK.
            return key.bytes == "\t";
        },
        nullptr);
    Key("\t");
    EXPECT_EQ(Focus(), window->field) << "the consumed Tab moved nothing";
    Key("\n");
    EXPECT_EQ(window->Received(), std::vector<uint32> { kOK });
    // The fixture's destructor does not remove the key filter, so the test does it here, before it
    // reads the list.
    AccessibleTree::Get().SetKeyFilter(nullptr, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string> { "down \t", "up \t", "down \n", "up \n" }));
}

// There is no dialog here, so the test turns the tree on and off itself. It does so before any
// window exists, the other way round from the fixture, which turns the tree on with the dialog
// already shown.
TEST(AccessibleTree, TheAlertReadsAsAnAlertWithItsTextAndItsButton)
{
    HeadlessApp harness;
    AccessibleTree::Get().TurnOn();
    harness.Run();
    auto* alert = new BAlert("Shut Down BeOS", "The computer could not be shut down.\n\nNo.", "OK",
        nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT);
    // Go with an invoker, even a null one, returns without waiting for a button, so the test can
    // look at the alert while it is up.
    alert->Go(nullptr);
    // A window of one picture (the backdrop) has nothing to read.
    auto* backdrop = new BWindow(BRect(0, 0, 799, 599), "backdrop", B_NO_BORDER_WINDOW_LOOK,
        B_NORMAL_WINDOW_FEEL, B_AVOID_FOCUS);
    backdrop->AddChild(new BView(backdrop->Bounds(), "picture", B_FOLLOW_ALL_SIDES, B_WILL_DRAW));
    backdrop->Show();
    ASSERT_TRUE(harness.Idle());
    AccessibleSnapshot tree = AccessibleTree::Get().Take();
    ASSERT_EQ(tree.windows.size(), 1u);
    const AccessibleNode* window = tree.Find(tree.windows[0]);
    EXPECT_EQ(window->role, AccessibleRole::kAlert);
    // The description keeps the whole text with its blank line, while the labels below give it
    // line by line.
    EXPECT_EQ(window->description, "The computer could not be shut down.\n\nNo.");
    std::vector<std::string> labels;
    std::vector<const AccessibleNode*> buttons;
    for (uint64 id : window->children) {
        const AccessibleNode* child = tree.Find(id);
        // Labels without a name are passed over, so the check does not depend on whether the blank
        // line between the two sentences has a node of its own.
        if (child->role == AccessibleRole::kLabel && !child->name.empty())
            labels.push_back(child->name);
        if (child->role == AccessibleRole::kPushButton)
            buttons.push_back(child);
    }
    EXPECT_EQ(labels, (std::vector<std::string> { "The computer could not be shut down.", "No." }));
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->name, "OK");
    EXPECT_TRUE(Has(*buttons[0], BPrivate::kAccessibleDefault));
    EXPECT_EQ(tree.focus, buttons[0]->id) << "the alert's button has the focus";
    AccessibleTree::Get().TurnOff();
}
