# Rules every library of src/ is built by, kept apart so that the table of
# cases in tests/layers builds a small tree by them too.

# A dropped Result (shared/result.h) is an error in every build, not only in
# CI's: a meant drop is written (void).
add_compile_options(-Werror=unused-result)
