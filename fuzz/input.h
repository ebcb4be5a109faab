#pragma once
// Reads a libFuzzer input as a few small choices followed by the bytes that are left.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zora::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    // One byte, 0 when the input is used up.
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0u; }
    // A number below n (n > 0) from up to two bytes.
    unsigned below(unsigned n) { return ((byte() << 8) | byte()) % n; }
    QByteArray take(std::size_t n) {
        const std::size_t k = n < size_ - at_ ? n : size_ - at_;
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(k));
        at_ += k;
        return out;
    }
    QByteArray rest() { return take(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A broken invariant: say which, and abort so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

} // namespace zora::fuzz
