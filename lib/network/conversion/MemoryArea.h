#pragma once

namespace persistence {

// Writes into a fixed memory area it does not own, never past its end: a
// write larger than what is left writes the prefix that fits and reports
// false.
class MemoryWriter {
public:
    MemoryWriter(unsigned char* area, unsigned long size);

    // True when all n bytes fitted; n = 0 always fits.
    bool write(unsigned char const* data, unsigned long n);

    unsigned long remaining() const { return _remaining; }
    unsigned long written() const { return static_cast<unsigned long>(_position - _start); }

private:
    unsigned char* _start;
    unsigned long _remaining;
    unsigned char* _position;
};

// Reads from a fixed memory area it does not own, never past its end: a read
// of more than is left copies what is left and reports false.
class MemoryReader {
public:
    MemoryReader(unsigned char const* area, unsigned long size);

    // True when n bytes were available.
    bool read(unsigned char* out, unsigned long n);

    unsigned long remaining() const { return _remaining; }
    unsigned long consumed() const { return static_cast<unsigned long>(_position - _start); }

private:
    unsigned char const* _start;
    unsigned long _remaining;
    unsigned char const* _position;
};

}  // namespace persistence
