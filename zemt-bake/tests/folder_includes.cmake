# The folders' includes against the folder table (ZEMT_BAKE_FOLDER_DEPS):
#   cmake -DROOT=<folder> -DTABLE=<entries joined by |> -P folder_includes.cmake
# Each entry is "<folder> <folders it includes...>", from the lowest up; a
# folder may name only folders listed before it. A file below a folder of
# ROOT (tests/, bench/ and fuzz/ excepted) may include, of ROOT's own headers
# ("<ROOT's name>/..."), those of its folder and of the folders its entry
# names. A folder without an entry stands where zemt_folder_libraries puts
# it: it may include every listed folder but the last, and the last may
# include it. ROOT itself holds folders only: no code of its own. Every
# include the table does not allow is named with its file and line, every
# file of code at the top of ROOT with its name, and the run fails.
#   cmake -DSELF_TEST=<work folder> -P folder_includes.cmake
# lays out a small tree there and checks what the check finds in it.
cmake_minimum_required(VERSION 3.25)
cmake_policy(SET CMP0007 NEW)

# The problems of the tree at `root` under `table` (a list of entries), one
# line each, into `out`.
function(folder_include_problems out root table)
  get_filename_component(prefix ${root} NAME)
  get_filename_component(above ${root} DIRECTORY)
  set(problems "")
  set(known "")
  foreach(entry ${table})
    string(REPLACE " " ";" words "${entry}")
    list(POP_FRONT words f)
    foreach(d ${words})
      if(NOT d IN_LIST known)
        list(APPEND problems "the folder table: ${f} names ${d}, which is not listed before it")
      endif()
    endforeach()
    list(APPEND known ${f})
    set(allowed_${f} ${f} ${words})
  endforeach()
  list(GET known -1 top)
  set(below ${known})
  list(POP_BACK below)

  file(GLOB loose ${root}/*.cpp ${root}/*.hpp ${root}/*.h ${root}/*.inl)
  list(SORT loose)
  foreach(file ${loose})
    file(RELATIVE_PATH shown ${above} ${file})
    list(APPEND problems "${shown}: the top of ${prefix}/ holds folders only")
  endforeach()

  file(GLOB entries LIST_DIRECTORIES true ${root}/*)
  set(folders "")
  foreach(e ${entries})
    get_filename_component(f ${e} NAME)
    if(IS_DIRECTORY ${e} AND NOT f MATCHES "^(tests|bench|fuzz)$")
      list(APPEND folders ${f})
      if(NOT f IN_LIST known)
        set(allowed_${f} ${f} ${below})
        list(APPEND allowed_${top} ${f})
      endif()
    endif()
  endforeach()

  set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]${prefix}/")
  foreach(f ${folders})
    file(GLOB_RECURSE files ${root}/${f}/*.cpp ${root}/${f}/*.hpp ${root}/${f}/*.h ${root}/${f}/*.inl)
    list(SORT files)
    list(JOIN allowed_${f} "/, " may)
    foreach(file ${files})
      # Only the files that include a header of the tree are read line by line.
      file(STRINGS ${file} hits REGEX "${include_line}")
      if(NOT hits)
        continue()
      endif()
      file(RELATIVE_PATH shown ${above} ${file})
      file(STRINGS ${file} lines)
      # A square bracket would hold the list's separators together: the lines
      # are counted without them.
      string(REPLACE "[" "(" lines "${lines}")
      string(REPLACE "]" ")" lines "${lines}")
      set(n 0)
      foreach(line IN LISTS lines)
        math(EXPR n "${n} + 1")
        if(NOT line MATCHES "${include_line}([^\">]*)[\">]")
          continue()
        endif()
        set(header "${CMAKE_MATCH_1}")
        string(FIND "${header}" "/" slash)
        if(slash EQUAL -1)
          set(target "")
        else()
          string(SUBSTRING "${header}" 0 ${slash} target)
        endif()
        if(target STREQUAL "" OR NOT target IN_LIST allowed_${f})
          list(APPEND problems "${shown}:${n}: ${prefix}/${header}: ${f}/ may include ${may}/ only")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} ${problems} PARENT_SCOPE)
endfunction()

# Writes each argument after the path as one line (by its number: a list
# would join the lines around an unmatched square bracket).
function(write_file path)
  file(WRITE ${path} "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 1 ${last})
    file(APPEND ${path} "${ARGV${i}}\n")
  endforeach()
endfunction()

if(DEFINED SELF_TEST)
  set(root ${SELF_TEST}/pfx)
  file(REMOVE_RECURSE ${SELF_TEST})
  write_file(${root}/low/a.hpp "#pragma once")
  write_file(${root}/mid/b.cpp
    "#include \"pfx/low/a.hpp\""
    "int b = a[i +"
    "#include \"pfx/top/c.hpp\""
    "  #  include \"pfx/mid/b.hpp\""
    "#include \"pfx/loose.hpp\""
    "#include \"other/top/c.hpp\""
    "// #include \"pfx/top/c.hpp\" in a comment")
  write_file(${root}/mid/deep/e.hpp "#include <pfx/top/c.hpp>")
  write_file(${root}/top/c.hpp "#include \"pfx/mid/b.hpp\"" "#include \"pfx/low/a.hpp\"" "#include \"pfx/odd/d.hpp\"")
  write_file(${root}/odd/d.cpp "#include \"pfx/low/a.hpp\"" "#include \"pfx/mid/b.hpp\"" "#include \"pfx/top/c.hpp\"")
  write_file(${root}/tests/t.cpp "#include \"pfx/top/c.hpp\"")
  write_file(${root}/loose.cpp "#include \"pfx/top/c.hpp\"")
  folder_include_problems(found ${root} "low;mid low;top mid low")
  set(want
    "pfx/loose.cpp: the top of pfx/ holds folders only"
    "pfx/mid/b.cpp:3: pfx/top/c.hpp: mid/ may include mid/, low/ only"
    "pfx/mid/b.cpp:5: pfx/loose.hpp: mid/ may include mid/, low/ only"
    "pfx/mid/deep/e.hpp:1: pfx/top/c.hpp: mid/ may include mid/, low/ only"
    "pfx/odd/d.cpp:3: pfx/top/c.hpp: odd/ may include odd/, low/, mid/ only")
  file(MAKE_DIRECTORY ${SELF_TEST}/empty)
  folder_include_problems(order ${SELF_TEST}/empty "low;mid top;top")
  list(APPEND want "the folder table: mid names top, which is not listed before it")
  list(APPEND found ${order})
  if(NOT found STREQUAL want)
    list(JOIN found "\n  " found_text)
    list(JOIN want "\n  " want_text)
    message(FATAL_ERROR "the check found\n  ${found_text}\nwhere it should find\n  ${want_text}")
  endif()
  return()
endif()

string(REPLACE "|" ";" table "${TABLE}")
folder_include_problems(problems ${ROOT} "${table}")
if(problems)
  # One line each, unwrapped, then the failure.
  foreach(p IN LISTS problems)
    message(NOTICE "${p}")
  endforeach()
  list(LENGTH problems count)
  message(FATAL_ERROR "${count} problems with the folder table (ZEMT_BAKE_FOLDER_DEPS)")
endif()
