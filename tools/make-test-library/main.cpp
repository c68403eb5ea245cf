#include "TestLibraryGenerator.h"
int main() { return 0; }
