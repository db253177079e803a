# Dependencies come from Debian packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(TBB REQUIRED)
find_package(fmt REQUIRED)
find_package(zstd REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(FlatBuffers CONFIG REQUIRED)
find_package(tomlplusplus REQUIRED)
find_program(FLATC flatc REQUIRED)

if(TARGET zstd::libzstd_shared)
  add_library(zemt_zstd ALIAS zstd::libzstd_shared)
else()
  add_library(zemt_zstd ALIAS zstd::libzstd_static)
endif()

find_library(LZ4_LIBRARY lz4 REQUIRED)
find_path(LZ4_INCLUDE_DIR lz4.h REQUIRED)
add_library(zemt_lz4 INTERFACE)
target_link_libraries(zemt_lz4 INTERFACE ${LZ4_LIBRARY})
target_include_directories(zemt_lz4 INTERFACE ${LZ4_INCLUDE_DIR})

# MD5 for the bundle index's etags (nettle-dev), through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET GLOBAL nettle)

# BLAKE3: the official C sources as Debian's librust-blake3-dev installs them.
# They are compiled here from that path; nothing of them lives in this repo.
file(GLOB ZEMT_BLAKE3_DIRS LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT ZEMT_BLAKE3_DIRS)
list(POP_BACK ZEMT_BLAKE3_DIRS ZEMT_BLAKE3_DIR)
if(NOT ZEMT_BLAKE3_DIR OR NOT EXISTS ${ZEMT_BLAKE3_DIR}/blake3.c)
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev")
endif()
message(STATUS "BLAKE3 sources: ${ZEMT_BLAKE3_DIR}")
add_library(zemt_blake3 STATIC
  ${ZEMT_BLAKE3_DIR}/blake3.c
  ${ZEMT_BLAKE3_DIR}/blake3_dispatch.c
  ${ZEMT_BLAKE3_DIR}/blake3_portable.c
  ${ZEMT_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
  ${ZEMT_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${ZEMT_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
  ${ZEMT_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(zemt_blake3 SYSTEM PUBLIC ${ZEMT_BLAKE3_DIR})
set_target_properties(zemt_blake3 PROPERTIES C_STANDARD 99 UNITY_BUILD OFF)
target_compile_options(zemt_blake3 PRIVATE -w)
