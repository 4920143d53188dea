// The library's console test program: prints its banner and opens the gateway.
#include <iostream>

#include "IGateway.h"

namespace {

constexpr const char* c_rule = "===============================";

void printLine(const char* text) { std::cout << text << std::endl; }

}  // namespace

int main() {
    printLine(c_rule);
    printLine(" Halvex API Ostra v1.0 test suite ");
    printLine(c_rule);
    qv::getGateway();  // left open: the process ends with it
    printLine(c_rule);
    printLine(" Testing Complete!             ");
    printLine(c_rule);
    return 0;
}
