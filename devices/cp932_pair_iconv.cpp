#include <iconv.h>

#include <array>

#include "devices/cp932_pair.hpp"

namespace orvane {
namespace {

// One converter per thread, opened on first use; glibc's and GNU libiconv's
// CP932 report failures instead of substituting characters.
class Cp932Converter {
public:
    Cp932Converter() : handle_(iconv_open("UTF-32LE", "CP932")) {}
    ~Cp932Converter() {
        if (valid()) iconv_close(handle_);
    }
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<char32_t> decode(unsigned char lead, unsigned char trail) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // no state carried over
        std::array<char, 2> pair{static_cast<char>(lead), static_cast<char>(trail)};
        std::array<unsigned char, 8> buffer{};
        char* in = pair.data();
        std::size_t in_left = pair.size();
        char* put = reinterpret_cast<char*>(buffer.data());
        std::size_t out_left = buffer.size();
        if (iconv(handle_, &in, &in_left, &put, &out_left) == static_cast<std::size_t>(-1) ||
            in_left != 0 || buffer.size() - out_left != 4) {
            return std::nullopt;  // unassigned, or more than one character
        }
        return static_cast<char32_t>(buffer[0] | buffer[1] << 8 | buffer[2] << 16 |
                                     static_cast<char32_t>(buffer[3]) << 24);
    }

private:
    iconv_t handle_;
};

}  // namespace

std::optional<char32_t> decode_cp932_pair(unsigned char lead, unsigned char trail) {
    thread_local Cp932Converter converter;
    if (!converter.valid()) return std::nullopt;
    return converter.decode(lead, trail);
}

}  // namespace orvane
