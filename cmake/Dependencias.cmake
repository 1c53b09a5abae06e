# Every outside library the project links, found once, each under one alias target
# that the subsystems name instead of repeating the search.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(ALMACORA_MARIADB REQUIRED IMPORTED_TARGET GLOBAL libmariadb)
pkg_check_modules(ALMACORA_LIBPQ REQUIRED IMPORTED_TARGET GLOBAL libpq)
pkg_check_modules(ALMACORA_LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
pkg_check_modules(ALMACORA_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
pkg_check_modules(ALMACORA_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)

add_library(Almacora::MariaDB ALIAS PkgConfig::ALMACORA_MARIADB)       # MariaDB Connector/C
add_library(Almacora::PostgreSQL ALIAS PkgConfig::ALMACORA_LIBPQ)      # libpq
add_library(Almacora::Secretos ALIAS PkgConfig::ALMACORA_LIBSECRET)    # the Secret Service client
add_library(Almacora::Gio ALIAS PkgConfig::ALMACORA_GIO)              # D-Bus, for tests that stand in for a service
add_library(Almacora::Zip ALIAS PkgConfig::ALMACORA_LIBZIP)
pkg_check_modules(ALMACORA_QPDF REQUIRED IMPORTED_TARGET GLOBAL libqpdf)
add_library(Almacora::Qpdf ALIAS PkgConfig::ALMACORA_QPDF)             # PDF structure (links)
pkg_check_modules(ALMACORA_POPPLER_QT REQUIRED IMPORTED_TARGET GLOBAL poppler-qt6)
add_library(Almacora::PopplerQt ALIAS PkgConfig::ALMACORA_POPPLER_QT) # PDF text, for the viewer's search
find_package(Cups REQUIRED)                                            # the print system's client

# libpq and libsecret are loaded at run time, and only when a profile needs them:
# the programs take their headers, not the libraries.
add_library(almacora_cabeceras_pq INTERFACE)
target_include_directories(almacora_cabeceras_pq INTERFACE ${ALMACORA_LIBPQ_INCLUDE_DIRS})
add_library(Almacora::PostgreSQLCabeceras ALIAS almacora_cabeceras_pq)
add_library(almacora_cabeceras_secretos INTERFACE)
target_include_directories(almacora_cabeceras_secretos INTERFACE ${ALMACORA_LIBSECRET_INCLUDE_DIRS})
add_library(Almacora::SecretosCabeceras ALIAS almacora_cabeceras_secretos)
