#include "kestrane/services/input/KeySymbolCodes.hpp"

#include <gtest/gtest.h>

#include <Qt>

#include <xkbcommon/xkbcommon.h>

namespace kestrane {
namespace {

struct SymbolCase {
    const char* symbol;
    std::int32_t code;
};

class KeySymbolCodes : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(KeySymbolCodes, GivesTheCodeStoredBinds) {
    const xkb_keysym_t keysym = xkb_keysym_from_name(GetParam().symbol, XKB_KEYSYM_NO_FLAGS);
    ASSERT_NE(keysym, XKB_KEY_NoSymbol) << GetParam().symbol;
    EXPECT_EQ(keyCodeOfSymbol(keysym), GetParam().code) << GetParam().symbol;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeySymbolCodes,
    ::testing::Values(SymbolCase{"a", 'A'}, SymbolCase{"z", 'Z'}, SymbolCase{"A", 'A'}, SymbolCase{"7", '7'},
                      SymbolCase{"space", ' '}, SymbolCase{"adiaeresis", 0xC4}, SymbolCase{"Cyrillic_ef", 0x424},
                      SymbolCase{"Return", Qt::Key_Return}, SymbolCase{"KP_Enter", Qt::Key_Enter},
                      SymbolCase{"KP_7", 0x20000037}, SymbolCase{"KP_Home", 0x20000037},
                      SymbolCase{"KP_Insert", 0x20000030}, SymbolCase{"KP_Multiply", 0x200000D7},
                      SymbolCase{"minus", 0x2000002D}, SymbolCase{"KP_Subtract", '-'},
                      SymbolCase{"equal", 0x2000002B}, SymbolCase{"KP_Add", '+'},
                      SymbolCase{"period", 0x2000002E}, SymbolCase{"KP_Decimal", '.'},
                      SymbolCase{"slash", 0x2000002F}, SymbolCase{"KP_Divide", '/'},
                      SymbolCase{"Shift_R", Qt::Key_Shift}, SymbolCase{"Control_L", Qt::Key_Control},
                      SymbolCase{"ISO_Level3_Shift", Qt::Key_Alt}, SymbolCase{"Alt_L", Qt::Key_Alt},
                      SymbolCase{"Super_L", Qt::Key_Meta}, SymbolCase{"Caps_Lock", Qt::Key_CapsLock},
                      SymbolCase{"ISO_Left_Tab", Qt::Key_Tab}, SymbolCase{"Print", Qt::Key_Print},
                      SymbolCase{"F1", Qt::Key_F1}, SymbolCase{"F9", Qt::Key_F9}, SymbolCase{"F12", Qt::Key_F12},
                      SymbolCase{"F35", Qt::Key_F35}, SymbolCase{"XF86AudioPlay", Qt::Key_MediaPlay},
                      SymbolCase{"XF86AudioRaiseVolume", Qt::Key_VolumeUp}, SymbolCase{"Num_Lock", Qt::Key_NumLock},
                      SymbolCase{"Menu", Qt::Key_Menu}, SymbolCase{"dead_circumflex", Qt::Key_Dead_Circumflex},
                      SymbolCase{"dead_horn", Qt::Key_Dead_Horn}, SymbolCase{"XF86Launch5", Qt::Key_unknown}));

TEST(KeySymbolCodes, NoSymbolHasNoCode) { EXPECT_EQ(keyCodeOfSymbol(XKB_KEY_NoSymbol), Qt::Key_unknown); }

}  // namespace
}  // namespace kestrane
