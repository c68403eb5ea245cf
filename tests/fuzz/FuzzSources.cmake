# The fuzz targets' sources and the tools they use, shared by the corpus replay in the test build
# and the libFuzzer build.
file(GLOB VELMO_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/Fuzz*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
set(VELMO_FUZZ_DEFINITIONS
    VELMO_MAKE_TEST_LIBRARY="$<TARGET_FILE:make-test-library>"
    VELMO_MTS_STANDIN="$<TARGET_FILE:mts-standin>")
