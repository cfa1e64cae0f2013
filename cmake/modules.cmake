# Rules every library of src/ is built by, kept apart so that the table of
# cases in tests/layers builds a small tree by them too.

# A dropped Result (shared/result.h) is an error in every build, not only in
# CI's: a meant drop is written (void).
add_compile_options(-Werror=unused-result)

# The window's link guard, on both systems: every object of the window's
# library and of its interface library may call only what those two and the
# window's part of the platform define, and of the outside libraries (the C and
# C++ runtimes, the toolkit) only the calls window_calls.cmake lists. A call to a
# service, to the rest of the platform or to the system itself, however it is
# declared, fails the build.
#   qro_window_link_check(<window> INTERFACE <library> … PLATFORM <library> …)
function(qro_window_link_check window)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "INTERFACE;PLATFORM")
  set(checked ${window} ${arg_INTERFACE})
  set(reached ${arg_PLATFORM})
  list(TRANSFORM checked REPLACE "(.+)" "$<TARGET_FILE:\\1>")
  list(TRANSFORM reached REPLACE "(.+)" "$<TARGET_FILE:\\1>")
  string(JOIN "|" checked ${checked})
  string(JOIN "|" reached ${reached})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${window}_link_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DCHECKED=${checked} -DREACHED=${reached} -DOUT=${stamp}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/window_calls.cmake
    DEPENDS ${window} ${arg_INTERFACE} ${arg_PLATFORM} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/window_calls.cmake
    COMMENT "Looking at what ${window} calls"
    VERBATIM)
  add_custom_target(${window}_link_check ALL DEPENDS ${stamp})
endfunction()

# Every .cpp file of the libraries that build in batches (UNITY_BUILD) once more,
# each alone and for its syntax only: a file that uses what an earlier file of
# its batch included builds in its batch but no more alone (QRO_ALONE_CHECK; CI
# builds its Windows tree without batches instead, which costs less).
#   qro_alone_check(<target> …)    the target qro_alone_check builds them all
function(qro_alone_check)
  set(checks "")
  foreach(library IN LISTS ARGN)
    get_target_property(type ${library} TYPE)
    get_target_property(unity ${library} UNITY_BUILD)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR NOT unity)
      continue()
    endif()
    get_target_property(sources ${library} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    add_library(${library}_alone OBJECT EXCLUDE_FROM_ALL ${sources})
    set_target_properties(${library}_alone PROPERTIES UNITY_BUILD OFF
      CXX_COMPILER_LAUNCHER "sh;${CMAKE_CURRENT_FUNCTION_LIST_DIR}/syntax_only.sh")
    target_link_libraries(${library}_alone PRIVATE $<TARGET_PROPERTY:${library},LINK_LIBRARIES>)
    list(APPEND checks ${library}_alone)
  endforeach()
  add_custom_target(qro_alone_check ALL)
  add_dependencies(qro_alone_check ${checks})
endfunction()
