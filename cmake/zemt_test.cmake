include(GoogleTest)

# ---- Which tests the sanitizer tree runs -------------------------------------------
# The g++ tree builds and runs every test. The sanitizer tree (ZEMT_SANITIZE)
# builds and runs only the tests of the code that reads untrusted bytes (game
# files, archives, levels, stores, symbols, the protocol, decoders, parsers)
# with the fuzz programs; the rest of its targets stay out of `all` and build
# only when those need them (docs/ci.md). An entry is a CTest label (the tests
# of that label in every folder) or <folder>:<label> (in that folder only,
# for labels other folders use for code that reads nothing).
# A new reader's tests join with their label here: one line.
set(ZEMT_SANITIZED_TESTS
  # the level file: container, sections, codecs, schema, stores, symbols
  bc bcenc blobs codecs container level model schema sim stores symbols
  # the decompressors, the worker protocol and UTF-8, the settings files
  oodle proto settings
  # the bake's readers: archives and mounts, Quake 3 maps, images, entity
  # lumps and bytes, Steam's files, level summaries
  zemt-bake:jobs q3 images scene games zemt-bake:inspect
  # cameras files
  cameras
  # the levels the dump reads under the sanitizers (a fixed few maps) and the
  # dump of damaged level models
  levels zemt-diag:dump
  # the importers of Source (file system, maps, materials, entity passes),
  # Source 2 (KV3, resources, models, textures, worlds, entities, physics, probes,
  # materials) and Apex
  sourcefs vbsp sourcevmt vmt sourceents s2kv3 s2files s2models s2textures s2world s2phys s2light s2mats apex
  # Source models and collision, the Source world-side readers, the prop placers,
  # the Source scene and its later stages
  mdl srcworld srcprops sourceworld sourcescene
  # the zone stream and loader of the Call of Duty importers, Call of Duty 4's
  # install, fastfiles and zone records
  iw cod4
  # Modern Warfare 2's zone records
  mw2zone
  # Black Ops' zone records, install and fastfiles
  bo1
  # Modern Warfare 2's install and fastfiles, and its scene's classifier and
  # stages over zone records
  mw2
  # Star Wars Battlefront II's level files and chunk readers
  swbf2
  # the Reflex map text, its install and prefab expansion, its asset files
  reflex
  # Halo 2's caches, tag index, tag blocks and layouts, install discovery,
  # its light grid and scene builder
  halo2
)
option(ZEMT_SANITIZE_EVERY_TEST "In the sanitizer tree, build and run every test, not only the readers'" OFF)
# The test command builds a g++ tree and a sanitizer tree: a test the sanitizer
# tree runs whole need not be built and run by g++ as well. With this option a
# g++ tree leaves out the test files of the labels in ZEMT_SANITIZED_TESTS,
# except those that run a smaller share of their data under the sanitizers
# (they, or the tests' headers they include, test kSanitizedBuild or read the
# baked levels), and keeps whole the binaries of folders and labels that read
# the baked levels: they run their full set here. The landing gate and the
# other trees keep every test.
option(ZEMT_OMIT_SANITIZED_TESTS "In a tree without sanitizers, leave out the tests the sanitizer tree runs whole" OFF)
set(ZEMT_SHARE_MARKERS "kSanitizedBuild|ZEMT_SANITIZED_BUILD|__SANITIZE_ADDRESS__|address_sanitizer|baked_test_levels|ZEMT_TEST_LEVELS")

# Whether <file>, or a header of a tests/ folder it includes (directly or
# through others), names one of ZEMT_SHARE_MARKERS.
function(_zemt_names_share_marker out file)
  get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(todo ${file})
  set(seen "")
  while(todo)
    list(POP_FRONT todo f)
    if(f IN_LIST seen OR NOT EXISTS ${f})
      continue()
    endif()
    list(APPEND seen ${f})
    file(STRINGS ${f} hits REGEX "${ZEMT_SHARE_MARKERS}")
    if(hits)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    file(STRINGS ${f} incs REGEX "^#include \"[^\"]*/tests/[^\"]*\"")
    foreach(i ${incs})
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" i "${i}")
      list(APPEND todo ${PROJECT_SOURCE_DIR}/${i})
    endforeach()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# Whether <file> defines test cases (TEST, TEST_F, TEST_P, TYPED_TEST...);
# one that does not (an encoder, a fixture writer) is support code the test
# files of its binary may call.
function(_zemt_defines_tests out file)
  get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out} OFF PARENT_SCOPE)
  if(EXISTS ${file})
    file(STRINGS ${file} hits REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    if(hits)
      set(${out} ON PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Whether the test binary of <label> in the calling folder, of the given
# sources, is built and run in this tree; <sources_out> gets the sources it
# is built of here. A g++ tree with ZEMT_OMIT_SANITIZED_TESTS builds a binary
# of the sanitizer tree's labels only of the test files that run a smaller
# share of their data under the sanitizers (they, or a tests/ header they
# include, name one of ZEMT_SHARE_MARKERS), with the files that define no test
# cases and the tests/common_* files: the other test files' cases run whole
# in the sanitizer tree. A binary with no such file is left out; one whose
# support files (no test cases) name a marker is kept whole.
function(_zemt_test_in_tree out sources_out label)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(sanitized OFF)
  if(label IN_LIST ZEMT_SANITIZED_TESTS OR "${folder}:${label}" IN_LIST ZEMT_SANITIZED_TESTS)
    set(sanitized ON)
  endif()
  set(in ON)
  set(kept ${ARGN})
  if(ZEMT_SANITIZE AND NOT ZEMT_SANITIZE_EVERY_TEST)
    if(NOT sanitized)
      set(in OFF)
    endif()
  elseif(ZEMT_OMIT_SANITIZED_TESTS AND NOT ZEMT_SANITIZE AND NOT ZEMT_FUZZ AND sanitized
         AND NOT ZEMT_TESTS_NEED_LEVELS AND NOT label IN_LIST ZEMT_LABELS_NEED_LEVELS
         AND NOT label STREQUAL "levels")
    set(kept "")
    set(left "")
    set(sharing OFF)
    set(whole OFF)
    foreach(f ${ARGN})
      get_filename_component(n ${f} NAME)
      if(n MATCHES "^common_")
        list(APPEND kept ${f})
        continue()
      endif()
      _zemt_defines_tests(cases ${f})
      _zemt_names_share_marker(share ${f})
      if(NOT cases)
        # Support code that names a marker shapes the data of test files
        # unknown here: the binary stays whole.
        list(APPEND kept ${f})
        if(share)
          set(whole ON)
        endif()
      elseif(share)
        list(APPEND kept ${f})
        set(sharing ON)
      else()
        list(APPEND left ${n})
      endif()
    endforeach()
    if(whole)
      set(kept ${ARGN})
    elseif(NOT sharing)
      set(in OFF)
      set(kept ${ARGN})
      set_property(GLOBAL APPEND PROPERTY ZEMT_OMITTED_TESTS ${folder}:${label})
    elseif(left)
      list(JOIN left "," names)
      set_property(GLOBAL APPEND PROPERTY ZEMT_OMITTED_TEST_FILES "${folder}:${label}(${names})")
    endif()
  endif()
  set(${out} ${in} PARENT_SCOPE)
  set(${sources_out} ${kept} PARENT_SCOPE)
endfunction()

# ---- Test sources that do the heavy work of a test ------------------------------
# Under the sanitizers the test sources compile at -O0 (ZEMT_TEST_OPT in the
# asan preset): their code generation costs more there than their run. A test
# source whose own code does most of a test's work (an encoder that writes the
# fixtures a decoder reads, a check comparing long byte runs) is compiled at
# the libraries' -O1 there instead, out of the batches and without the shared
# header; in its folder's CMakeLists.txt:
#   zemt_optimise_test_sources(tests/my_encoder.cpp)
# At -O0 the oodle tests' encoders took 95 % of their tests' time, and those
# tests ran ten times as long as at -O1. The g++ tree keeps such a source at
# -Og: -O2 cost more to compile there than it saved in the run (docs/ci.md).
function(zemt_optimise_test_sources)
  if((ZEMT_SANITIZE OR ZEMT_FUZZ) AND ZEMT_TEST_OPT)
    _zemt_sanitized_o1(${ARGN})
  endif()
endfunction()

# The same for a source of a library the sanitizer tree compiles at
# ZEMT_SANITIZE_LIB_OPT (-O0): one whose loops do most of a sanitized test's
# work compiles at -O1 there, out of the batches and without the shared
# header (the library's other files keep -O0); in its folder's CMakeLists.txt:
#   zemt_optimise_library_sources(assemble/minimap.cpp)
# The minimap raster at -O0 took 239 s of the layered-floor test's run under
# the sanitizers (the test draws 5,001 layers twice to compare).
function(zemt_optimise_library_sources)
  if((ZEMT_SANITIZE OR ZEMT_FUZZ) AND ZEMT_SANITIZE_LIB_OPT)
    _zemt_sanitized_o1(${ARGN})
  endif()
endfunction()

function(_zemt_sanitized_o1)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
    COMPILE_OPTIONS -O1 SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# zemt_add_test(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
# One GoogleTest binary; every test case becomes a CTest test with the label.
# In the sanitizer tree a binary whose label is not in ZEMT_SANITIZED_TESTS is
# defined (the folders may still set its properties) but neither built nor run.
function(zemt_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  _zemt_test_in_tree(in_tree sources ${T_LABEL} ${T_SOURCES})
  if(in_tree)
    add_executable(${name} ${sources})
    set_property(GLOBAL APPEND PROPERTY ZEMT_TREE_TESTS ${name})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ZEMT_TEST_OPT)
    target_compile_options(${name} PRIVATE ${ZEMT_TEST_OPT})
  endif()
  target_compile_definitions(${name} PRIVATE ZEMT_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                                             ZEMT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Baked test levels live in one folder of the build tree: the `levels` tests
  # write them (the fixture test_levels), the folders that set
  # ZEMT_TESTS_NEED_LEVELS before zemt_library (or name their labels in
  # ZEMT_LABELS_NEED_LEVELS) read them afterwards.
  # The bakes of the tests' worker processes keep their sky cubes in the
  # build tree, never in the user's cache folder.
  set(props LABELS ${T_LABEL} ENVIRONMENT "ZEMT_TEST_LEVELS=${PROJECT_BINARY_DIR}/test-levels"
      ENVIRONMENT_MODIFICATION "XDG_CACHE_HOME=set:${PROJECT_BINARY_DIR}/test-cache")
  if(ZEMT_TESTS_NEED_LEVELS OR T_LABEL IN_LIST ZEMT_LABELS_NEED_LEVELS)
    list(APPEND props FIXTURES_REQUIRED test_levels)
  endif()
  if(NOT in_tree)
    return()
  endif()
  if(T_LABEL STREQUAL "levels")
    # The levels tests are the longest of all and others wait for them: a
    # high COST makes `ctest -j` start them first rather than at their place
    # in the list (a fresh tree has no CTestCostData.txt to order by). The
    # bakes on one thread (*OnOneThread) need the levels the others write
    # and run beside the tests that read them.
    gtest_discover_tests(${name}
      PROPERTIES ${props} FIXTURES_SETUP test_levels COST 100000
      TEST_FILTER "-*OnOneThread"
      DISCOVERY_TIMEOUT 120
      DISCOVERY_MODE PRE_TEST)
    gtest_discover_tests(${name}
      PROPERTIES ${props} FIXTURES_REQUIRED test_levels COST 50000
      TEST_FILTER "*OnOneThread"
      DISCOVERY_TIMEOUT 120
      DISCOVERY_MODE PRE_TEST)
    return()
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ${props}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endfunction()

# zemt_add_label_tests(<library> [LIBS <extra libs...>] [SOURCES <extra files...>])
# Every tests/<label>_*.cpp of the calling folder goes into one test binary
# <library>_<label>_tests whose cases carry the CTest label <label>.
# Files named tests/common_*.cpp, and the SOURCES given, are compiled into
# every binary of the folder. The binaries made are left in the caller's
# ZEMT_LABEL_TEST_TARGETS.
function(zemt_add_label_tests lib)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  set(common "")
  set(labels "")
  foreach(f ${all})
    get_filename_component(n ${f} NAME_WE)
    string(REGEX MATCH "^[a-z0-9]+" label ${n})
    if(label STREQUAL "common")
      list(APPEND common ${f})
    else()
      list(APPEND labels ${label})
      list(APPEND files_${label} ${f})
    endif()
  endforeach()
  if(labels)
    list(REMOVE_DUPLICATES labels)
  endif()
  set(targets "")
  foreach(label ${labels})
    string(REPLACE "-" "_" tname "${lib}_${label}_tests")
    zemt_add_test(${tname} LABEL ${label} SOURCES ${files_${label}} ${common} ${T_SOURCES} LIBS ${lib} ${T_LIBS})
    list(APPEND targets ${tname})
  endforeach()
  set(ZEMT_LABEL_TEST_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# zemt_library(<name> [DEPS <libs...>]): a static library of every .cpp below the
# calling folder (tests/, bench/ and fuzz/ excepted), plus its label tests.
function(zemt_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # Match below this folder only: the checkout itself may sit in a folder named like these.
  set(kept "")
  foreach(f ${srcs})
    file(RELATIVE_PATH r ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    if(NOT r MATCHES "(^|/)(tests|bench|fuzz)/")
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(srcs ${kept})
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    zemt_add_label_tests(${name})
  endif()
endfunction()

# zemt_folder_libraries(<name> <table variable> DEPS <outside libs...>)
# One static library <name>-<folder> for each folder of the calling folder
# (tests/, bench/ and fuzz/ excepted) that holds .cpp files, of every .cpp
# below it; <name> links them all. The table holds one
# entry per folder, "<folder> <folders it includes...>", from the lowest up:
# each library links the libraries of the folders it names and the outside
# libraries. A folder not in the table links every folder of the table but
# the last, and the last links it. The .cpp files of the calling folder itself
# make the library <name>.
function(zemt_folder_libraries name table)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB loose CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(folders "")
  foreach(e ${entries})
    get_filename_component(f ${e} NAME)
    if(IS_DIRECTORY ${e} AND NOT f MATCHES "^(tests|bench|fuzz)$")
      file(GLOB_RECURSE srcs_${f} CONFIGURE_DEPENDS ${e}/*.cpp)
      if(srcs_${f})
        list(APPEND folders ${f})
      endif()
    endif()
  endforeach()
  set(known "")
  foreach(entry ${${table}})
    string(REPLACE " " ";" words "${entry}")
    list(POP_FRONT words f)
    list(APPEND known ${f})
    set(deps_${f} ${words})
  endforeach()
  list(GET known -1 top)
  set(below ${known})
  list(POP_BACK below)
  set(libs "")
  foreach(f ${folders})
    add_library(${name}-${f} STATIC ${srcs_${f}})
    target_include_directories(${name}-${f} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name}-${f} PUBLIC ${L_DEPS})
    list(APPEND libs ${name}-${f})
    if(NOT f IN_LIST known)
      set(deps_${f} ${below})
      list(APPEND deps_${top} ${f})
    endif()
  endforeach()
  foreach(f ${folders})
    foreach(d ${deps_${f}})
      if(d IN_LIST folders)
        target_link_libraries(${name}-${f} PUBLIC ${name}-${d})
      endif()
    endforeach()
  endforeach()
  # The .cpp files of the calling folder itself make <name>, which links
  # every folder's library (with none, an empty source stands in).
  if(NOT loose)
    set(loose ${CMAKE_CURRENT_BINARY_DIR}/${name}-folders.cpp)
    file(WRITE ${loose}.in "// ${name} has only its folders' libraries.\n")
    configure_file(${loose}.in ${loose} COPYONLY)
  endif()
  add_library(${name} STATIC ${loose})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_DEPS} ${libs})
endfunction()

# zemt_flatc(<target> <schema.fbs...>): compiles FlatBuffers schemas with flatc
# into <build>/generated/<folder>/<name>_generated.h and makes <target> depend on them.
function(zemt_flatc target)
  set(outs "")
  foreach(fbs ${ARGN})
    get_filename_component(stem ${fbs} NAME_WE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(fbsdir ${fbs} DIRECTORY)
    file(RELATIVE_PATH sub ${CMAKE_CURRENT_SOURCE_DIR} ${fbsdir})
    set(outdir ${PROJECT_BINARY_DIR}/generated/${rel}/${sub})
    set(out ${outdir}/${stem}_generated.h)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${FLATC} --cpp --scoped-enums -o ${outdir} ${fbs}
      DEPENDS ${fbs} VERBATIM)
    list(APPEND outs ${out})
  endforeach()
  add_custom_target(${target}_fbs DEPENDS ${outs})
  add_dependencies(${target} ${target}_fbs)
endfunction()
