// varnel: writes an AVR assembler include file of decibel lookup tables.
#include "driver.hpp"

#include <cstdio>

int main(int argc, char** argv) { return varnel::run_varnel(argc, argv, stdout); }
