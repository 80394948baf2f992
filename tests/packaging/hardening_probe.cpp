// What fortification and stack clash protection act on, for hardening-check
// to find: a formatted write into a buffer of known size, and a stack
// allocation of a size known only at run time.
#include <alloca.h>

#include <cstdio>
#include <cstring>

int main(int argc, char**) {
    char count[16];
    std::snprintf(count, sizeof count, "%d", argc);
    const auto size = static_cast<std::size_t>(argc) * 65536;
    auto* scratch = static_cast<char*>(alloca(size));
    std::memset(scratch, 0, size);
    return scratch[argc] + count[0] == 0;
}
