#pragma once

#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

namespace common {

namespace detail {
// The boolean reading of a parameter text (see IParams::valueAs).
bool parameterTextAsBool(const std::string& text);
}  // namespace detail

// A source of string parameters: one layer of the process's parameter stack,
// or the stack itself (common::Params). Every component reads its
// configuration through this interface.
class IParams {
public:
    virtual ~IParams();

    // Hold the source across several calls; nothing by default.
    virtual void lock() {}
    virtual void unlock() {}

    virtual bool isReadOnly() const = 0;
    virtual std::string getValue(const std::string& key, const std::string& defaultValue) const = 0;
    // True when the value was stored.
    virtual bool setValue(const std::string& key, const std::string& value) = 0;
    virtual bool hasValue(const std::string& key) const = 0;
    virtual bool removeValue(const std::string& key) = 0;
    // Sorted by byte value.
    virtual std::set<std::string> getKeys() const = 0;
    // One line "key: value\n" per key, in key order. Holds every value in
    // clear: never log it as it is (common::Params::toMaskedString is made for
    // the log).
    virtual std::string toString() const;

    // The value converted by valueAs, or the default when there is no value.
    template <typename T>
    T getValueAs(const std::string& key, const T& defaultValue) const {
        if (!hasValue(key)) {
            return defaultValue;
        }
        return valueAs<T>(getValue(key, std::string()));
    }

    // Reads a T from the text as a standard input stream does in the classic
    // locale: leading white space skipped, reading stops at the first
    // character that cannot continue the value, no value gives 0, a number
    // beyond the type's range gives its largest or smallest value, and an
    // unsigned type takes a leading minus modulo its width ("-1" is the
    // largest value).
    //
    // A bool is read as a signed integer (0 false, any other number true), and
    // the words "true" and "false" in any case are taken at their meaning,
    // since JSON parameter files show their booleans that way; any other word
    // reads as false.
    template <typename T>
    T valueAs(const std::string& text) const {
        if constexpr (std::is_same_v<T, bool>) {
            return detail::parameterTextAsBool(text);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return text;
        } else {
            std::istringstream in(text);
            in.imbue(std::locale::classic());
            T value{};
            in >> value;
            return value;
        }
    }

    // Stores the value as a standard output stream writes it in the classic
    // locale with default flags: booleans as "1" and "0".
    template <typename T>
    bool setValueAs(const std::string& key, const T& value) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << value;
        return setValue(key, out.str());
    }

    // Writes the visible value of each key that has one back through
    // setValue, so that on a stack a value given at start-up (on the command
    // line, say) lands in every writable layer and is still there next time.
    void persistArguments(const std::set<std::string>& keys);

protected:
    IParams() = default;
    IParams(const IParams&) = default;
    IParams& operator=(const IParams&) = default;
};

}  // namespace common
