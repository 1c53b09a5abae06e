# Every target, tests and benchmarks included, gets the hardening flags Debian builds its own
# packages with: what dpkg-buildflags gives with all hardening features (stack protector,
# _FORTIFY_SOURCE, format checks, RELRO, immediate binding; PIE is the compiler's default),
# plus stack-clash and control-flow protection where the compiler has them and this dpkg
# does not name them yet.
option(ALMACORA_ENDURECER "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)" ON)
if(NOT ALMACORA_ENDURECER)
  return()
endif()

find_program(ALMACORA_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
include(CheckCXXCompilerFlag)

# _almacora_buildflags(<variable> <result>): dpkg-buildflags --get <variable> as a list, without
# what the build type decides (optimisation, debug information) and without dpkg's path mapping
# (it maps the folder dpkg runs in; the project maps its own trees in CMakeLists.txt).
function(_almacora_buildflags variable resultado)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${ALMACORA_DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-O|^-g|^-f(file|debug|macro)-prefix-map=")
  set(${resultado} ${flags} PARENT_SCOPE)
endfunction()

_almacora_buildflags(CPPFLAGS almacora_cppflags)
_almacora_buildflags(CFLAGS almacora_cflags)
_almacora_buildflags(CXXFLAGS almacora_cxxflags)
_almacora_buildflags(LDFLAGS almacora_ldflags)

# _FORTIFY_SOURCE needs optimisation (glibc warns without it), and the sanitizers do not
# intercept the checked *_chk functions it calls instead: there it would hide faults the
# sanitizers find, so those builds keep every other flag but not this one.
set(almacora_fortify ${almacora_cppflags})
list(FILTER almacora_fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE=")
list(FILTER almacora_cppflags EXCLUDE REGEX "^-[DU]_FORTIFY_SOURCE")
if(ALMACORA_SANITIZERS OR ALMACORA_FUZZ)
  set(almacora_fortify)
elseif(almacora_fortify)
  add_compile_options(
    "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;${almacora_fortify}>")
endif()

# Newer dpkg names these itself; older ones leave them out. Control-flow protection also
# goes to assembler sources: the linker marks a program protected only when every object
# says so (tunel/RuntimeSsh.S.in marks itself through <cet.h>).
set(almacora_control_flujo)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  set(almacora_control_flujo -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(almacora_control_flujo -mbranch-protection=standard)
endif()
foreach(flag IN ITEMS -fstack-clash-protection ${almacora_control_flujo})
  list(REMOVE_ITEM almacora_cflags ${flag})
  list(REMOVE_ITEM almacora_cxxflags ${flag})
  string(MAKE_C_IDENTIFIER "ALMACORA_ADMITE${flag}" admite)
  check_cxx_compiler_flag(${flag} ${admite})
  if(${admite})
    add_compile_options(${flag})
    list(APPEND almacora_extra ${flag})
  endif()
endforeach()

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${almacora_cppflags}>"
                    "$<$<COMPILE_LANGUAGE:C>:${almacora_cflags}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${almacora_cxxflags}>")
add_link_options(${almacora_ldflags})
string(JOIN " " almacora_resumen ${almacora_cppflags} ${almacora_fortify} ${almacora_cxxflags}
            ${almacora_extra} ${almacora_ldflags})
message(STATUS "Endurecimiento: ${almacora_resumen}")
