#include "OfflineRenderer.h"
int main() { return 0; }
