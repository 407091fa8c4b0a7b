# The layers of the program, bottom-up. A layer includes and links only the
# layers below it; the build enforces both: lm_check_layer_links() at
# configure time for the CMake link graph, and the test Layers.IncludeOnlyLower
# (check_layer_includes.cmake) for the #include lines of every source file.
# Layers.NamespaceIsFolder (check_layer_namespaces.cmake) checks that each
# file opens its folder's namespace.
set(LM_LAYERS text table net page checks history alerts ui app)

# Stops with every breach listed, when there are any; `how` is "links" or
# "includes".
function(lm_fail_on_layer_breaches how breaches)
  if(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "A layer ${how} a higher layer (order: ${LM_LAYERS}):\n  ${text}")
  endif()
endfunction()

# The layer a target of the program belongs to: the folder it is defined in,
# or nothing for targets outside the layers (tests, benchmarks, imports).
function(lm_layer_of target out)
  set(${out} "" PARENT_SCOPE)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  cmake_path(RELATIVE_PATH dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE folder)
  if(folder IN_LIST LM_LAYERS)
    set(${out} ${folder} PARENT_SCOPE)
  endif()
endfunction()

# Fails the configuration when a layer's library links a higher layer's.
function(lm_check_layer_links)
  set(failures "")
  foreach(layer IN LISTS LM_LAYERS)
    list(FIND LM_LAYERS ${layer} rank)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${layer} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(linked ${target} LINK_LIBRARIES)
      if(NOT linked)
        continue()
      endif()
      foreach(dependency IN LISTS linked)
        lm_layer_of("${dependency}" dependency_layer)
        if(dependency_layer STREQUAL "")
          continue()
        endif()
        list(FIND LM_LAYERS ${dependency_layer} dependency_rank)
        if(dependency_rank GREATER rank)
          list(APPEND failures "${target} (${layer}/) links ${dependency} (${dependency_layer}/)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  lm_fail_on_layer_breaches("links" "${failures}")
endfunction()
