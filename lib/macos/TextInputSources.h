#pragma once

// The Carbon text-input services the keyboard library needs: the keyboard
// input sources (each with its identifier, localised name, keyboard type and
// layout), the selected one and its change notification, and UCKeyTranslate
// over a layout's tables. Three layouts stand in for the Mac's: U.S. (ANSI),
// German (ISO, with ^ and the acute and grave accents as dead keys) and
// French (AZERTY, ISO).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace macos {

// A layout's key tables (the Unicode key layout data); read only.
class KeyboardLayoutData;

enum class KeyboardLayoutType { ANSI, ISO, JIS };

struct InputSource {
    std::string id;
    std::string localizedName;
    // LMGetKbdType's value for the keyboard the source goes with.
    std::uint8_t keyboardType = 0;
    std::shared_ptr<const KeyboardLayoutData> layoutData;
};

inline constexpr const char* kUSInputSource = "com.apple.keylayout.US";
inline constexpr const char* kGermanInputSource = "com.apple.keylayout.German";
inline constexpr const char* kFrenchInputSource = "com.apple.keylayout.French";

// Posted on the distributed notification centre, from the main run loop,
// after the selection changed.
inline constexpr const char* kTISNotifySelectedKeyboardInputSourceChanged =
    "com.apple.Carbon.TISNotifySelectedKeyboardInputSourceChanged";

// TISCopyCurrentKeyboardLayoutInputSource: the selected source (U.S. at
// first).
std::optional<InputSource> currentKeyboardLayoutInputSource();
// TISSelectInputSource: false for an unknown identifier. The change is
// announced on the main run loop.
bool selectInputSource(const std::string& id);

// LMGetKbdType and KBGetLayoutType.
std::uint8_t LMGetKbdType();
KeyboardLayoutType KBGetLayoutType(std::uint8_t keyboardType);

// UCKeyTranslate's actions.
enum : std::uint16_t { kUCKeyActionDown = 0, kUCKeyActionUp = 1, kUCKeyActionAutoKey = 2, kUCKeyActionDisplay = 3 };

// UCKeyTranslate: the UTF-16 units the key types with the modifier state
// (Carbon modifier bits shifted right by 8), continuing the dead-key state.
// A dead key's press sets the state and types nothing; the next key types
// the composed character, or the accent and its own character; the display
// action of a dead key leaves the state set and types nothing. Returns 0
// (noErr); -50 (paramErr) for a null output.
std::int32_t UCKeyTranslate(const KeyboardLayoutData& layout, std::uint16_t keyCode, std::uint16_t action,
                            std::uint32_t modifierKeyState, std::uint32_t keyboardType, std::uint32_t options,
                            std::uint32_t* deadKeyState, std::size_t maxLength, std::size_t* actualLength,
                            char16_t* unicodeString);

}  // namespace macos
