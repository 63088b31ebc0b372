# Fails when a product file includes from a layer above its own, from the tests or
# benchmarks, libpq outside engine/, or a bare name that is not in its own folder (which
# only an include path of another layer could resolve); and when a Q_MOC_INCLUDE gives a
# bare name (moc copies it into the code of every header that includes this one, which
# other layers compile without this folder on their path).
#
#   cmake -DROOT=<repository> -P CheckLayers.cmake
#
# The order is engine -> db -> forms -> windows -> shell; tests/ and bench/ may include
# anything.
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<repository> -P CheckLayers.cmake")
endif()

set(layers engine db forms windows shell)
set(libpq_headers "^(libpq-fe\\.h|libpq-events\\.h|postgres_ext\\.h|pg_config[a-z_]*\\.h|libpq/|postgresql/)")

set(problems "")
set(checked 0)
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    get_filename_component(folder ${source} DIRECTORY)
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*(#[ \t]*include[ \t]*[<\"]|Q_MOC_INCLUDE)")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*Q_MOC_INCLUDE\\([ \t]*[<\"]([^>\"]+)[>\"]")
        set(moc_target "${CMAKE_MATCH_1}")
        if(NOT moc_target MATCHES "/")
          list(APPEND problems "${source}: Q_MOC_INCLUDE(\"${moc_target}\") must name its layer")
        endif()
        set(line "#include \"${moc_target}\"")
      endif()
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(quote "${CMAKE_MATCH_1}")
      set(target "${CMAKE_MATCH_2}")
      if(target MATCHES "${libpq_headers}" AND NOT layer STREQUAL "engine")
        list(APPEND problems "${source}: includes libpq (${target}) outside engine/")
        continue()
      endif()
      if(target MATCHES "^([^/]+)/")
        set(first "${CMAKE_MATCH_1}")
        list(FIND layers "${first}" their_rank)
        if(their_rank GREATER rank)
          list(APPEND problems "${source}: includes ${target} from ${first}/, a layer above ${layer}/")
        elseif(first STREQUAL "tests" OR first STREQUAL "bench")
          list(APPEND problems "${source}: includes ${target} from ${first}/")
        endif()
      elseif(quote STREQUAL "\"" AND NOT target MATCHES "(\\.moc|^moc_.*|^ui_.*)$"
             AND NOT EXISTS ${ROOT}/${folder}/${target})
        list(APPEND problems "${source}: includes \"${target}\", which is not in ${folder}/ (name its layer)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} include(s) break the layers:\n  ${text}")
endif()
message(STATUS "the includes of ${checked} files keep to their layers")
