# Permissions saved to their file and replayed on re-created objects, on
# the PostgreSQL of ./test.sh.
kelm_test(installer_permissions_pg_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/permissions_pg_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pgtestutil.cpp
    LIBS dorvik-core kelm_testsupport PkgConfig::LIBPQ
    LABELS pg)
# Files another local user planted where a kit keeps its files: links,
# FIFOs and files of that user's own, as a permissions file or its marker,
# a dump, a bulk file or a script; run as root, nobody plants them.
kelm_test(installer_planted_pg_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/planted_pg_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pgtestutil.cpp
    LIBS dorvik-core kelm_testsupport PkgConfig::LIBPQ
    LABELS pg)
