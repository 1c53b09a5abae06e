# The Debian packages: "cpack -G DEB" in the build folder makes pasarelo,
# salariano and salariano-motor-demo. Their Depends are dpkg-shlibdeps' list of
# the linked libraries plus what the programs load at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME almacora)
set(CPACK_PACKAGE_VENDOR Almacora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ALMACORA_MANTENEDOR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Reproducible packages: the times of the files in the archives are SOURCE_DATE_EPOCH, by
# default the date of the last changelog entry (as Debian's own builds take it), never the
# time of the build.
find_program(ALMACORA_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
execute_process(
  COMMAND ${ALMACORA_DPKG_PARSECHANGELOG} -l ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog
          -S Timestamp
  OUTPUT_VARIABLE ALMACORA_FECHA_CHANGELOG OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/ConfigCPack.cmake CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} @ALMACORA_FECHA_CHANGELOG@)
endif()
]] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/ConfigCPack.cmake)
# CPack gives the folders it creates for the packages the umask's permissions; a package
# must not install owner-only folders because whoever built it had umask 077. The modes of
# the archive's own members still follow the umask, so the packaging scripts run CPack
# under umask 022.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CarpetasCPack.cmake [[
cmake_policy(SET CMP0009 NEW)
if(NOT CPACK_TEMPORARY_DIRECTORY MATCHES "/_CPack_Packages/")
  message(FATAL_ERROR "CPack no dio su carpeta de trabajo: '${CPACK_TEMPORARY_DIRECTORY}'")
endif()
file(GLOB_RECURSE carpetas LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(carpeta IN LISTS carpetas)
  if(IS_DIRECTORY "${carpeta}" AND NOT IS_SYMLINK "${carpeta}")
    file(CHMOD "${carpeta}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
]])
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/CarpetasCPack.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL pasarelo salariano motor_demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# pasarelo. libpq and libsecret are named even though they are linked today, so
# that loading them at run time later keeps them installed. The Secret Service
# only serves profiles without PasswordEn, so a provider is a suggestion.
set(CPACK_DEBIAN_PASARELO_PACKAGE_NAME pasarelo)
set(CPACK_DEBIAN_PASARELO_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PASARELO_PACKAGE_DEPENDS "libpq5, libsecret-1-0")
set(CPACK_DEBIAN_PASARELO_PACKAGE_SUGGESTS "gnome-keyring | keepassxc")
set(CPACK_COMPONENT_PASARELO_DESCRIPTION
"comprueba y prepara las bases de datos MariaDB de Almacora
Pasarelo es un programa de consola sin interacción. Lee un perfil de conexión
(un archivo INI con contraseñas protegidas, o con la contraseña guardada en el
servicio de secretos del escritorio), abre una conexión MariaDB, directa o a
través de un túnel SSH con la huella del servidor fijada, comprueba que la base
de facturación está preparada y, con la operación libranel, prepara la base de
contabilidad con sus scripts SQL numerados.

Incluye pasarelo-cifrar-clave, que protege una contraseña para el perfil.")

# salariano. Qt's Spanish translations are loaded at run time, not linked. The
# engine is any package that provides salariano-motor; the demonstration one
# comes first so that a plain installation can be tried.
set(CPACK_DEBIAN_SALARIANO_PACKAGE_NAME salariano)
set(CPACK_DEBIAN_SALARIANO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SALARIANO_PACKAGE_DEPENDS
    "qt6-translations-l10n, salariano-motor-demo | salariano-motor")
# Generated documents are handed to the desktop's application through xdg-open.
set(CPACK_DEBIAN_SALARIANO_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_COMPONENT_SALARIANO_DESCRIPTION
"nóminas, contratos y ficheros de la Seguridad Social
Salariano es un programa de escritorio para nóminas, contratos del SEPE,
acuerdos de confidencialidad y ficheros RED/SILTRA de la Seguridad Social.
Cada caso se guarda como una ficha JSON editable; un motor de nóminas externo
crea las fichas desde sus plantillas y genera los documentos. Incluye un
buscador de la legislación que afecta a las nóminas con su propio visor de PDF.

Las copias locales de la legislación en PDF se copian en
/usr/share/almacora/legislacion.")

# The demonstration engine: one provider of salariano-motor among others, so a
# real engine package (Provides/Conflicts/Replaces: salariano-motor) replaces it.
set(CPACK_DEBIAN_MOTOR_DEMO_PACKAGE_NAME salariano-motor-demo)
set(CPACK_DEBIAN_MOTOR_DEMO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_MOTOR_DEMO_PACKAGE_PROVIDES salariano-motor)
set(CPACK_DEBIAN_MOTOR_DEMO_PACKAGE_CONFLICTS salariano-motor)
set(CPACK_DEBIAN_MOTOR_DEMO_PACKAGE_REPLACES salariano-motor)
set(CPACK_COMPONENT_MOTOR_DEMO_DESCRIPTION
"motor de demostración de Salariano (no calcula nóminas)
Este paquete NO es un calculador de nóminas. Es un motor de demostración y de
pruebas para Salariano: responde a todas las órdenes que Salariano envía con
fichas de ejemplo y documentos verosímiles, sin ningún cálculo real, para que
el programa pueda probarse de principio a fin.

Para trabajar con nóminas reales, instale en su lugar el paquete de un motor
real, que sustituye a este.")

include(CPack)
