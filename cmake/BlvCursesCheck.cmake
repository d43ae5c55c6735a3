# Curses belongs to the terminal library alone: a header elsewhere that
# includes it, or another target that links it, fails the configure step, so
# the rule is kept by the build and not only by habit.
function(blv_check_curses_confined)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp
    ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.hpp
    ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.hpp)
  foreach(source IN LISTS sources)
    if(source MATCHES "^${PROJECT_SOURCE_DIR}/src/terminal/")
      continue()
    endif()
    file(STRINGS ${source} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](n?curses(w)?/)?(n?curses|term|panel|menu|form)\\.h[>\"]")
    if(hits)
      message(FATAL_ERROR "${source} includes curses; only src/terminal may")
    endif()
  endforeach()
  set(all_targets)
  blv_collect_targets(${PROJECT_SOURCE_DIR} all_targets)
  foreach(target IN LISTS all_targets)
    if(target STREQUAL "blv_terminal")
      continue()
    endif()
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS direct interface)
      if(library MATCHES "NCURSES|curses")
        message(FATAL_ERROR "target ${target} links ${library}; only blv_terminal may link curses")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every target defined in dir and the directories below it.
function(blv_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    blv_collect_targets(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
