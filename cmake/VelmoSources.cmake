# The system's sources: every .cpp under the subsystem folders.
set(VELMO_SOURCE_DIRS core sampler render download ui/foundation ui/editor ui/windows resources)
set(VELMO_CORE_SOURCES)
foreach(dir IN LISTS VELMO_SOURCE_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND VELMO_CORE_SOURCES ${dir_sources})
endforeach()
