# Compiler settings shared by every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(VELMARIS_WERROR "Treat warnings as errors" ON)
set(VELMARIS_SANITIZE "" CACHE STRING "Sanitizers for the native build (address,undefined or thread)")

add_library(velmaris_options INTERFACE)
target_compile_options(velmaris_options INTERFACE -Wall -Wextra)
if(VELMARIS_WERROR)
  target_compile_options(velmaris_options INTERFACE -Werror)
endif()
if(WIN32)
  # The system targets Windows XP and later.
  target_compile_definitions(velmaris_options INTERFACE
    WINVER=0x0501 _WIN32_WINNT=0x0501 WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# The standard library's own checks (an empty optional dereferenced, an index
# past a span or vector): they see misuse that stays inside valid memory, where
# the sanitizers see nothing.
option(VELMARIS_STDLIB_ASSERTIONS "Build with the standard library's assertions" OFF)
if(VELMARIS_STDLIB_ASSERTIONS)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

# The sanitizer presets compile at -O1 (CMakePresets.json): the level the
# sanitizers are made for, with readable reports, and well under half the
# compile time of -O2 once their instrumentation is added.
if(VELMARIS_SANITIZE)
  add_compile_options(-fsanitize=${VELMARIS_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VELMARIS_SANITIZE})
  if(VELMARIS_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# The compiler cache works relative to the checkout: two clones of the project
# (the developer's and CI's) share what either compiled. Paths under the
# checkout are hashed relative to it and the working folder is not hashed; the
# debug information names sources relative to the checkout, so it is the same
# whichever clone compiled an object.
find_program(VELMARIS_CCACHE ccache)
if(VELMARIS_CCACHE)
  set(velmaris_launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${VELMARIS_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${velmaris_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${velmaris_launcher})
  add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()
