// SPDX-License-Identifier: MIT
// Fuzz target for the translation of key events into the bytes of key messages.
//
// The input's first byte picks a keyboard layout; then every three bytes are one key
// event (its key code and the state field of a core event), and every four bytes also
// read as a key symbol on its own. Whatever the input, a key types at most one character:
// nothing, one of the platform's one-byte codes for the keys that move and edit, or the
// valid UTF-8 of one printable character; and the modifiers of a state are among those
// the platform knows.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <iterator>

#include "InterfaceDefs.h"
#include "display/XkbKeys.h"
#include "display/x11/X11Keyboard.h"

using BPrivate::X11Keyboard;

namespace {

// Layouts of different kinds: Latin with dead keys, Cyrillic, right-to-left, input
// methods' keys, and layouts with more than one group.
const char* const kLayouts[][2] = {
    { "us", "" },
    { "de", "" },
    { "fr", "oss" },
    { "ru", "" },
    { "ara", "" },
    { "jp", "" },
    { "us,ru", "" },
    { "gb", "dvorak" },
};

// A plain array, which outlives the checks for leaks at exit (a vector would be gone).
xkb_keymap* sKeymaps[std::size(kLayouts)] = {};
size_t sKeymapCount = 0;

[[noreturn]] void Broken(const char* what, const std::string& detail)
{
    fprintf(stderr, "key fuzzer: %s: %s\n", what, detail.c_str());
    abort();
}

bool IsPlatformCode(unsigned char c)
{
    switch (c) {
    case B_ENTER:
    case B_TAB:
    case B_SPACE:
    case B_ESCAPE:
    case B_LEFT_ARROW:
    case B_RIGHT_ARROW:
    case B_UP_ARROW:
    case B_DOWN_ARROW:
    case B_BACKSPACE:
    case B_DELETE:
    case B_HOME:
    case B_END:
    case B_PAGE_UP:
    case B_PAGE_DOWN:
    case B_FUNCTION_KEY:
        return true;
    default:
        return false;
    }
}

// Nothing, one platform code, or one printable character in valid, shortest UTF-8.
void CheckBytes(const std::string& bytes, const std::string& what)
{
    if (bytes.empty())
        return;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() == 1) {
        if (!IsPlatformCode(byte(0)) && (byte(0) <= 0x20 || byte(0) >= 0x7f))
            Broken("a control byte", what);
        return;
    }
    size_t length = byte(0) >= 0xf0 ? 4 : byte(0) >= 0xe0 ? 3 : byte(0) >= 0xc0 ? 2 : 0;
    if (length != bytes.size() || byte(0) >= 0xf5 || byte(0) == 0xc0 || byte(0) == 0xc1)
        Broken("not one UTF-8 character", what);
    uint32 code = byte(0) & (0x7f >> length);
    for (size_t i = 1; i < length; i++) {
        if ((byte(i) & 0xc0) != 0x80)
            Broken("a broken UTF-8 sequence", what);
        code = code << 6 | (byte(i) & 0x3f);
    }
    static const uint32 kShortest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < kShortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        Broken("an overlong or impossible character", what);
    if (code >= 0x80 && code < 0xa0)
        Broken("a control character", what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        Broken("no xkbcommon context", "");
    for (const auto& layout : kLayouts) {
        xkb_rule_names names = { "evdev", "pc105", layout[0], layout[1], nullptr };
        xkb_keymap* keymap
            = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap)
            Broken("a layout does not compile (is xkb-data installed?)", layout[0]);
        sKeymaps[sKeymapCount++] = keymap;
    }
    xkb_context_unref(context);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (sKeymapCount == 0)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size == 0)
        return 0;
    X11Keyboard keyboard;
    if (!keyboard.UseKeymap(sKeymaps[data[0] % sKeymapCount]))
        Broken("no state for a keymap", std::to_string(data[0]));
    const uint32 known = B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY | B_OPTION_KEY | B_CAPS_LOCK;
    for (size_t i = 1; i + 3 <= size; i += 3) {
        xcb_keycode_t keycode = data[i];
        uint16 state = uint16(data[i + 1] | data[i + 2] << 8);
        std::string bytes = keyboard.Translate(keycode, state);
        CheckBytes(bytes, "key " + std::to_string(keycode) + " state " + std::to_string(state));
        if (X11Keyboard::ModifiersFromState(state) & ~known)
            Broken("unknown modifier bits", std::to_string(state));
    }
    for (size_t i = 1; i + 4 <= size; i += 4) {
        xkb_keysym_t keysym = xkb_keysym_t(
            data[i] | data[i + 1] << 8 | data[i + 2] << 16 | uint32(data[i + 3]) << 24);
        CheckBytes(BPrivate::bytes_for_keysym(keysym), "keysym " + std::to_string(keysym));
    }
    return 0;
}
