# show386_embed(target files...): a static library holding each file as
#   extern const std::uint8_t embedded_<stem>[]; extern const std::size_t embedded_<stem>_size;
# The conversion runs at build time in CMake script mode, so it needs no
# host tool and works for cross builds too.
function(show386_embed target)
  set(outputs "")
  foreach(file ${ARGN})
    get_filename_component(stem ${file} NAME_WE)
    set(out ${CMAKE_BINARY_DIR}/embedded/${stem}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DNAME=${stem}
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  if(NOT outputs)
    set(out ${CMAKE_BINARY_DIR}/embedded/none.cpp)
    file(WRITE ${out} "// no assets yet\n")
    list(APPEND outputs ${out})
  endif()
  add_library(${target} STATIC ${outputs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()
