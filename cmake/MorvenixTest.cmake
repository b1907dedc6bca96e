find_package(GTest QUIET)
if(NOT GTest_FOUND)
    # A cross build (MinGW for Windows) has no GoogleTest for its target: it builds
    # one from the sources with its own compiler.
    set(MORVENIX_GOOGLETEST_SOURCE /usr/src/googletest
        CACHE PATH "GoogleTest's sources, built when none is installed for the target")
    if(NOT EXISTS ${MORVENIX_GOOGLETEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "GoogleTest not found, nor its sources in ${MORVENIX_GOOGLETEST_SOURCE}")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${MORVENIX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Windows programs built on Linux run under Wine, each in a private prefix unless
# the run already has one (see tests/wine/under-wine).
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/wine/under-wine)
endif()

# morvenix_label_test(<name> <kind>): gives a registered test its kind, one of
#   unit         one piece in the test's own process, on fakes where a device would be;
#   integration  the layers together over real pseudo-terminals, the simulator or a
#                serial device server;
#   system       the built program, its scripts or its packages, as a user runs them;
# and the name of its folder under tests/ (or fuzz), so that `ctest -L unit` runs one
# kind and `ctest -L '^serial$'` one folder.
function(morvenix_label_test name kind)
    if(NOT kind MATCHES "^(unit|integration|system)$")
        message(FATAL_ERROR "test ${name}: kind '${kind}' is none of unit, integration, system")
    endif()
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set_property(TEST ${name} APPEND PROPERTY LABELS ${kind} ${folder})
endfunction()

# morvenix_add_test(<name> LABEL <kind> SOURCES <files...> LIBS <libraries...> [QT] [SIM]
#                   [TIMEOUT <s>])
# Builds one test program and registers it with CTest, labelled with its kind (see
# morvenix_label_test). QT tests run on the offscreen platform and use Qt Test's own
# main; the others use GoogleTest's. SIM tests drive the receiver simulator, found
# through MORVENIX_SIM.
function(morvenix_add_test name)
    cmake_parse_arguments(T "QT;SIM" "TIMEOUT;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    if(T_QT)
        target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
    else()
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set(environment "QT_QPA_PLATFORM=offscreen")
    if(T_QT AND CMAKE_CROSSCOMPILING_EMULATOR)
        list(APPEND environment "MORVENIX_WINE_QTEST=1")
    endif()
    if(T_SIM)
        add_dependencies(${name} morvenix-sim)
        list(APPEND environment "MORVENIX_SIM=$<TARGET_FILE:morvenix-sim>")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
    morvenix_label_test(${name} "${T_LABEL}")
endfunction()
