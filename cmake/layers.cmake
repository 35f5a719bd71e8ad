# ruzadeze_layered_library(<target> LAYERS <file> [EXCLUDE <sources>...]
#                          [LINK <libraries>...] [SETUP <function>])
# A shared library built of layers: the folders beside the calling
# CMakeLists.txt that <file> lists one a line, from the bottom up (text
# after a folder's name and '#' comments are the layer check's). A folder
# may be a room of another, named by its path (engines/highs): its sources
# are its own, not the outer folder's, which holds only the files beside
# its rooms. Each folder's sources (*.cpp but the EXCLUDE ones) form an
# object library <target>_<folder> ('/' in a room's path made '_'); each
# folder but the last is linked with the folders before it alone into a
# shared object <target>_upto_<folder> (built, never installed) with
# undefined symbols an error, so that a folder that calls, or takes the
# address of, a function only a folder after it defines fails the build.
# <target> itself is linked of all of them. LINK names the libraries every
# layer may use; SETUP names a function called with each target made
# (compile options, include folders).
function(ruzadeze_layered_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYERS;SETUP" "EXCLUDE;LINK")
  set(here "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${here}/${arg_LAYERS}")
  file(STRINGS "${here}/${arg_LAYERS}" lines REGEX "^[A-Za-z_]")
  set(layers "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[A-Za-z_0-9/]+" layer "${line}")
    string(REGEX REPLACE "/+$" "" layer "${layer}")
    list(APPEND layers "${layer}")
  endforeach()
  list(TRANSFORM arg_EXCLUDE PREPEND "${here}/")
  list(LENGTH layers count)
  set(objects "")
  set(made "")
  set(k 0)
  foreach(layer IN LISTS layers)
    math(EXPR k "${k} + 1")
    string(REPLACE "/" "_" name "${layer}")
    file(GLOB sources CONFIGURE_DEPENDS "${here}/${layer}/*.cpp")
    if(arg_EXCLUDE)
      list(REMOVE_ITEM sources ${arg_EXCLUDE})
    endif()
    if(NOT sources)
      message(FATAL_ERROR "${arg_LAYERS} lists ${layer}/, which has no sources")
    endif()
    add_library(${target}_${name} OBJECT ${sources})
    target_link_libraries(${target}_${name} PRIVATE ${arg_LINK})
    list(APPEND objects $<TARGET_OBJECTS:${target}_${name}>)
    list(APPEND made ${target}_${name})
    if(k LESS count)
      add_library(${target}_upto_${name} SHARED ${objects})
      target_link_libraries(${target}_upto_${name} PRIVATE ${arg_LINK})
      target_link_options(${target}_upto_${name} PRIVATE "LINKER:--no-undefined")
      list(APPEND made ${target}_upto_${name})
    endif()
  endforeach()
  add_library(${target} SHARED ${objects})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  list(APPEND made ${target})
  if(arg_SETUP)
    foreach(t IN LISTS made)
      cmake_language(CALL ${arg_SETUP} ${t})
    endforeach()
  endif()
endfunction()
