// The unit that builds the tests' precompiled header (see tests/CMakeLists.txt).
