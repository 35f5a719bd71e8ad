# Helpers shared by every extension module of the package.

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
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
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
