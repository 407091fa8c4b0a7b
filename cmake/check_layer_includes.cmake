# Run by CTest (Layers.IncludeOnlyLower): every source file of a layer
# includes the project's headers of its own layer and the layers below it
# only, and no layer below ui/ includes a Qt header.
#   cmake -DSOURCE_DIR=<project root> -P check_layer_includes.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
list(FIND LM_LAYERS ui ui_rank)

set(failures "")
foreach(layer IN LISTS LM_LAYERS)
  list(FIND LM_LAYERS ${layer} rank)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
        list(FIND LM_LAYERS ${CMAKE_MATCH_1} included_rank)
        if(included_rank GREATER rank)
          list(APPEND failures "${file}: ${line}")
        endif()
      elseif(rank LESS ui_rank AND line MATCHES "#[ \t]*include[ \t]*<Q")
        list(APPEND failures "${file}: ${line} (Qt below ui/)")
      endif()
    endforeach()
  endforeach()
endforeach()

lm_fail_on_layer_breaches("includes" "${failures}")
list(LENGTH LM_LAYERS count)
message(STATUS "Each of the ${count} layers includes only itself and the layers below it.")
