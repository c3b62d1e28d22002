# The flags every target of the project is built with, carried by one
# target instead of directory-wide options: each library links it PUBLIC,
# so what is built on a library (programs, tests, benchmarks) is built the
# same way. Warnings are errors with TARVEL_WERROR; TARVEL_SANITIZE names
# the sanitizers (address,undefined or thread).
include_guard(GLOBAL)

add_library(tarvel_build_flags INTERFACE)
add_library(Tarvel::BuildFlags ALIAS tarvel_build_flags)
target_compile_options(tarvel_build_flags INTERFACE -Wall -Wextra $<$<BOOL:${TARVEL_WERROR}>:-Werror>)
if(TARVEL_SANITIZE)
  target_compile_options(tarvel_build_flags INTERFACE
    -fsanitize=${TARVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tarvel_build_flags INTERFACE -fsanitize=${TARVEL_SANITIZE})
endif()
