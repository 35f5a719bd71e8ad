# Locates the HiGHS static library, building it once into the user cache
# (scripts/build-highs.sh) when no prefix is given.
# The release is the one scripts/build-highs.sh names (or the environment's
# HIGHS_VERSION, which the script heeds).
# A prefix given by the user (HIGHS_PREFIX, as a CMake or environment
# variable) is used as it is; otherwise the script is asked on every
# configure (it answers at once once built), so that a build folder follows
# a change of release. Changing the script configures again.
set(HIGHS_PREFIX "" CACHE PATH "HiGHS install prefix (empty: built and cached by scripts/build-highs.sh)")
set(_highs_prefix "${HIGHS_PREFIX}")
if(NOT _highs_prefix AND DEFINED ENV{HIGHS_PREFIX})
  set(_highs_prefix "$ENV{HIGHS_PREFIX}")
endif()
if(NOT _highs_prefix)
  message(STATUS "Preparing HiGHS (cached after the first build)")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/scripts/build-highs.sh")
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/scripts/build-highs.sh"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    OUTPUT_VARIABLE _highs_out
    RESULT_VARIABLE _highs_rc)
  if(NOT _highs_rc EQUAL 0)
    message(FATAL_ERROR "Building HiGHS failed (scripts/build-highs.sh exited ${_highs_rc})")
  endif()
  string(STRIP "${_highs_out}" _highs_out)
  string(REGEX REPLACE ".*\n" "" _highs_prefix "${_highs_out}")
endif()
# find_package keeps the folder it found; another prefix must be searched anew.
if(NOT "${_highs_prefix}" STREQUAL "${_RUZADEZE_HIGHS_FOUND_IN}")
  unset(highs_DIR CACHE)
endif()
set(_RUZADEZE_HIGHS_FOUND_IN "${_highs_prefix}" CACHE INTERNAL "")
find_package(highs CONFIG REQUIRED PATHS "${_highs_prefix}" NO_DEFAULT_PATH)
message(STATUS "HiGHS from ${_highs_prefix}")
# The engine is linked into the solver library and stays private to it: its
# symbols are not exported, so calls inside the engine bind directly rather
# than through the library's symbol table, and another copy of the engine
# loaded in the same process cannot take their place.
set_property(TARGET highs::highs APPEND PROPERTY INTERFACE_LINK_OPTIONS "LINKER:--exclude-libs,libhighs.a")
