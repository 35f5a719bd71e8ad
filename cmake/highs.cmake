# Locates the HiGHS static library, building it once into the user cache
# (scripts/build-highs.sh) when no prefix is given.
# The release is scripts/build-highs.sh's default unless HIGHS_VERSION is set.
set(HIGHS_VERSION "" CACHE STRING "HiGHS release taken from the highspy source distribution (empty: the build script's)")
if(NOT HIGHS_PREFIX AND DEFINED ENV{HIGHS_PREFIX})
  set(HIGHS_PREFIX "$ENV{HIGHS_PREFIX}")
endif()
if(NOT HIGHS_PREFIX)
  message(STATUS "Preparing HiGHS ${HIGHS_VERSION} (cached after the first build)")
  set(_highs_env)
  if(HIGHS_VERSION)
    set(_highs_env "HIGHS_VERSION=${HIGHS_VERSION}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${_highs_env} bash "${CMAKE_CURRENT_SOURCE_DIR}/scripts/build-highs.sh"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    OUTPUT_VARIABLE _highs_out
    RESULT_VARIABLE _highs_rc)
  if(NOT _highs_rc EQUAL 0)
    message(FATAL_ERROR "Building HiGHS failed (scripts/build-highs.sh exited ${_highs_rc})")
  endif()
  string(STRIP "${_highs_out}" _highs_out)
  string(REGEX REPLACE ".*\n" "" HIGHS_PREFIX "${_highs_out}")
  set(HIGHS_PREFIX "${HIGHS_PREFIX}" CACHE PATH "HiGHS install prefix" FORCE)
endif()
find_package(highs CONFIG REQUIRED PATHS "${HIGHS_PREFIX}" NO_DEFAULT_PATH)
message(STATUS "HiGHS from ${HIGHS_PREFIX}")
# The engine is linked into the solver library and stays private to it: its
# symbols are not exported, so calls inside the engine bind directly rather
# than through the library's symbol table, and another copy of the engine
# loaded in the same process cannot take their place.
set_property(TARGET highs::highs APPEND PROPERTY INTERFACE_LINK_OPTIONS "LINKER:--exclude-libs,libhighs.a")
