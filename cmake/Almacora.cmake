# Project-wide compiler settings and helpers for libraries and tests.

add_compile_options(-Wall -Wextra -Wpedantic)
# CI builds the sanitizer tree with this on, so that a warning fails the run instead of
# scrolling past. C and C++ only: the one assembler source just wraps an archive.
option(ALMACORA_WERROR "Treat compiler warnings as errors" OFF)
if(ALMACORA_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()
include(Endurecimiento)
# compile_commands.json in every build tree, for scripts/comprobar-nombres and editors.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(ALMACORA_SANITIZERS)
  # No vptr check: it probes memory through a pipe, so a test that uses up every
  # descriptor on purpose (the engine runner's) gets false reports from it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis under ASan reports std::regex's own std::function members
    # as maybe uninitialised; the plain build has no such warning.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(ALMACORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ALMACORA_FUZZ necesita clang: CC=clang CXX=clang++")
  endif()
  # Coverage and sanitizers everywhere; the fuzz targets add the libFuzzer driver themselves.
  # Undefined behaviour stops the run, as a crash does, so that libFuzzer keeps the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # One line per target, "<executable> <corpus folder>", for scripts/probar-a-fondo.
  set(ALMACORA_LISTA_FUZZ ${PROJECT_BINARY_DIR}/objetivos-fuzz.txt)
  file(WRITE ${ALMACORA_LISTA_FUZZ} "")
endif()

include(Dependencias)

# almacora_prueba(<name> [QT] SOURCES <files...> LIBS <targets...>
#                 [ENVIRONMENT <VAR=value...>] [LAUNCHER <command...>])
# One GoogleTest executable registered as one ctest test. QT runs the tests inside
# one QApplication (widget tests); LAUNCHER wraps the run. The servers a test needs
# are named afterwards with almacora_servidores_prueba (pruebas/entorno).
function(almacora_prueba nombre)
  cmake_parse_arguments(P "QT" "" "SOURCES;LIBS;ENVIRONMENT;LAUNCHER" ${ARGN})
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
  if(P_ENVIRONMENT)
    set_tests_properties(${nombre} PROPERTIES ENVIRONMENT "${P_ENVIRONMENT}")
  endif()
endfunction()

# almacora_fuzz(<name> SOURCES <files...> LIBS <targets...>)
# One libFuzzer executable; its corpus is the folder corpus/<name> beside the sources,
# and it is listed with it in objetivos-fuzz.txt of the build tree.
function(almacora_fuzz nombre)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${nombre} ${P_SOURCES})
  target_compile_options(${nombre} PRIVATE -fsanitize=fuzzer)
  target_link_options(${nombre} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${nombre} PRIVATE ${P_LIBS})
  file(APPEND ${ALMACORA_LISTA_FUZZ}
       "${CMAKE_CURRENT_BINARY_DIR}/${nombre} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${nombre}\n")
endfunction()
