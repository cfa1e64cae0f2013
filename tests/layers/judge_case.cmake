# The outcome of one case of a table: `expected` is "pass", or the text the
# refusal must name (several joined by "&&": each of them). A case that goes
# wrong is appended to `failures` in the caller's scope; `through` says what a
# case that should fail did instead.
function(qro_judge_case name expected result out through)
  if(expected STREQUAL "pass")
    if(NOT result EQUAL 0)
      set(failures "${failures}\n  ${name}: refused\n${out}" PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0)
    set(failures "${failures}\n  ${name}: ${through}" PARENT_SCOPE)
  else()
    string(REPLACE "&&" ";" texts "${expected}")
    foreach(text IN LISTS texts)
      string(FIND "${out}" "${text}" at)
      if(at EQUAL -1)
        set(failures "${failures}\n  ${name}: refused without naming \"${text}\"\n${out}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
endfunction()
