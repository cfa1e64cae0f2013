# Rules every library of src/ is built by, kept apart so that the table of
# cases in tests/layers builds a small tree by them too.

# A dropped Result (shared/result.h) is an error in every build, not only in
# CI's: a meant drop is written (void).
add_compile_options(-Werror=unused-result)

# The window's link guard: a program made of every object of the window's
# library, linked with what that library links and nothing else. A static
# library only pulls in the objects a program needs, so the whole archive goes
# in; a call to a function no library of the window defines (a service's) is
# then an undefined reference and the build fails. The real program links the
# rest through the entry.
function(qro_window_link_check window)
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${window}_link_check.cpp)
  file(WRITE ${main} "int main() { return 0; }\n")
  add_executable(${window}_link_check ${main})
  target_link_libraries(${window}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${window}>")
endfunction()
