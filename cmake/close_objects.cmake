# One relocatable object made of every object of the archive CLOSE and those of
# the archive OVER that they need, in which only the functions and data CLOSE
# defines stay global: the rest of OVER is local to it, out of a caller's reach.
# Weak definitions (inline functions, templates) stay as they are: the linker
# merges them with the caller's own.
# Run as: cmake -DLINKER=<ld> -DNM=<nm> -DOBJCOPY=<objcopy> -DCLOSE=<archive> -DOVER=<archive>
#               -DOUT=<object> -P close_objects.cmake
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGV}")
    message(FATAL_ERROR "${command}:\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The strong global definitions nm lists: T (code), D and G (data), B and S
# (zeroed data), R (read-only data).
function(strong_definitions file out_var)
  run(${NM} -g --defined-only ${file})
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* [TDGBSR] (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

set(all ${OUT}.all.o)
run(${LINKER} -r -o ${all} --whole-archive ${CLOSE} --no-whole-archive ${OVER})
strong_definitions(${CLOSE} own)
strong_definitions(${all} everything)
set(local "")
foreach(name IN LISTS everything)
  list(FIND own "${name}" at)
  if(at EQUAL -1)
    string(APPEND local "${name}\n")
  endif()
endforeach()
file(WRITE ${OUT}.local "${local}")
run(${OBJCOPY} --localize-symbols=${OUT}.local ${all} ${OUT})
