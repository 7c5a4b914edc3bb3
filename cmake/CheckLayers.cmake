# The layers of src/ and what each may include, checked when the build is
# configured: a file that reaches past its layer stops the configure with
# the file, the line and the rule it breaks.
#
#   machine/   machine/ only: the hardware knows nothing above it
#   platform/  machine/, platform/, assets/
#   show/      platform/, show/, assets/: the machine only through the
#              platform's services, so no machine header and no call to
#              machine() or use of machine:: either
#   assets/    assets/
#   host/      anything
#
# Also runs as a script, on any tree laid out like src/:
#   cmake -DROOT=path/to/src -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.20)

function(show386_layer_violations root out)
  get_filename_component(root ${root} ABSOLUTE)
  set(allowed_machine machine)
  set(allowed_platform machine platform assets)
  set(allowed_show platform show assets)
  set(allowed_assets assets)
  set(found "")
  foreach(layer machine platform show assets)
    file(GLOB_RECURSE files ${root}/${layer}/*.h ${root}/${layer}/*.cpp)
    foreach(f ${files})
      file(RELATIVE_PATH rel ${root} ${f})
      file(STRINGS ${f} lines)
      set(n 0)
      foreach(line IN LISTS lines)
        math(EXPR n "${n} + 1")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/")
          set(target ${CMAKE_MATCH_1})
          if(NOT target IN_LIST allowed_${layer})
            list(APPEND found "${rel}:${n}: ${layer}/ may not include ${target}/ headers")
          endif()
        elseif(layer STREQUAL "show" AND line MATCHES "(machine\\(\\)|machine::)")
          string(STRIP "${line}" code)
          if(NOT code MATCHES "^//")
            list(APPEND found "${rel}:${n}: show/ reaches the machine only through platform/services.h")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(show386_check_layers root)
  show386_layer_violations(${root} found)
  if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Layer rules broken (see cmake/CheckLayers.cmake):\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT ROOT)
    message(FATAL_ERROR "usage: cmake -DROOT=path/to/src -P cmake/CheckLayers.cmake")
  endif()
  show386_check_layers(${ROOT})
endif()
