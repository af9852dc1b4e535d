#pragma once
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A client of the test's X server that looks at other programs' windows and types at them, as
// a user's desktop would.
class CXDisplay {
public:
    explicit CXDisplay(const std::string& display) {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection) != 0) return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    ~CXDisplay() { xcb_disconnect(m_connection); }
    CXDisplay(const CXDisplay&) = delete;
    CXDisplay& operator=(const CXDisplay&) = delete;

    bool IsOpen() const { return m_screen != nullptr; }

    // The mapped windows straight below the root (there is no window manager to reparent them).
    std::vector<xcb_window_t> ViewableTopLevels() {
        std::vector<xcb_window_t> result;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr), &std::free);
        if (!tree) return result;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]),
                                                nullptr),
                &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) result.push_back(children[i]);
        }
        return result;
    }

    // The title the window shows: _NET_WM_NAME (UTF-8), else WM_NAME.
    std::string Title(xcb_window_t window) {
        std::string title = Property(window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
        return title.empty() ? Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : title;
    }

    // The first viewable top-level window whose title begins with `prefix`; 0 when none.
    xcb_window_t FindWindow(const std::string& prefix) {
        for (xcb_window_t w : ViewableTopLevels()) {
            if (Title(w).rfind(prefix, 0) == 0) return w;
        }
        return 0;
    }

    // The window's rectangle on the screen (x, y, width, height); empty when it cannot be read.
    std::array<int, 4> Geometry(xcb_window_t window) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr), &free);
        if (!geometry) return {};
        return {geometry->x, geometry->y, geometry->width, geometry->height};
    }

    void Focus(xcb_window_t window) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    // Presses and releases the key of `keysym` in `window`, with Alt or Shift held when asked.
    bool TypeKey(xcb_window_t window, xcb_keysym_t keysym, bool alt = false, bool shift = false) {
        const xcb_keycode_t code = KeyCode(keysym);
        const xcb_keycode_t altCode = KeyCode(0xffe9);    // Alt_L
        const xcb_keycode_t shiftCode = KeyCode(0xffe1);  // Shift_L
        if (code == 0 || (alt && altCode == 0) || (shift && shiftCode == 0)) return false;
        const uint16_t state = (alt ? XCB_MOD_MASK_1 : 0) | (shift ? XCB_MOD_MASK_SHIFT : 0);
        if (alt) SendKey(window, XCB_KEY_PRESS, altCode, 0);
        if (shift) SendKey(window, XCB_KEY_PRESS, shiftCode, alt ? XCB_MOD_MASK_1 : 0);
        SendKey(window, XCB_KEY_PRESS, code, state);
        SendKey(window, XCB_KEY_RELEASE, code, state);
        if (shift) SendKey(window, XCB_KEY_RELEASE, shiftCode, state);
        if (alt) SendKey(window, XCB_KEY_RELEASE, altCode, state & ~XCB_MOD_MASK_SHIFT);
        xcb_flush(m_connection);
        return true;
    }

private:
    template <class T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

    xcb_atom_t Atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1024),
                                   nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) <= 0) return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    }

    xcb_keycode_t KeyCode(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> map(
            xcb_get_keyboard_mapping_reply(m_connection,
                                           xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr),
            &std::free);
        if (!map) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int perCode = map->keysyms_per_keycode;
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < perCode; ++j) {
                if (syms[i * perCode + j] == keysym) return static_cast<xcb_keycode_t>(setup->min_keycode + i);
            }
        }
        return 0;
    }

    void SendKey(xcb_window_t window, uint8_t type, xcb_keycode_t code, uint16_t state) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.time = XCB_CURRENT_TIME;
        event.root = m_screen->root;
        event.event = window;
        event.child = XCB_NONE;
        event.same_screen = 1;
        event.state = state;
        xcb_send_event(m_connection, 1, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
};
