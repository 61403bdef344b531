#pragma once

#include <cstdint>
#include <cstring>

// The bounded-output convention of the in-house text functions: the caller
// gives an array and its size in characters, terminator included. What fits
// is written in whole units (a unit is one character, or a group that must
// not be split); from the first unit that does not fit nothing more is
// written, but counting goes on, so the result is the length written when
// everything fitted, else the full length plus one. A null array of size 0
// only measures.
template <typename CharT>
class TZQXBoundedOutput {
public:
    TZQXBoundedOutput(CharT* out, std::uint64_t size) : _out(size == 0 ? nullptr : out), _size(out == nullptr ? 0 : size) {}

    void Put(CharT c) {
        ++_total;
        if (!_stopped && _written + 1 < _size) {
            _out[_written++] = c;
        } else {
            _stopped = true;
        }
    }

    // A group that is written whole or not at all.
    void PutGroup(const CharT* units, std::uint64_t count) {
        if (count == 0) {
            return;
        }
        _total += count;
        if (!_stopped && count < _size - _written) {
            std::memcpy(_out + _written, units, count * sizeof(CharT));
            _written += count;
        } else {
            _stopped = true;
        }
    }

    // count copies of c, each a unit of its own.
    void PutRepeated(CharT c, std::uint64_t count) {
        if (count == 0) {
            return;
        }
        _total += count;
        if (_stopped) {
            return;
        }
        const std::uint64_t room = _size == 0 ? 0 : _size - 1 - _written;
        const std::uint64_t n = count < room ? count : room;
        for (std::uint64_t i = 0; i < n; ++i) {
            _out[_written + i] = c;
        }
        _written += n;
        if (n < count) {
            _stopped = true;
        }
    }

    // Terminates the output and answers by the convention.
    std::uint64_t Finish() {
        if (_size != 0) {
            _out[_written] = CharT(0);
        }
        return Complete() ? _written : _total + 1;
    }

    bool Complete() const { return !_stopped && _size != 0; }
    std::uint64_t Written() const { return _written; }

private:
    CharT* _out;
    std::uint64_t _size;
    std::uint64_t _written = 0;
    std::uint64_t _total = 0;
    bool _stopped = false;
};
