# The layer check on small trees: one clean, and one for each way a file can
# reach past its layer. Every broken tree must stop the check with the file,
# the line and the rule; the clean one must pass.
#   cmake -DSOURCE_DIR=... -DWORK=... -P tests/layers/checkLayersTest.cmake
set(check ${SOURCE_DIR}/cmake/CheckLayers.cmake)

function(make_tree dir)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/machine/vga.h "#pragma once\n#include <cstdint>\n")
  file(WRITE ${dir}/platform/services.h "#pragma once\n#include \"machine/vga.h\"\n")
  file(WRITE ${dir}/show/effect.cpp
       "#include \"platform/services.h\"\n#include \"show/effect.h\"\n// machine() in a comment is fine\n")
  file(WRITE ${dir}/host/main.cpp "#include \"machine/vga.h\"\n#include \"show/effect.h\"\n")
endfunction()

function(expect_check dir want)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${dir} -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(want STREQUAL "pass")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "clean tree ${dir} was refused:\n${err}")
    endif()
  else()
    string(REPLACE "\n" " " flat "${err}")
    string(REGEX REPLACE "  +" " " flat "${flat}")
    if(rc EQUAL 0 OR NOT flat MATCHES "${want}")
      message(FATAL_ERROR "tree ${dir}: wanted a refusal matching '${want}', got rc ${rc}:\n${err}")
    endif()
  endif()
endfunction()

make_tree(${WORK}/clean)
expect_check(${WORK}/clean pass)

make_tree(${WORK}/showIncludesMachine)
file(APPEND ${WORK}/showIncludesMachine/show/effect.cpp "#include \"machine/vga.h\"\n")
expect_check(${WORK}/showIncludesMachine "show/effect.cpp:4: show/ may not include machine/ headers")

make_tree(${WORK}/showCallsMachine)
file(APPEND ${WORK}/showCallsMachine/show/effect.cpp "void f() { platform::current().machine().now(); }\n")
expect_check(${WORK}/showCallsMachine "show/effect.cpp:4: show/ reaches the machine only through")

make_tree(${WORK}/machineIncludesPlatform)
file(APPEND ${WORK}/machineIncludesPlatform/machine/vga.h "#include \"platform/services.h\"\n")
expect_check(${WORK}/machineIncludesPlatform "machine/vga.h:3: machine/ may not include platform/ headers")

make_tree(${WORK}/platformIncludesShow)
file(APPEND ${WORK}/platformIncludesShow/platform/services.h "  #  include \"show/effect.h\"\n")
expect_check(${WORK}/platformIncludesShow "platform/services.h:3: platform/ may not include show/ headers")
