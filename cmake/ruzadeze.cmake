# Helpers shared by every extension module of the package.

# Compiler warnings of the package's own code: the solver library, the
# extension modules and the interop layer (HiGHS and nanobind's own sources
# are built by targets of their own and keep their flags). RUZADEZE_WERROR
# makes every warning an error; it is on by default where the CI
# environment variable is set.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" MATCHES "^(0|false|FALSE|no|NO)$")
  set(_ruzadeze_werror_default ON)
else()
  set(_ruzadeze_werror_default OFF)
endif()
option(RUZADEZE_WERROR "Treat compiler warnings in the package's own code as errors" ${_ruzadeze_werror_default})

# ruzadeze_warnings(<target> [<extra options>...]): the warning flags of
# our own code on one target.
function(ruzadeze_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${ARGN})
  if(RUZADEZE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

set(RUZADEZE_INTEROP_SOURCES
  "${PROJECT_SOURCE_DIR}/interop/interop.cpp"
  "${PROJECT_SOURCE_DIR}/interop/errors.cpp")

# ruzadeze_add_module(<name> <sources>...): one extension module of the
# package, linked to the solver library in .libs beside it.
function(ruzadeze_add_module name)
  nanobind_add_module(${name} NB_STATIC NB_DOMAIN ruzadeze NOSTRIP ${ARGN} ${RUZADEZE_INTEROP_SOURCES})
  target_include_directories(${name} PRIVATE
    "${PROJECT_SOURCE_DIR}/interop" "${PROJECT_SOURCE_DIR}/platform")
  target_link_libraries(${name} PRIVATE vazerevar140)
  ruzadeze_warnings(${name} -Wno-missing-field-initializers)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${RUZADEZE_STAGE}"
    BUILD_RPATH "$ORIGIN/.libs"
    INSTALL_RPATH "$ORIGIN/.libs"
    BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${name} LIBRARY DESTINATION ruzadeze)
endfunction()

# Links the package's Python files, type stubs and typing marker into the
# staging tree.
function(ruzadeze_stage_python_files)
  file(GLOB _py CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/ruzadeze/*.py" "${PROJECT_SOURCE_DIR}/ruzadeze/*.pyi"
    "${PROJECT_SOURCE_DIR}/ruzadeze/py.typed")
  file(MAKE_DIRECTORY "${RUZADEZE_STAGE}")
  foreach(f ${_py})
    get_filename_component(n "${f}" NAME)
    file(CREATE_LINK "${f}" "${RUZADEZE_STAGE}/${n}" SYMBOLIC)
  endforeach()
endfunction()
