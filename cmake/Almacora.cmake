# Project-wide compiler settings and helpers for libraries and tests.

add_compile_options(-Wall -Wextra -Wpedantic)

if(ALMACORA_SANITIZERS)
  # No vptr check: it probes memory through a pipe, so a test that uses up every
  # descriptor on purpose (the engine runner's) gets false reports from it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ALMACORA_FUZZ)
  # Coverage and sanitizers everywhere; the fuzz targets add the libFuzzer driver themselves.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

include(Dependencias)

# almacora_prueba(<name> [QT] SOURCES <files...> LIBS <targets...> [FIXTURES <fixtures...>]
#                 [ENVIRONMENT <VAR=value...>] [LAUNCHER <command...>])
# One GoogleTest executable registered as one ctest test. QT runs the tests inside
# one QApplication (widget tests); FIXTURES names the servers the test needs (their
# set-up starts them first); LAUNCHER wraps the run.
function(almacora_prueba nombre)
  cmake_parse_arguments(P "QT" "" "SOURCES;LIBS;FIXTURES;ENVIRONMENT;LAUNCHER" ${ARGN})
  add_executable(${nombre} ${P_SOURCES})
  if(P_QT)
    set(entrada almacora_main_pruebas_qt)
  else()
    set(entrada GTest::gtest_main)
  endif()
  target_link_libraries(${nombre} PRIVATE ${P_LIBS} almacora_soporte_pruebas GTest::gtest GTest::gmock ${entrada})
  if(ALMACORA_SANITIZERS)
    target_sources(${nombre} PRIVATE ${PROJECT_SOURCE_DIR}/pruebas/soporte/Sanitizadores.cpp)
  endif()
  add_test(NAME ${nombre} COMMAND ${P_LAUNCHER} $<TARGET_FILE:${nombre}>)
  set_tests_properties(${nombre} PROPERTIES TIMEOUT 900)
  if(P_FIXTURES)
    set_tests_properties(${nombre} PROPERTIES FIXTURES_REQUIRED "${P_FIXTURES}")
  endif()
  if(P_ENVIRONMENT)
    set_tests_properties(${nombre} PROPERTIES ENVIRONMENT "${P_ENVIRONMENT}")
  endif()
endfunction()
