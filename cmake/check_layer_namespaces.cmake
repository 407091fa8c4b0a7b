# Run by CTest (Layers.NamespaceIsFolder): every source file of a layer opens
# the namespace of its folder only: `lm::net` or `lm::net::detail` in net/,
# never `lm::checks`, a bare `lm` or a nested `checks`. Namespaces inside it
# (`detail`, `col`, an unnamed one) are free as long as they are not named
# after a layer. Tests and benchmarks keep their own namespaces.
#   cmake -DSOURCE_DIR=<project root> -P check_layer_namespaces.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

set(failures "")
foreach(layer IN LISTS LM_LAYERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} openings
      REGEX "^[ \t]*(inline[ \t]+)?namespace[ \t]+[A-Za-z_][A-Za-z0-9_:]*[ \t]*({|$)")
    foreach(line IN LISTS openings)
      string(REGEX REPLACE "^[ \t]*(inline[ \t]+)?namespace[ \t]+([A-Za-z0-9_:]+).*" "\\2" name "${line}")
      string(REPLACE "::" ";" parts "${name}")
      list(GET parts 0 first)
      if(first STREQUAL "lm")
        list(LENGTH parts count)
        set(second "")
        if(count GREATER 1)
          list(GET parts 1 second)
        endif()
        if(NOT second STREQUAL layer)
          list(APPEND failures "${file}: namespace ${name} (expected lm::${layer})")
        endif()
        continue()
      endif()
      list(FIND LM_LAYERS "${first}" named_layer)
      if(named_layer GREATER -1)
        list(APPEND failures "${file}: namespace ${name} (a layer's name inside lm::${layer})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "A file opens a namespace other than its folder's:\n  ${text}")
endif()
list(LENGTH LM_LAYERS count)
message(STATUS "Each file of the ${count} layers opens the namespace of its folder.")
