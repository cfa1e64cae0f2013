# Rules every library of src/ is built by, kept apart so that the table of
# cases in tests/layers builds a small tree by them too.

# A dropped Result (shared/result.h) is an error in every build, not only in
# CI's: a meant drop is written (void).
add_compile_options(-Werror=unused-result)

# The window's link guard: a program made of every object of the window's
# library, linked with what that library links and nothing else. A static
# library only pulls in the objects a program needs, so the whole archive goes
# in; a call to a function no library of the window defines (a service's, or
# the system's: a file written, a process started) is then an undefined
# reference and the build fails. The real program links the rest through the
# entry. The C and C++ libraries, which every program links, are looked at by
# the names of their calls that write files and start processes.
#
# The window's platform library (`CLOSE`) calls into the rest of the platform
# (`OVER`) itself: the desktop's pickers are child processes. The check links
# in its place one object made of it and what it takes from `OVER`, in which
# only `CLOSE`'s own functions stay visible (close_objects.cmake), so that the
# window reaches them and nothing behind them.
#   qro_window_link_check(<window> CLOSE <platform part> OVER <rest of the platform>)
function(qro_window_link_check window)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CLOSE;OVER" "")
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${window}_link_check.cpp)
  file(WRITE ${main} "int main() { return 0; }\n")
  set(closed ${CMAKE_CURRENT_BINARY_DIR}/${window}_link_check_${arg_CLOSE}.o)
  add_custom_command(OUTPUT ${closed}
    COMMAND ${CMAKE_COMMAND} -DLINKER=${CMAKE_LINKER} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
            -DCLOSE=$<TARGET_FILE:${arg_CLOSE}> -DOVER=$<TARGET_FILE:${arg_OVER}> -DOUT=${closed}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/close_objects.cmake
    DEPENDS ${arg_CLOSE} ${arg_OVER} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/close_objects.cmake
    COMMENT "Closing ${arg_CLOSE} over ${arg_OVER} for the window's link check"
    VERBATIM)
  # The C and C++ libraries are every program's: what the window would call of
  # them to write a file or start a process is refused by name
  # (system_doors.cmake).
  set(doors ${CMAKE_CURRENT_BINARY_DIR}/${window}_system_doors.stamp)
  add_custom_command(OUTPUT ${doors}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DARCHIVE=$<TARGET_FILE:${window}> -DOUT=${doors}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/system_doors.cmake
    DEPENDS ${window} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/system_doors.cmake
    COMMENT "Looking for the system's own calls in ${window}"
    VERBATIM)
  add_executable(${window}_link_check ${main} ${closed} ${doors})
  set_target_properties(${window}_link_check PROPERTIES QRO_WINDOW_LINK_CHECK ON)
  # The outside libraries `OVER` links (OpenSSL …), for what the object took from it.
  target_link_libraries(${window}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${window}>"
    "$<FILTER:$<TARGET_PROPERTY:${arg_OVER},LINK_LIBRARIES>,EXCLUDE,^qro_>")
endfunction()

# `library` calls into `over`, privately: every program that links `library`
# links `over` too, but for the window's link check, which has `over`'s part
# closed inside the object it links in `library`'s place.
function(qro_link_beside_window_check library over)
  target_link_libraries(${library} PRIVATE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QRO_WINDOW_LINK_CHECK>>>:${over}>")
endfunction()
