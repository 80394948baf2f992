// Prints the output code page of the console it runs in, for the console
// test: cmd's chcp under Wine shows another.
#include <windows.h>

#include <cstdio>

int main() {
    std::printf("output code page %u\n", GetConsoleOutputCP());
    return 0;
}
