# The installed layout: cmake --install into a staging folder and in place,
# the programs run from there, and the Debian package cpack makes of it.
if(TARGET tarnwick AND TARGET dorvik AND TARGET setup_sandbox)
    kelm_test(install_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
        LIBS setup_sandbox kelm_testsupport kelm_gtkprobe_client ${wxWidgets_LIBRARIES}
        LABELS pg gui
        TIMEOUT 900)
    target_compile_definitions(install_test PRIVATE KELM_BUILD_DIR="${CMAKE_BINARY_DIR}"
                               CMAKE_BIN="${CMAKE_COMMAND}" CPACK_BIN="${CMAKE_CPACK_COMMAND}"
                               KELM_INSTALL_LIBDIR="${KELM_INSTALL_LIBDIR}"
                               KELM_INSTALL_KITDIR="${KELM_INSTALL_KITDIR}"
                               KELM_SANITIZED_TREE=$<BOOL:${KELM_SANITIZE}>)
    # A source built with the suite's flags but without the compiler cache,
    # which would hand the compiler relative paths, and without debug
    # information or sanitizers, which name the source on their own.
    add_library(install_path_probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/path_probe.cpp)
    set_target_properties(install_path_probe PROPERTIES CXX_COMPILER_LAUNCHER "")
    target_compile_options(install_path_probe PRIVATE -g0 -fno-sanitize=all)
    target_compile_definitions(install_test PRIVATE PATH_PROBE_OBJECT="$<TARGET_OBJECTS:install_path_probe>")
    add_dependencies(install_test install_path_probe)
    # Everything the install takes from the tree.
    add_dependencies(install_test tarnwick dorvik setup uninstall start sqlmaint dorvik-pack orvoodbc kit-demo
                     winapi-reg uninstall-ui)
endif()
