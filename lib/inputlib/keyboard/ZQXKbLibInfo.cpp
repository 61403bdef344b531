/*
 * Returns the library's identity by reference to a function-local static.
 */
#include "inputlib/keyboard/ZQXKbLibInfo.h"

ZQXKbAppData const& KBDLibInfo::GetAppData() {
    static const ZQXKbAppData data{L"ZQXKeyboardLib", L"ZQXKBDLib", 2, 2, 0, 447};
    return data;
}
