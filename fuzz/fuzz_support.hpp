// What every fuzz target shares: a failed check stops the run where libFuzzer sees it, and
// the input's bytes are read as little-endian numbers, with zeros past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_support {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint64_t take(std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i, ++at_) {
            const std::uint64_t byte = at_ < size_ ? data_[at_] : 0;
            value |= byte << (8 * i);
        }
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace fuzz_support
