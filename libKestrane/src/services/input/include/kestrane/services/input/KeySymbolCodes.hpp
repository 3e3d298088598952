#pragma once

#include <cstdint>

namespace kestrane {

// The Qt key code of a key by the symbol its key gives without modifiers in the current layout
// (an XKB keysym). Letters give their upper-case letter whatever Shift does, and the codes match what the
// program reports on other systems, since key binds are stored with the user's account: the main
// keyboard's =/+, -, . and / keys and the keypad's digits and * carry Qt::KeypadModifier, while the keypad's
// +, -, decimal and / give their plain characters. Qt::Key_unknown for a key without a code.
std::int32_t keyCodeOfSymbol(std::uint32_t keysym);

}  // namespace kestrane
