# ccache for every compile, set up by the build itself so that a fresh machine's CI gets the same hits as a
# developer's: a fresh clone of a commit at another path reuses the objects of the build made before it.
#  - base_dir: paths below the checkout on a compile line (sources, include folders, the precompiled
#    header) are hashed relative to the working folder, not as absolute paths;
#  - -ffile-prefix-map: what the objects themselves hold (debug information, __FILE__) names files relative
#    to the checkout, and ccache, which would otherwise hash the build folder of a -g compile, hashes its
#    mapped, relative form;
#  - sloppiness: without pch_defines and time_macros ccache compiles every user of a precompiled header
#    uncached (the test programs all use one); the include_file times let headers a fresh clone has just
#    written count as unchanged.
get_filename_component(KESTRANE_CHECKOUT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
add_compile_options("-ffile-prefix-map=${KESTRANE_CHECKOUT}/=")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(kestrane_ccache env "CCACHE_BASEDIR=${KESTRANE_CHECKOUT}"
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${kestrane_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${kestrane_ccache})
endif()
