# Build speed: unity builds, shared precompiled headers, the linker and the
# sanitizer tree's flags. docs/ci.md explains the figures behind these choices.

# ---- Unity builds ----------------------------------------------------------
# Every target compiles its sources in batches of a few files (one translation
# unit per batch). A file that cannot share a unit (a clash of names in anonymous
# namespaces or of static functions, macros it defines for a header it includes)
# is kept out with
#   zemt_no_unity(<files...>)            # in the folder's CMakeLists.txt
# or configured off for a whole tree with -DCMAKE_UNITY_BUILD=OFF.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
set(ZEMT_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")
set(ZEMT_UNITY_TEST_BATCH 8 CACHE STRING "Source files per unity batch in the tests/ folders")
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZEMT_UNITY_BATCH})

function(zemt_no_unity)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# ---- Linker ----------------------------------------------------------------
# mold for g++, lld for clang (both Debian packages the set-up installs); the
# default linker where they are missing.
option(ZEMT_FAST_LINKER "Link with mold (g++) or lld (clang) when installed" ON)
if(ZEMT_FAST_LINKER)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    find_program(ZEMT_MOLD mold)
    if(ZEMT_MOLD)
      add_link_options(-fuse-ld=mold)
      message(STATUS "Linker: mold")
    endif()
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    string(REGEX MATCH "^[0-9]+" ZEMT_CLANG_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
    find_program(ZEMT_LLD NAMES ld.lld-${ZEMT_CLANG_MAJOR} ld.lld)
    if(ZEMT_LLD)
      add_link_options(--ld-path=${ZEMT_LLD})
      message(STATUS "Linker: ${ZEMT_LLD}")
    endif()
  endif()
endif()

# ---- Sanitizer tree ----------------------------------------------------------
# -O1 with line tables only: the reports keep file and line, the build and the
# link get much cheaper. Later options win, so this overrides the build type's.
# The asan preset compiles the test sources at -O0 and without line tables
# (ZEMT_TEST_OPT): under the sanitizers a test source costs clang 2.4x as much
# at -O1, while the tests' time goes into the libraries they call, which keep
# -O1; the line tables cost a test source about a seventh of its compile time,
# and a report keeps the file and line of every frame in the code it tests
# (a frame in a test's own code shows its function).
if(ZEMT_SANITIZE OR ZEMT_FUZZ)
  add_compile_options(-O1 -g1)
endif()

# ---- Coverage of the fuzz programs ---------------------------------------------
# libFuzzer steers by the coverage counters and comparison hooks of
# -fsanitize=fuzzer-no-link, which make every object dearer to compile and
# slow every comparison it runs. Only the code a fuzz program runs needs them:
# the fuzz programs (zemt_fuzz_coverage(<target>) in fuzz/CMakeLists.txt) and
# the project's libraries they link, directly or through others. The tests and
# the libraries no fuzz program links are built without (the sanitizer tree's
# build then takes about a fifth less CPU time, docs/ci.md).
set(ZEMT_FUZZ_COVERAGE_FLAG -fsanitize=fuzzer-no-link)
function(zemt_fuzz_coverage)
  set_property(GLOBAL APPEND PROPERTY ZEMT_FUZZ_TARGETS ${ARGN})
endfunction()

# The comparison hooks call into libFuzzer at every integer comparison, loop
# counters and bounds included: in a unit whose loops walk grids, trees or
# point sets by the million they took over half of a fuzz program's time
# (docs/ci.md). Such a unit, named in fuzz/CMakeLists.txt with
#   zemt_fuzz_untraced_comparisons(${PROJECT_SOURCE_DIR}/zemt-bake/bake/hulls.cpp)
# keeps the coverage counters (libFuzzer still steers by its edges) but not
# the hooks, so libFuzzer no longer learns the values it compares; it is
# compiled out of the unity batches, on its own.
function(zemt_fuzz_untraced_comparisons)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
    COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(_zemt_fuzz_coverage_apply)
  get_property(todo GLOBAL PROPERTY ZEMT_FUZZ_TARGETS)
  set(seen "")
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(real ${t} ALIASED_TARGET)
    if(real)
      set(t ${real})
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    if(t IN_LIST seen OR imported OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    # A library of test fixtures a fuzz program calls to make its input
    # (ZEMT_FUZZ_NO_COVERAGE) stays as the tests have it.
    get_target_property(no_cov ${t} ZEMT_FUZZ_NO_COVERAGE)
    if(no_cov)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  foreach(t ${seen})
    target_compile_options(${t} PRIVATE ${ZEMT_FUZZ_COVERAGE_FLAG})
    set_target_properties(${t} PROPERTIES ZEMT_FUZZ_COVERAGE ON)
  endforeach()
  list(JOIN seen " " names)
  message(STATUS "Fuzz coverage instrumentation: ${names}")
endfunction()

# ---- The sanitizer tree's other libraries -----------------------------------------
# ZEMT_SANITIZE_LIB_OPT (-O0 in the asan preset) compiles the sanitizer tree's
# libraries that no fuzz program links (the bake, the diagnostics) at that
# level rather than -O1; the instrumented libraries keep -O1, where the fuzz
# runs need the speed. At -O0 a bake batch costs clang about half the CPU time
# and the readers' tests over the bake take longer, less than the build saves
# (docs/ci.md).
set(ZEMT_SANITIZE_LIB_OPT "" CACHE STRING "Optimisation of the sanitizer tree's libraries no fuzz program links (empty: -O1)")
function(_zemt_sanitize_lib_opt dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(cov ${t} ZEMT_FUZZ_COVERAGE)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT cov AND NOT t MATCHES "^zemt_pch_")
      target_compile_options(${t} PRIVATE ${ZEMT_SANITIZE_LIB_OPT})
      set_target_properties(${t} PROPERTIES ZEMT_LIB_OPT ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    _zemt_sanitize_lib_opt(${d})
  endforeach()
endfunction()

# ---- The test command's g++ tree ------------------------------------------------
# The test command builds the g++ tree only to run its tests: without debug
# information (the sanitizer tree keeps line tables for its reports) and with
# the test sources at ZEMT_TEST_OPT, while the libraries they test keep the
# build type's optimisation. Debug information makes a g++ object about 1.5x
# as expensive, and a test source at -O1 costs about half of one at -O2 -g.
option(ZEMT_DEBUG_INFO "Debug information in the objects of the build type" ON)
if(NOT ZEMT_DEBUG_INFO)
  foreach(lang C CXX)
    foreach(cfg RELWITHDEBINFO DEBUG)
      string(REGEX REPLACE "(^| )-g[0-9]*( |$)" " " CMAKE_${lang}_FLAGS_${cfg} "${CMAKE_${lang}_FLAGS_${cfg}}")
    endforeach()
  endforeach()
endif()
set(ZEMT_TEST_OPT "" CACHE STRING "Optimisation (and debug information) flags of the test sources, e.g. -O1 or -O0;-g0 (empty: the build type's)")

# g++ collects the garbage of its own heap while it compiles a unit, first
# when the heap passes a few hundred MiB and again each time it has grown by
# a third. A heavy batch spends about a tenth of its CPU time in those
# collections; with ZEMT_GCC_LARGE_HEAP it collects only once its heap has
# passed 1 GiB and doubled, which spares 6 to 20 % of the CPU time of the
# heaviest batches for about a fifth more memory per job (1.49 to 1.78 GiB
# on the heaviest test batch). The objects are the same bytes either way.
# The test command turns it on (two jobs at a time); a build with many jobs
# on a machine short of memory leaves it off.
option(ZEMT_GCC_LARGE_HEAP "g++ collects its heap's garbage only past 1 GiB (less CPU time, more memory per job)" OFF)
if(ZEMT_GCC_LARGE_HEAP AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-expand=100;--param=ggc-min-heapsize=1048576>")
endif()

# ---- Precompiled headers -------------------------------------------------------
# One precompiled header per kind of target, built once per tree and reused by
# every target of that kind: the standard library, fmt, oneTBB and FlatBuffers
# for everything; GoogleTest and GoogleMock besides for the tests. Libraries
# (-fPIC) and programs (-fPIE) need a header each. Only headers from outside the
# project go in, so editing the project's own headers never rebuilds them.
option(ZEMT_PCH "Precompiled headers" ON)
set(ZEMT_PCH_COMMON
  <algorithm> <array> <atomic> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <expected> <filesystem> <functional> <limits> <map> <memory>
  <mutex> <optional> <span> <string> <string_view> <thread> <unordered_map>
  <utility> <variant> <vector>
  <fmt/format.h>
  <tbb/blocked_range.h> <tbb/parallel_for.h> <tbb/parallel_invoke.h> <tbb/task_arena.h>
  <flatbuffers/flatbuffers.h>)
set(ZEMT_PCH_TEST ${ZEMT_PCH_COMMON} <gtest/gtest.h> <gmock/gmock.h>)

function(_zemt_pch_donors)
  set(dir ${PROJECT_BINARY_DIR}/pch)
  file(WRITE ${dir}/donor.cpp.in "// Compiled only to make the shared precompiled header.\n")
  file(WRITE ${dir}/donor_main.cpp.in "int main() { return 0; }\n")
  configure_file(${dir}/donor.cpp.in ${dir}/donor.cpp COPYONLY)
  configure_file(${dir}/donor_main.cpp.in ${dir}/donor_main.cpp COPYONLY)
  add_library(zemt_pch_lib STATIC ${dir}/donor.cpp)
  add_executable(zemt_pch_exe ${dir}/donor_main.cpp)
  add_executable(zemt_pch_test ${dir}/donor_main.cpp)
  set(donors zemt_pch_lib zemt_pch_exe zemt_pch_test)
  # Code with the fuzz coverage flag needs a header made under it.
  get_property(fuzz GLOBAL PROPERTY ZEMT_FUZZ_TARGETS)
  if(fuzz)
    add_library(zemt_pch_lib_cov STATIC ${dir}/donor.cpp)
    add_executable(zemt_pch_exe_cov ${dir}/donor_main.cpp)
    target_compile_options(zemt_pch_lib_cov PRIVATE ${ZEMT_FUZZ_COVERAGE_FLAG})
    target_compile_options(zemt_pch_exe_cov PRIVATE ${ZEMT_FUZZ_COVERAGE_FLAG})
    target_precompile_headers(zemt_pch_lib_cov PRIVATE ${ZEMT_PCH_COMMON})
    target_precompile_headers(zemt_pch_exe_cov PRIVATE ${ZEMT_PCH_COMMON})
    list(APPEND donors zemt_pch_lib_cov zemt_pch_exe_cov)
  endif()
  if((ZEMT_SANITIZE OR ZEMT_FUZZ) AND ZEMT_SANITIZE_LIB_OPT)
    add_library(zemt_pch_lib_opt STATIC ${dir}/donor.cpp)
    target_compile_options(zemt_pch_lib_opt PRIVATE ${ZEMT_SANITIZE_LIB_OPT})
    target_precompile_headers(zemt_pch_lib_opt PRIVATE ${ZEMT_PCH_COMMON})
    list(APPEND donors zemt_pch_lib_opt)
  endif()
  foreach(t ${donors})
    target_link_libraries(${t} PRIVATE fmt::fmt TBB::tbb flatbuffers::flatbuffers)
    set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
  endforeach()
  target_link_libraries(zemt_pch_test PRIVATE GTest::gtest GTest::gmock)
  # A header is reused only under the flags it was made with: the tests' own.
  if(ZEMT_TEST_OPT)
    target_compile_options(zemt_pch_test PRIVATE ${ZEMT_TEST_OPT})
  endif()
  target_precompile_headers(zemt_pch_lib PRIVATE ${ZEMT_PCH_COMMON})
  target_precompile_headers(zemt_pch_exe PRIVATE ${ZEMT_PCH_COMMON})
  target_precompile_headers(zemt_pch_test PRIVATE ${ZEMT_PCH_TEST})
endfunction()

# Gives every C++ target below <dir> the shared header of its kind.
function(_zemt_pch_apply dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t MATCHES "^zemt_pch_")
      continue()
    endif()
    get_target_property(no_pch ${t} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(no_pch OR own OR reuse)
      continue()
    endif()
    # C++ sources only: the shared headers are C++.
    get_target_property(srcs ${t} SOURCES)
    set(cxx_only TRUE)
    foreach(s ${srcs})
      if(s MATCHES "\\.(c|S|s|asm)$")
        set(cxx_only FALSE)
      endif()
    endforeach()
    if(NOT cxx_only)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND libs MATCHES "GTest::")
      set(donor zemt_pch_test)
    elseif(type STREQUAL "EXECUTABLE")
      set(donor zemt_pch_exe)
    else()
      set(donor zemt_pch_lib)
    endif()
    get_target_property(cov ${t} ZEMT_FUZZ_COVERAGE)
    get_target_property(lib_opt ${t} ZEMT_LIB_OPT)
    if(cov)
      set(donor ${donor}_cov)
    elseif(lib_opt)
      set(donor zemt_pch_lib_opt)
    endif()
    set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    _zemt_pch_apply(${d})
  endforeach()
endfunction()

# Batches are formed per folder of a target, each file put into one of
# ceil(n / ZEMT_UNITY_BATCH) groups by a hash of its name. A new file joins one
# group and leaves the others as they were (in sorted batches it would shift
# every later file into a new neighbourhood), so a name clash it brings shows
# up in its own batch, next to its own name.
# Sources that define a header's implementation macro before including it (stb's
# *_IMPLEMENTATION) stay out: in a batch the header may already have been read.
function(_zemt_unity_groups dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(unity ${t} UNITY_BUILD)
    get_target_property(follows ${t} ZEMT_UNITY_GROUPS_OF)
    if(NOT unity OR follows OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    set(keys "")
    foreach(s ${srcs})
      if(NOT s MATCHES "\\.cpp$")
        continue()
      endif()
      if(IS_ABSOLUTE ${s})
        set(f ${s})
      else()
        set(f ${tdir}/${s})
      endif()
      get_source_file_property(skip ${f} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
      if(skip)
        continue()
      endif()
      if(EXISTS ${f})
        file(STRINGS ${f} impl REGEX "^#define [A-Z0-9_]+_IMPLEMENTATION")
        if(impl)
          set_source_files_properties(${f} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          continue()
        endif()
      endif()
      get_filename_component(d ${f} DIRECTORY)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${d})
      string(MAKE_C_IDENTIFIER "${rel}" key)
      list(APPEND keys ${key})
      list(APPEND files_${key} ${f})
    endforeach()
    list(LENGTH keys total)
    if(total LESS 3)
      set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
      foreach(key ${keys})
        unset(files_${key})
      endforeach()
      continue()
    endif()
    list(REMOVE_DUPLICATES keys)
    set_target_properties(${t} PROPERTIES UNITY_BUILD_MODE GROUP)
    foreach(key ${keys})
      list(LENGTH files_${key} n)
      set(batch ${ZEMT_UNITY_BATCH})
      if(key MATCHES "(^|_)tests$")
        set(batch ${ZEMT_UNITY_TEST_BATCH})
      endif()
      math(EXPR groups "(${n} + ${batch} - 1) / ${batch}")
      foreach(f ${files_${key}})
        get_filename_component(name ${f} NAME)
        string(MD5 h "${name}")
        string(SUBSTRING "${h}" 0 6 h)
        math(EXPR g "0x${h} % ${groups}")
        set_source_files_properties(${f} TARGET_DIRECTORY ${t} PROPERTIES UNITY_GROUP ${key}_${g})
      endforeach()
      unset(files_${key})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    _zemt_unity_groups(${d})
  endforeach()
endfunction()

# zemt_unity_groups_of(<target> <dir>): the target's files take the batches
# they have in the targets of <dir> (a file in none there is kept out of the
# batches) rather than batches of their own: a batch of the target then holds
# some of the files of one batch there, so it defines no name twice where that
# one does not (its files may come in another order: a name one declares can
# then hide another's in a later file).
# The fuzz programs' reader library keeps the bake's batches this way.
function(zemt_unity_groups_of target dir)
  set_target_properties(${target} PROPERTIES ZEMT_UNITY_GROUPS_OF ${dir})
  set_property(GLOBAL APPEND PROPERTY ZEMT_UNITY_FOLLOWERS ${target})
endfunction()

function(_zemt_unity_groups_copy)
  get_property(followers GLOBAL PROPERTY ZEMT_UNITY_FOLLOWERS)
  foreach(t ${followers})
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(from ${t} ZEMT_UNITY_GROUPS_OF)
    get_target_property(srcs ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    set_target_properties(${t} PROPERTIES UNITY_BUILD_MODE GROUP)
    foreach(s ${srcs})
      if(NOT s MATCHES "\\.cpp$")
        continue()
      endif()
      get_filename_component(f ${s} ABSOLUTE BASE_DIR ${tdir})
      get_source_file_property(skip ${f} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
      if(skip)
        continue()
      endif()
      get_source_file_property(g ${f} DIRECTORY ${from} UNITY_GROUP)
      if(g)
        set_source_files_properties(${f} TARGET_DIRECTORY ${t} PROPERTIES UNITY_GROUP ${g})
      else()
        set_source_files_properties(${f} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# ---- The seed writer's readers ------------------------------------------------
# The fuzz programs compile the reader files they run, with the coverage
# instrumentation (ZEMT_FUZZ_SOURCES_<name> in fuzz/CMakeLists.txt). The seed
# writer, which reads its seeds back with those readers, has none: the bake's
# files it names are left out of it and it links the bake's libraries, built
# in the sanitizer tree for the readers' tests anyway, rather than compiling
# its own copies (about fifty files).
function(_zemt_seeds_link_bake)
  if(NOT TARGET zemt_fuzz_seeds OR NOT TARGET zemt-bake)
    return()
  endif()
  get_target_property(srcs zemt_fuzz_seeds SOURCES)
  get_target_property(dir zemt_fuzz_seeds SOURCE_DIR)
  set(own "")
  set(dropped OFF)
  foreach(s ${srcs})
    get_filename_component(f ${s} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH r ${PROJECT_SOURCE_DIR} ${f})
    if(r MATCHES "^zemt-bake/" AND NOT r MATCHES "(^|/)(tests|bench|fuzz)/")
      set(dropped ON)
    else()
      list(APPEND own ${s})
    endif()
  endforeach()
  if(dropped)
    set_property(TARGET zemt_fuzz_seeds PROPERTY SOURCES ${own})
    target_link_libraries(zemt_fuzz_seeds PRIVATE zemt-bake)
  endif()
endfunction()

# ---- The sanitizer tree's reader files, compiled once ------------------------------
# The fuzz programs' reader library (zemt_fuzz_readers) holds about two thirds
# of the bake's files, compiled at -O1 with the coverage instrumentation. In
# the sanitizer tree the libraries those files come from leave them out and
# link the reader library instead, so that each file is compiled once there
# rather than once more at -O0 for the readers' tests: the tests then run the
# code the fuzz programs run. The groups of the unity batches are set before
# (a library's batch keeps the files it had, less those), so no new clash of
# names comes up. A library's compile definitions go with its files (such a
# file then leaves its batch in the reader library).
function(_zemt_share_fuzz_readers)
  if(NOT TARGET zemt_fuzz_readers)
    return()
  endif()
  get_target_property(rsrcs zemt_fuzz_readers SOURCES)
  get_target_property(rdir zemt_fuzz_readers SOURCE_DIR)
  set(readers "")
  foreach(s ${rsrcs})
    get_filename_component(f ${s} ABSOLUTE BASE_DIR ${rdir})
    list(APPEND readers ${f})
  endforeach()
  set(dirs ${PROJECT_SOURCE_DIR})
  set(shared "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "STATIC_LIBRARY" OR t STREQUAL "zemt_fuzz_readers")
        continue()
      endif()
      get_target_property(srcs ${t} SOURCES)
      get_target_property(tdir ${t} SOURCE_DIR)
      get_target_property(defs ${t} COMPILE_DEFINITIONS)
      set(own "")
      set(dropped 0)
      foreach(s ${srcs})
        get_filename_component(f ${s} ABSOLUTE BASE_DIR ${tdir})
        if(f IN_LIST readers)
          math(EXPR dropped "${dropped} + 1")
          if(defs)
            set_source_files_properties(${f} TARGET_DIRECTORY zemt_fuzz_readers PROPERTIES COMPILE_DEFINITIONS "${defs}")
          endif()
        else()
          list(APPEND own ${s})
        endif()
      endforeach()
      if(dropped EQUAL 0)
        continue()
      endif()
      if(NOT own)
        set(own ${PROJECT_BINARY_DIR}/fuzz/${t}-readers.cpp)
        file(WRITE ${own}.in "// Every file of ${t} is in zemt_fuzz_readers.\n")
        configure_file(${own}.in ${own} COPYONLY)
      endif()
      set_property(TARGET ${t} PROPERTY SOURCES ${own})
      target_link_libraries(${t} PUBLIC zemt_fuzz_readers)
      list(APPEND shared "${t}(${dropped})")
    endforeach()
  endwhile()
  list(JOIN shared " " names)
  message(STATUS "Files taken from zemt_fuzz_readers: ${names}")
endfunction()

# ---- The sanitizer tree's contents ----------------------------------------------
# The sanitizer tree builds the test binaries ZEMT_SANITIZED_TESTS selects
# (cmake/zemt_test.cmake) and the fuzz programs; every other library and
# program leaves `all` and is built only where one of those links or needs it.
function(_zemt_sanitized_trim dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(keep GLOBAL PROPERTY ZEMT_TREE_TESTS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT t IN_LIST keep)
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    if(NOT d STREQUAL "${PROJECT_SOURCE_DIR}/fuzz")
      _zemt_sanitized_trim(${d})
    endif()
  endforeach()
endfunction()

# Called once at the end of the top CMakeLists.txt, after every target exists.
function(zemt_finish_build_settings)
  if(ZEMT_SANITIZE AND NOT ZEMT_SANITIZE_EVERY_TEST)
    _zemt_sanitized_trim(${PROJECT_SOURCE_DIR})
    get_property(tests GLOBAL PROPERTY ZEMT_TREE_TESTS)
    list(JOIN tests " " names)
    message(STATUS "Tests under the sanitizers: ${names}")
  endif()
  get_property(omitted GLOBAL PROPERTY ZEMT_OMITTED_TESTS)
  if(omitted)
    list(JOIN omitted " " names)
    message(STATUS "Tests left to the sanitizer tree: ${names}")
  endif()
  get_property(omitted GLOBAL PROPERTY ZEMT_OMITTED_TEST_FILES)
  if(omitted)
    list(JOIN omitted " " names)
    message(STATUS "Test files left to the sanitizer tree: ${names}")
  endif()
  _zemt_seeds_link_bake()
  _zemt_fuzz_coverage_apply()
  if((ZEMT_SANITIZE OR ZEMT_FUZZ) AND ZEMT_SANITIZE_LIB_OPT)
    _zemt_sanitize_lib_opt(${PROJECT_SOURCE_DIR})
  endif()
  if(CMAKE_UNITY_BUILD)
    _zemt_unity_groups(${PROJECT_SOURCE_DIR})
    _zemt_unity_groups_copy()
  endif()
  if(ZEMT_SANITIZE AND ZEMT_FUZZ)
    _zemt_share_fuzz_readers()
  endif()
  if(ZEMT_PCH)
    _zemt_pch_donors()
    _zemt_pch_apply(${PROJECT_SOURCE_DIR})
  endif()
endfunction()
