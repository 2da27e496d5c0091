# Layers of the library. Each layer is one static library named vorn_<layer> built from the
# folder of the same name. It links only the layers given as BELOW, and its sources see the
# headers of only its own folder and the folders of the layers beneath it: the include path of a
# layer is a folder of links to those folders (build/layers/<layer>/), so an include of a higher
# layer fails to build.

# vorn_layer(<layer> SOURCES <file>... [BELOW <layer>...] [LIBRARIES <library>...])
function(vorn_layer layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;BELOW;LIBRARIES" ${ARGN})
  set(visible ${layer})
  set(below_targets)
  foreach(lower IN LISTS ARG_BELOW)
    get_property(lower_visible GLOBAL PROPERTY VORN_LAYER_VISIBLE_${lower})
    if(NOT lower_visible)
      message(FATAL_ERROR "layer ${layer}: layer ${lower} must be defined before it")
    endif()
    list(APPEND visible ${lower_visible})
    list(APPEND below_targets vorn_${lower})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY VORN_LAYER_VISIBLE_${layer} ${visible})

  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  set(include_dir ${view})
  foreach(folder IN LISTS visible)
    if(NOT IS_SYMLINK ${view}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} RESULT link_result SYMBOLIC)
      if(NOT link_result EQUAL 0)
        # No symbolic links on this file system: build without the include check.
        message(WARNING "layer ${layer}: cannot link ${folder} (${link_result}); upward includes are not checked")
        set(include_dir ${CMAKE_SOURCE_DIR})
      endif()
    endif()
  endforeach()

  add_library(vorn_${layer} STATIC ${ARG_SOURCES})
  target_include_directories(vorn_${layer} PUBLIC ${include_dir})
  target_link_libraries(vorn_${layer} PUBLIC ${below_targets} ${ARG_LIBRARIES})
endfunction()

# vorn_vector_source(<source> <SSE2|AVX2>)
# Compiles one source file of the current folder's layer for an instruction set. Such a file
# holds only vector variants that the run-time dispatch (base/cpu.h) chooses when the processor
# has the instruction set; elsewhere it compiles to nothing useful but still builds.
function(vorn_vector_source source isa)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86|X86|amd64|AMD64|i.86")
    return()
  endif()
  if(isa STREQUAL "SSE2")
    set(flag -msse2)
  elseif(isa STREQUAL "AVX2")
    set(flag -mavx2)
  else()
    message(FATAL_ERROR "vorn_vector_source: unknown instruction set ${isa}")
  endif()
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${flag} ${VORN_VECTOR_OPTIONS})
endfunction()
