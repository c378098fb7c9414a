# Project-wide warning set; warnings are errors unless LUMENO_WERROR is off.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wno-unused-parameter)
if(LUMENO_WERROR)
  add_compile_options(-Werror)
endif()
