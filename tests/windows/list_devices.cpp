// Prints the name of every input device of the catalogue before
// de-duplication, one a line: what the list is made from.
#include <exception>
#include <iostream>

#include "devices/catalogue.hpp"

int main() {
    try {
        for (const auto& [index, entry] : orvane::list_input_devices()) {
            std::cout << entry.name << '\n';
        }
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << std::endl;
        return 1;
    }
    return 0;
}
