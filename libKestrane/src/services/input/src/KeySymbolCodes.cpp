#include "kestrane/services/input/KeySymbolCodes.hpp"

#include <QChar>

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace kestrane {
namespace {

constexpr std::int32_t kKeypad = Qt::KeypadModifier;

constexpr std::int32_t keypad(std::int32_t key) { return kKeypad | key; }

// Keys named by Qt rather than by their character. The keypad's digits are the same keys with Num Lock
// off, so a bind on them holds either way.
constexpr auto kNamedKeys = std::to_array<std::pair<std::uint32_t, std::int32_t>>({
    {XKB_KEY_BackSpace, Qt::Key_Backspace},
    {XKB_KEY_Tab, Qt::Key_Tab},
    {XKB_KEY_ISO_Left_Tab, Qt::Key_Tab},
    {XKB_KEY_Return, Qt::Key_Return},
    {XKB_KEY_KP_Enter, Qt::Key_Enter},
    {XKB_KEY_Pause, Qt::Key_Pause},
    {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
    {XKB_KEY_Escape, Qt::Key_Escape},
    {XKB_KEY_Prior, Qt::Key_PageUp},
    {XKB_KEY_Next, Qt::Key_PageDown},
    {XKB_KEY_End, Qt::Key_End},
    {XKB_KEY_Home, Qt::Key_Home},
    {XKB_KEY_Left, Qt::Key_Left},
    {XKB_KEY_Up, Qt::Key_Up},
    {XKB_KEY_Right, Qt::Key_Right},
    {XKB_KEY_Down, Qt::Key_Down},
    {XKB_KEY_Print, Qt::Key_Print},
    {XKB_KEY_Insert, Qt::Key_Insert},
    {XKB_KEY_Delete, Qt::Key_Delete},
    {XKB_KEY_Super_L, Qt::Key_Meta},
    {XKB_KEY_Super_R, Qt::Key_Meta},
    {XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock},
    {XKB_KEY_Num_Lock, Qt::Key_NumLock},
    {XKB_KEY_Menu, Qt::Key_Menu},
    {XKB_KEY_Help, Qt::Key_Help},
    {XKB_KEY_Sys_Req, Qt::Key_SysReq},
    {XKB_KEY_XF86AudioLowerVolume, Qt::Key_VolumeDown},
    {XKB_KEY_XF86AudioMute, Qt::Key_VolumeMute},
    {XKB_KEY_XF86AudioRaiseVolume, Qt::Key_VolumeUp},
    {XKB_KEY_XF86AudioMicMute, Qt::Key_MicMute},
    {XKB_KEY_XF86AudioPlay, Qt::Key_MediaPlay},
    {XKB_KEY_XF86AudioPause, Qt::Key_MediaPause},
    {XKB_KEY_XF86AudioStop, Qt::Key_MediaStop},
    {XKB_KEY_XF86AudioPrev, Qt::Key_MediaPrevious},
    {XKB_KEY_XF86AudioNext, Qt::Key_MediaNext},
    {XKB_KEY_XF86AudioRecord, Qt::Key_MediaRecord},
    {XKB_KEY_XF86Back, Qt::Key_Back},
    {XKB_KEY_XF86Forward, Qt::Key_Forward},
    {XKB_KEY_XF86Refresh, Qt::Key_Refresh},
    {XKB_KEY_XF86Search, Qt::Key_Search},
    {XKB_KEY_XF86HomePage, Qt::Key_HomePage},
    {XKB_KEY_XF86Mail, Qt::Key_LaunchMail},
    {XKB_KEY_XF86Calculator, Qt::Key_Calculator},
    {XKB_KEY_XF86Explorer, Qt::Key_Explorer},
    {XKB_KEY_XF86Tools, Qt::Key_Tools},
    {XKB_KEY_XF86Eject, Qt::Key_Eject},
    {XKB_KEY_XF86Sleep, Qt::Key_Sleep},
    {XKB_KEY_XF86PowerOff, Qt::Key_PowerOff},
    {XKB_KEY_Shift_L, Qt::Key_Shift},
    {XKB_KEY_Shift_R, Qt::Key_Shift},
    {XKB_KEY_Control_L, Qt::Key_Control},
    {XKB_KEY_Control_R, Qt::Key_Control},
    {XKB_KEY_Alt_L, Qt::Key_Alt},
    {XKB_KEY_Alt_R, Qt::Key_Alt},
    {XKB_KEY_Meta_L, Qt::Key_Alt},
    {XKB_KEY_Meta_R, Qt::Key_Alt},
    {XKB_KEY_ISO_Level3_Shift, Qt::Key_Alt},  // AltGr is the right Alt key
    {XKB_KEY_KP_0, keypad(Qt::Key_0)},
    {XKB_KEY_KP_1, keypad(Qt::Key_1)},
    {XKB_KEY_KP_2, keypad(Qt::Key_2)},
    {XKB_KEY_KP_3, keypad(Qt::Key_3)},
    {XKB_KEY_KP_4, keypad(Qt::Key_4)},
    {XKB_KEY_KP_5, keypad(Qt::Key_5)},
    {XKB_KEY_KP_6, keypad(Qt::Key_6)},
    {XKB_KEY_KP_7, keypad(Qt::Key_7)},
    {XKB_KEY_KP_8, keypad(Qt::Key_8)},
    {XKB_KEY_KP_9, keypad(Qt::Key_9)},
    {XKB_KEY_KP_Insert, keypad(Qt::Key_0)},
    {XKB_KEY_KP_End, keypad(Qt::Key_1)},
    {XKB_KEY_KP_Down, keypad(Qt::Key_2)},
    {XKB_KEY_KP_Next, keypad(Qt::Key_3)},
    {XKB_KEY_KP_Left, keypad(Qt::Key_4)},
    {XKB_KEY_KP_Begin, keypad(Qt::Key_5)},
    {XKB_KEY_KP_Right, keypad(Qt::Key_6)},
    {XKB_KEY_KP_Home, keypad(Qt::Key_7)},
    {XKB_KEY_KP_Up, keypad(Qt::Key_8)},
    {XKB_KEY_KP_Prior, keypad(Qt::Key_9)},
    {XKB_KEY_KP_Multiply, keypad(Qt::Key_multiply)},
    {XKB_KEY_KP_Delete, '.'},
    {XKB_KEY_equal, keypad(Qt::Key_Plus)},
    {XKB_KEY_plus, keypad(Qt::Key_Plus)},
    {XKB_KEY_minus, keypad(Qt::Key_Minus)},
    {XKB_KEY_period, keypad(Qt::Key_Period)},
    {XKB_KEY_slash, keypad(Qt::Key_Slash)},
});

}  // namespace

std::int32_t keyCodeOfSymbol(std::uint32_t keysym) {
    for (const auto& [symbol, code] : kNamedKeys)
        if (symbol == keysym)
            return code;
    // Both runs are in the same order in X11 and in Qt.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return Qt::Key_F1 + static_cast<std::int32_t>(keysym - XKB_KEY_F1);
    if (keysym >= XKB_KEY_dead_grave && keysym <= XKB_KEY_dead_horn)
        return Qt::Key_Dead_Grave + static_cast<std::int32_t>(keysym - XKB_KEY_dead_grave);
    // Other keys give the character their symbol stands for, when it is one UTF-16 unit and no control
    // character (function and media keys give none).
    const std::uint32_t character = xkb_keysym_to_utf32(keysym);
    if (character < 0x20 || character == 0x7F || character > 0xFFFF)
        return Qt::Key_unknown;
    return QChar(static_cast<char16_t>(character)).toUpper().unicode();
}

}  // namespace kestrane
