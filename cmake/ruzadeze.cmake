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

# ruzadeze_add_interop(): the shared interop layer, built once as a static
# library with the flags of the modules it is linked into (nanobind's domain,
# visibility, size optimisation), and the nanobind library every module uses.
function(ruzadeze_add_interop)
  nanobind_build_library(nanobind-static)
  add_library(interop STATIC
    "${PROJECT_SOURCE_DIR}/interop/interop.cpp"
    "${PROJECT_SOURCE_DIR}/interop/capi.cpp"
    "${PROJECT_SOURCE_DIR}/interop/errors.cpp"
    "${PROJECT_SOURCE_DIR}/interop/docs.cpp"
    "${PROJECT_SOURCE_DIR}/interop/pyref.cpp")
  target_include_directories(interop PUBLIC
    "${PROJECT_SOURCE_DIR}/interop" "${PROJECT_SOURCE_DIR}/platform")
  target_compile_definitions(interop PUBLIC NB_DOMAIN=ruzadeze)
  target_link_libraries(interop PUBLIC nanobind-static)
  nanobind_compile_options(interop)
  nanobind_opt_size(interop)
  nanobind_disable_stack_protector(interop)
  nanobind_set_visibility(interop)
  ruzadeze_warnings(interop -Wno-missing-field-initializers)
endfunction()

# ruzadeze_add_module(<name> <sources>...): one extension module of the
# package, linked to the interop layer and to the solver library in .libs
# beside it.
function(ruzadeze_add_module name)
  nanobind_add_module(${name} NB_STATIC NB_DOMAIN ruzadeze NOSTRIP ${ARGN})
  target_link_libraries(${name} PRIVATE interop vazerevar140)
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
