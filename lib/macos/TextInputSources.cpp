/*
 * Emulates the Mac's keyboard layouts and the translation of key presses into text. A table per
 * layout gives the UTF-16 unit for a key code and modifier state, and UCKeyTranslate combines
 * these units with the dead key that the caller's state carries from one call to the next. The
 * layouts are built once, on first use, and then only read; a mutex guards the list of sources and
 * the selection. Selecting a source also posts a change notification through the application's run
 * loop.
 */
#include "macos/TextInputSources.h"

#include "macos/NotificationCenter.h"
#include "macos/RunLoop.h"
#include "macos/appkit/Application.h"

#include <initializer_list>
#include <map>
#include <mutex>

namespace macos {

namespace {

// Dead keys are written into the tables as these private-use units.
enum : char16_t { kDeadAcute = 0xF101, kDeadGrave, kDeadCircumflex, kDeadDiaeresis, kDeadTilde };

// Relies on the dead units being consecutive; one added after kDeadTilde must move the upper
// bound.
bool isDead(char16_t unit) { return unit >= kDeadAcute && unit <= kDeadTilde; }

// The accent a dead key types alone (before a space or a key it does not
// combine with), and its compositions.
struct DeadKey {
    char16_t accent;
    // The two texts run in parallel: the position of a base here picks its composition in the
    // other, so they need the same length and order.
    const char16_t* bases;
    const char16_t* composed;
};
// The unit must be one that isDead accepts, as the index is not checked. The rows follow the order
// of the enum: kDeadCircumflex is 0xF103, and 0xF103 - 0xF101 = 2 picks the third row, '^'.
const DeadKey& deadKey(char16_t unit) {
    static const DeadKey kDeadKeys[] = {
        {u'\u00B4', u"aeiouAEIOU", u"\u00E1\u00E9\u00ED\u00F3\u00FA\u00C1\u00C9\u00CD\u00D3\u00DA"},
        {u'`', u"aeiouAEIOU", u"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9"},
        {u'^', u"aeiouAEIOU", u"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB"},
        {u'\u00A8', u"aeiouyAEIOU", u"\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF\u00C4\u00CB\u00CF\u00D6\u00DC"},
        {u'~', u"anoANO", u"\u00E3\u00F1\u00F5\u00C3\u00D1\u00D5"},
    };
    return kDeadKeys[unit - kDeadAcute];
}

// In ASCII and Latin-1 the capital lies 0x20 below the small letter: 0xE4 (a with diaeresis) gives
// 0xC4. 0xF7 is the division sign and so left out. Sharp s (0xDF) and y with diaeresis (0xFF) lie
// outside the range and come back unchanged, having no capital in Latin-1.
char16_t upper(char16_t unit) {
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7)) {
        return static_cast<char16_t>(unit - 0x20);
    }
    return unit;
}

}  // namespace

// One layout's table from Mac key codes to units. It is filled while the layout is built and
// shared as const afterwards, so reading it needs no lock.
class KeyboardLayoutData {
public:
    struct Key {
        char16_t normal = 0;
        char16_t shift = 0;
        char16_t option = 0;
        char16_t optionShift = 0;
        // Whether caps lock acts on the key.
        bool letter = false;
    };

    void set(std::uint16_t code, char16_t normal, char16_t shift) {
        // Makes the entry if there is none. An existing one gets new plain and shifted units but
        // keeps its option units, which lets a layout start from the U.S. letters and override
        // some.
        Key& key = _keys[code];
        key.normal = normal;
        key.shift = shift;
        // Only a key whose shifted unit is the capital of its plain one is a letter: 'a' with 'A'
        // is, '1' with '!' is not, nor is the French key with e acute and '2'.
        key.letter = upper(normal) != normal && upper(normal) == shift;
    }
    void setLetter(std::uint16_t code, char16_t letter) { set(code, letter, upper(letter)); }
    void setOption(std::uint16_t code, char16_t option, char16_t optionShift = 0) {
        Key& key = _keys[code];
        key.option = option;
        key.optionShift = optionShift;
    }

    // The unit the key gives with the state (after the shift by 8): 0 none.
    char16_t unit(std::uint16_t code, std::uint32_t state) const {
        const auto found = _keys.find(code);
        if (found == _keys.end()) {
            return 0;
        }
        const Key& key = found->second;
        // Bit 0x01, the command key, is not looked at: the key gives the same with or without it.
        const bool shift = (state & 0x02) != 0;
        const bool capsLock = (state & 0x04) != 0;
        const bool option = (state & 0x08) != 0;
        const bool control = (state & 0x10) != 0;
        if (option) {
            const char16_t unit = shift ? key.optionShift : key.option;
            // A key with no option unit for this state types as if option were not held. One that
            // has it returns here, so caps lock and control do not alter it.
            if (unit != 0) {
                return unit;
            }
        }
        char16_t unit = shift ? key.shift : key.normal;
        if (capsLock && key.letter && !isDead(unit)) {
            unit = upper(unit);
        }
        // Control turns a to z into the codes 1 to 26, whatever shift and caps lock say: 'c' gives
        // 3. The plain unit decides, so the letter is the layout's own and not the U.S. one.
        if (control && key.normal >= u'a' && key.normal <= u'z') {
            return static_cast<char16_t>(key.normal - u'a' + 1);
        }
        return unit;
    }

private:
    std::map<std::uint16_t, Key> _keys;
};

namespace {

// What every layout has: the keys that are not characters of a language.
void addCommonKeys(KeyboardLayoutData& layout) {
    // Both columns are filled with the same unit, since a shifted unit of 0 would make the key
    // type nothing while shift is held.
    layout.set(36, u'\r', u'\r');
    layout.set(48, u'\t', u'\t');
    layout.set(49, u' ', u' ');
    layout.set(51, 0x08, 0x08);
    layout.set(53, 0x1B, 0x1B);
    layout.set(117, 0x7F, 0x7F);
    layout.set(76, 0x03, 0x03);
    layout.set(123, 0x1C, 0x1C);
    layout.set(124, 0x1D, 0x1D);
    layout.set(125, 0x1F, 0x1F);
    layout.set(126, 0x1E, 0x1E);
    // The keypad.
    const std::uint16_t digits[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    // The index is the digit. The codes skip 90, so they are listed and not computed: '7' is 89,
    // '8' is 91.
    for (int i = 0; i < 10; ++i) {
        layout.set(digits[i], static_cast<char16_t>(u'0' + i), static_cast<char16_t>(u'0' + i));
    }
    layout.set(65, u'.', u'.');
    layout.set(67, u'*', u'*');
    layout.set(69, u'+', u'+');
    layout.set(75, u'/', u'/');
    layout.set(78, u'-', u'-');
    layout.set(81, u'=', u'=');
    layout.set(71, 0x1B, 0x1B);
}

struct KeyChars {
    std::uint16_t code;
    char16_t normal;
    char16_t shift;
};

void setKeys(KeyboardLayoutData& layout, std::initializer_list<KeyChars> keys) {
    for (const auto& key : keys) {
        layout.set(key.code, key.normal, key.shift);
    }
}

// The letters by Mac key code on a U.S. keyboard.
const std::pair<std::uint16_t, char16_t> kUSLetters[] = {
    {0, u'a'},  {1, u's'},  {2, u'd'},  {3, u'f'},  {4, u'h'},  {5, u'g'},  {6, u'z'},  {7, u'x'},  {8, u'c'},
    {9, u'v'},  {11, u'b'}, {12, u'q'}, {13, u'w'}, {14, u'e'}, {15, u'r'}, {16, u'y'}, {17, u't'}, {31, u'o'},
    {32, u'u'}, {34, u'i'}, {35, u'p'}, {37, u'l'}, {38, u'j'}, {40, u'k'}, {45, u'n'}, {46, u'm'},
};
// The number row's keys from 1 to 0.
const std::uint16_t kDigitKeys[] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};

std::shared_ptr<const KeyboardLayoutData> usLayout() {
    auto layout = std::make_shared<KeyboardLayoutData>();
    addCommonKeys(*layout);
    for (const auto& [code, letter] : kUSLetters) {
        layout->setLetter(code, letter);
    }
    const char16_t* shifted = u"!@#$%^&*()";
    for (int i = 0; i < 10; ++i) {
        // The row ends with the key for 0, so index 9 is the exception: it pairs '0' with ')',
        // while index 0 pairs '1' with '!'.
        layout->set(kDigitKeys[i], static_cast<char16_t>(i == 9 ? u'0' : u'1' + i), shifted[i]);
    }
    setKeys(*layout, {{27, u'-', u'_'}, {24, u'=', u'+'}, {33, u'[', u'{'}, {30, u']', u'}'}, {41, u';', u':'},
                      {39, u'\'', u'"'}, {42, u'\\', u'|'}, {43, u',', u'<'}, {47, u'.', u'>'}, {44, u'/', u'?'},
                      {50, u'`', u'~'}, {10, u'\u00A7', u'\u00B1'}});
    // On these five keys option alone starts an accent that waits for the next key, and option
    // with shift types a mark at once.
    layout->setOption(14, kDeadAcute, u'\u00B4');
    layout->setOption(50, kDeadGrave, u'`');
    layout->setOption(34, kDeadCircumflex, u'\u02C6');
    layout->setOption(32, kDeadDiaeresis, u'\u00A8');
    layout->setOption(45, kDeadTilde, u'\u02DC');
    layout->setOption(0, u'\u00E5', u'\u00C5');
    layout->setOption(1, u'\u00DF', u'\u00CD');
    layout->setOption(8, u'\u00E7', u'\u00C7');
    return layout;
}

std::shared_ptr<const KeyboardLayoutData> germanLayout() {
    auto layout = std::make_shared<KeyboardLayoutData>();
    addCommonKeys(*layout);
    for (const auto& [code, letter] : kUSLetters) {
        layout->setLetter(code, letter);
    }
    // Y and z change places against the U.S. letters. This must come after the loop, which would
    // otherwise put the U.S. ones back.
    layout->setLetter(6, u'y');
    layout->setLetter(16, u'z');
    const char16_t* shifted = u"!\"\u00A7$%&/()=";
    for (int i = 0; i < 10; ++i) {
        layout->set(kDigitKeys[i], static_cast<char16_t>(i == 9 ? u'0' : u'1' + i), shifted[i]);
    }
    // Dead units may stand in the plain and shifted columns too: key 24 starts an acute, and a
    // grave with shift.
    setKeys(*layout, {{27, u'\u00DF', u'?'}, {24, kDeadAcute, kDeadGrave}, {33, u'\u00FC', u'\u00DC'},
                      {30, u'+', u'*'}, {41, u'\u00F6', u'\u00D6'}, {39, u'\u00E4', u'\u00C4'},
                      {42, u'#', u'\''}, {43, u',', u';'}, {47, u'.', u':'},
                      {44, u'-', u'_'}, {10, kDeadCircumflex, u'\u00B0'}, {50, u'<', u'>'}});
    // Where no unit is given for option with shift, it stays 0 and the shifted unit is used: key
    // 37 gives '@' with option, but 'L' with option and shift.
    layout->setOption(37, u'@');
    layout->setOption(23, u'[');
    layout->setOption(22, u']');
    layout->setOption(26, u'|', u'\\');
    layout->setOption(28, u'{');
    layout->setOption(25, u'}');
    return layout;
}

std::shared_ptr<const KeyboardLayoutData> frenchLayout() {
    auto layout = std::make_shared<KeyboardLayoutData>();
    addCommonKeys(*layout);
    for (const auto& [code, letter] : kUSLetters) {
        layout->setLetter(code, letter);
    }
    // These replace U.S. letters set by the loop. M moves to key 41; its old key, 46, still types
    // m until setKeys below gives it the comma.
    layout->setLetter(0, u'q');
    layout->setLetter(12, u'a');
    layout->setLetter(6, u'w');
    layout->setLetter(13, u'z');
    layout->setLetter(41, u'm');
    const char16_t* unshifted = u"&\u00E9\"'(\u00A7\u00E8!\u00E7\u00E0";
    for (int i = 0; i < 10; ++i) {
        // The digits need shift here: key 18 gives '&' plain and '1' with shift. Caps lock does
        // not reach them, as none of these pairs counts as a letter.
        layout->set(kDigitKeys[i], unshifted[i], static_cast<char16_t>(i == 9 ? u'0' : u'1' + i));
    }
    setKeys(*layout, {{46, u',', u'?'}, {43, u';', u'.'}, {47, u':', u'/'}, {44, u'=', u'+'},
                      {27, u')', u'\u00B0'}, {24, u'-', u'_'}, {33, kDeadCircumflex, kDeadDiaeresis},
                      {30, u'$', u'*'}, {39, u'\u00F9', u'%'}, {42, u'`', u'\u00A3'},
                      {10, u'@', u'#'}, {50, u'<', u'>'}});
    return layout;
}

constexpr std::uint8_t kANSIKeyboard = 40;
constexpr std::uint8_t kISOKeyboard = 41;
constexpr std::uint8_t kJISKeyboard = 42;

// The mutex guards both other fields. The selection is a valid index throughout: it starts at 0 in
// a list of three, and only an index that was found is stored later.
struct Sources {
    std::mutex mutex;
    std::vector<InputSource> all;
    std::size_t selected = 0;
};

Sources& sources() {
    // Made once, on first use, and never deleted, so it can still be used while other statics are
    // being destroyed at exit.
    static Sources* instance = [] {
        auto* made = new Sources;
        made->all = {
            {kUSInputSource, "U.S.", kANSIKeyboard, usLayout()},
            {kGermanInputSource, "German", kISOKeyboard, germanLayout()},
            {kFrenchInputSource, "French", kISOKeyboard, frenchLayout()},
        };
        return made;
    }();
    return *instance;
}

}  // namespace

std::optional<InputSource> currentKeyboardLayoutInputSource() {
    Sources& all = sources();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Copied while the lock is held, so a later selection does not change what the caller got.
    return all.all[all.selected];
}

bool selectInputSource(const std::string& id) {
    Sources& all = sources();
    {
        // The block releases the mutex before anything is posted: a listener that asks for the
        // current source locks it again, and std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(all.mutex);
        std::size_t index = 0;
        while (index < all.all.size() && all.all[index].id != id) {
            ++index;
        }
        if (index == all.all.size()) {
            // An unknown id keeps the selection and posts nothing. Selecting the source that is
            // already selected does post.
            return false;
        }
        all.selected = index;
    }
    // The application run loop: the main queue, or the one a test put in place.
    Application::shared().runLoop().post([] {
        Notification changed;
        changed.name = kTISNotifySelectedKeyboardInputSourceChanged;
        distributedNotificationCenter().post(changed);
    });
    return true;
}

std::uint8_t LMGetKbdType() {
    Sources& all = sources();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.all[all.selected].keyboardType;
}

// Any type other than ISO and JIS, unknown ones included, counts as ANSI.
KeyboardLayoutType KBGetLayoutType(std::uint8_t keyboardType) {
    switch (keyboardType) {
    case kISOKeyboard:
        return KeyboardLayoutType::ISO;
    case kJISKeyboard:
        return KeyboardLayoutType::JIS;
    default:
        return KeyboardLayoutType::ANSI;
    }
}

// Translates one key event. A dead key types nothing at first and is kept in deadKeyState; the
// next press that types something resolves it. The caller passes the same state to each call,
// starting with 0.
std::int32_t UCKeyTranslate(const KeyboardLayoutData& layout, std::uint16_t keyCode, std::uint16_t action,
                            std::uint32_t modifierKeyState, std::uint32_t /*keyboardType*/,
                            std::uint32_t /*options*/, std::uint32_t* deadKeyState, std::size_t maxLength,
                            std::size_t* actualLength, char16_t* unicodeString) {
    // Checked before anything is written, so a refused call leaves the state and the outputs
    // alone.
    if (deadKeyState == nullptr || actualLength == nullptr || unicodeString == nullptr) {
        return -50;
    }
    std::u16string typed;
    const char16_t unit = layout.unit(keyCode, modifierKeyState);
    // The state stays as it is too, so letting go of the dead key does not lose its accent.
    if (action == kUCKeyActionUp) {
        // A release types nothing.
    } else if (action == kUCKeyActionDisplay) {
        // This action ignores an accent that is already waiting: an ordinary unit comes out alone
        // and leaves the state, while a dead key replaces it.
        if (isDead(unit)) {
            *deadKeyState = unit;
        } else if (unit != 0) {
            typed.push_back(unit);
        }
    } else if (*deadKeyState != 0) {
        // The state must be one stored by an earlier call, since deadKey does not check its index.
        const DeadKey& pending = deadKey(static_cast<char16_t>(*deadKeyState));
        if (unit == 0) {
            // A key that types nothing keeps the accent waiting.
        } else if (isDead(unit)) {
            // Of two dead keys in a row the first gives its accent alone and the second waits:
            // acute, then grave, types the acute and keeps the grave.
            typed.push_back(pending.accent);
            *deadKeyState = unit;
        } else {
            *deadKeyState = 0;
            const std::u16string bases(pending.bases);
            // With a circumflex waiting, 'o' is found at 3 and gives 0xF4, the composed letter.
            // 'x' is not found, so '^' and 'x' are typed one after the other.
            const auto at = bases.find(unit);
            if (at != std::u16string::npos) {
                typed.push_back(pending.composed[at]);
            } else if (unit == u' ') {
                // The space is used up: only the accent appears.
                typed.push_back(pending.accent);
            } else {
                typed.push_back(pending.accent);
                typed.push_back(unit);
            }
        }
    } else if (isDead(unit)) {
        *deadKeyState = unit;
    } else if (unit != 0) {
        typed.push_back(unit);
    }
    // No call types more than two units, an accent and the key's own, so a maxLength of 2 always
    // holds the result; a smaller one gets its beginning. No terminating zero is written, so the
    // caller must go by actualLength.
    const std::size_t length = typed.size() < maxLength ? typed.size() : maxLength;
    typed.copy(unicodeString, length);
    *actualLength = length;
    return 0;
}

}  // namespace macos
