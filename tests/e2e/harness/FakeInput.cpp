/*
 * Connects to the compositor's socket, binds its fake-input object and turns key names and
 * characters into evdev codes to send through it. The constructor works in a fixed order: bind the
 * object, authenticate, compile a keymap, then press Shift, which already needs all three. keyOf
 * searches that keymap for pressKeys and typeText. A null m_fakeInput marks a failed setup:
 * ready() reports it, and the input methods return false without touching the connection.
 */
#include "FakeInput.h"

#include "RemoteDesktopInput.h"

#include "fake-input-client-protocol.h"
#include <cstring>
#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

constexpr unsigned s_evdevOffset = 8; // xkb keycodes are evdev codes plus 8
constexpr unsigned s_shiftCode = KEY_LEFTSHIFT;

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    // The listener was registered with the address of the m_fakeInput member, so a match fills the
    // member directly. Without a match it stays null, which the constructor checks.
    auto** fakeInput = static_cast<org_kde_kwin_fake_input**>(data);
    // Keys came with version 4, absolute pointer motion with 3.
    if (!std::strcmp(interface, org_kde_kwin_fake_input_interface.name) && version >= 4)
        *fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
// The handler has to exist although it does nothing: libwayland aborts when an event arrives for a
// null listener entry.
void globalRemoved(void*, wl_registry*, uint32_t)
{
}
const wl_registry_listener s_registryListener = { global, globalRemoved };

} // namespace

FakeInput::FakeInput(const std::string& socket)
{
    m_display = wl_display_connect(socket.c_str());
    if (!m_display) {
        m_failure = "cannot connect to " + socket;
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &s_registryListener, &m_fakeInput);
    // Globals are announced as events, and global() runs only while they are dispatched. This
    // round trip delivers them before m_fakeInput is tested.
    wl_display_roundtrip(m_display);
    if (!m_fakeInput) {
        m_failure = "the compositor does not offer org_kde_kwin_fake_input version 4 to this program";
        return;
    }
    org_kde_kwin_fake_input_authenticate(m_fakeInput, "Plivox end-to-end tests", "keys and clicks of the test cases");
    // The flag makes xkbcommon ignore the XKB_DEFAULT_ environment variables, so the null names
    // below select the library's built-in defaults on each machine.
    m_xkb = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    m_keymap = m_xkb ? xkb_keymap_new_from_names(m_xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!m_keymap) {
        m_failure = "no keymap";
        org_kde_kwin_fake_input_destroy(m_fakeInput);
        // Clearing the pointer makes ready() false and keeps the destructor from destroying the
        // object a second time.
        m_fakeInput = nullptr;
        return;
    }
    // A headless seat has a keyboard only once a key was typed on it: until then no window has
    // the keyboard focus, and the clipboard is nobody's. A lone Shift makes it.
    if (!pressKeys("shift")) {
        m_failure = "the compositor went away";
        org_kde_kwin_fake_input_destroy(m_fakeInput);
        m_fakeInput = nullptr;
    }
}

FakeInput::~FakeInput()
{
    // Each member is tested because the constructor can return early. The Wayland objects go
    // before the display, since they belong to its connection.
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_xkb)
        xkb_context_unref(m_xkb);
    if (m_fakeInput)
        org_kde_kwin_fake_input_destroy(m_fakeInput);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

bool FakeInput::keyOf(unsigned keysym, Key& key) const
{
    // The first key that gives the keysym on its first or shifted level; unshifted wins.
    const xkb_keycode_t min = xkb_keymap_min_keycode(m_keymap);
    const xkb_keycode_t max = xkb_keymap_max_keycode(m_keymap);
    // The level is the outer loop, so every key's plain symbol is tried before any shifted one. In
    // a US layout "a" is found at keycode 38 on level 0 and gives code 30 unshifted; "A" is found
    // on level 1 and gives code 30 with shifted set.
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t code = min; code <= max; ++code) {
            const xkb_keysym_t* symbols = nullptr;
            int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, level, &symbols);
            for (int i = 0; i < count; ++i) {
                if (symbols[i] == keysym && code >= s_evdevOffset) {
                    key = { code - s_evdevOffset, level == 1 };
                    return true;
                }
            }
        }
    }
    return false;
}

void FakeInput::sendKey(unsigned code, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(
        m_fakeInput, code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool FakeInput::flush()
{
    // Returns once the compositor has handled what was sent.
    return wl_display_roundtrip(m_display) >= 0;
}

bool FakeInput::pressKeys(const std::string& combination)
{
    if (!m_fakeInput)
        return false;
    // All keysyms are resolved before the first key is sent, so an unknown key returns false
    // without leaving a modifier held down.
    auto keysyms = keysymsOf(combination);
    std::vector<unsigned> codes;
    for (unsigned keysym : keysyms) {
        Key key {};
        if (!keyOf(keysym, key))
            return false;
        codes.push_back(key.code);
    }
    if (codes.empty())
        return false;
    for (unsigned code : codes)
        sendKey(code, true);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        sendKey(*code, false);
    return flush();
}

bool FakeInput::typeText(const std::string& text)
{
    if (!m_fakeInput)
        return false;
    // As unsigned char, the bytes of non-ASCII text are above 0x7e and are refused. Characters
    // before a refused one have already been typed by then.
    for (unsigned char character : text) {
        // Printable ASCII keysyms are the characters themselves.
        Key key {};
        if (character < 0x20 || character > 0x7e || !keyOf(character, key))
            return false;
        if (key.shifted)
            sendKey(s_shiftCode, true);
        sendKey(key.code, true);
        sendKey(key.code, false);
        if (key.shifted)
            sendKey(s_shiftCode, false);
        if (!flush())
            return false;
    }
    return true;
}

bool FakeInput::clickAt(int x, int y, int button)
{
    if (!m_fakeInput)
        return false;
    const unsigned codes[] = { BTN_LEFT, BTN_MIDDLE, BTN_RIGHT };
    // Button 3 takes index 2, the right button; a number outside 1 to 3 falls back to the left
    // button.
    unsigned code = codes[(button >= 1 && button <= 3) ? button - 1 : 0];
    org_kde_kwin_fake_input_pointer_motion_absolute(m_fakeInput, wl_fixed_from_int(x), wl_fixed_from_int(y));
    org_kde_kwin_fake_input_button(m_fakeInput, code, WL_POINTER_BUTTON_STATE_PRESSED);
    org_kde_kwin_fake_input_button(m_fakeInput, code, WL_POINTER_BUTTON_STATE_RELEASED);
    return flush();
}
