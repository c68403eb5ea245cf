#include "TestLibraryGenerator.h"
