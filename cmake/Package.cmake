# What is installed, and the Debian packages made of it with `cpack -G DEB`:
#   winmorvenix            the program, its manual page, desktop entry, metainfo and icons
#   winmorvenix-simulator  morvenix-sim, the simulated receivers, and its manual page
# The simulator is a package of its own: while it runs, the program sees only the
# simulated ports, so it has no place on an operator's machine unless asked for.
# A Windows build has a layout and packages of its own (PackageWindows.cmake).
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/PackageWindows.cmake)
    return()
endif()
set(MORVENIX_PACKAGE_MAINTAINER "WinMorvenix developers <winmorvenix@users.noreply.github.com>"
    CACHE STRING "The Maintainer of the Debian packages, as \"Name <address>\"")
set(MORVENIX_PACKAGE_RELEASE 1 CACHE STRING "The Debian revision of the packages")

set(icons ${PROJECT_SOURCE_DIR}/data/icons)
install(TARGETS WinMorvenix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES data/winmorvenix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT program)
install(FILES data/org.winmorvenix.WinMorvenix.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
foreach(size 16 32 48 128 256)
    install(FILES ${icons}/winmorvenix-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME winmorvenix.png COMPONENT program)
endforeach()
install(FILES ${icons}/winmorvenix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT program)
install(TARGETS morvenix-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)

# Manual pages and the Debian changelogs, compressed where gzip is.
find_program(GZIP gzip)
set(package_docs)
function(morvenix_doc source compressed)
    if(GZIP)
        add_custom_command(OUTPUT ${compressed}
            COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${compressed} -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
            DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake VERBATIM)
    else()
        configure_file(${source} ${compressed} COPYONLY)
    endif()
    set(package_docs ${package_docs} ${compressed} PARENT_SCOPE)
endfunction()

set(docs ${PROJECT_BINARY_DIR}/docs)
set(gz "")
if(GZIP)
    set(gz ".gz")
endif()
foreach(page WinMorvenix morvenix-sim)
    morvenix_doc(${PROJECT_SOURCE_DIR}/data/man/${page}.1 ${docs}/${page}.1${gz})
endforeach()
install(FILES ${docs}/WinMorvenix.1${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
# The operator's guide, which the help box (F1) points to.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/winmorvenix COMPONENT program)
install(FILES ${docs}/morvenix-sim.1${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT simulator)

# The licence as each package's copyright file, and a changelog: only in the
# packages, where Debian's layout wants them.
foreach(component program simulator)
    set(DEB_PACKAGE winmorvenix)
    if(component STREQUAL simulator)
        set(DEB_PACKAGE winmorvenix-simulator)
    endif()
    set(DEB_VERSION ${PROJECT_VERSION}-${MORVENIX_PACKAGE_RELEASE})
    set(DEB_MAINTAINER ${MORVENIX_PACKAGE_MAINTAINER})
    set(changelog ${docs}/${DEB_PACKAGE}/changelog.Debian)
    configure_file(data/debian/changelog.in ${changelog} @ONLY)
    morvenix_doc(${changelog} ${changelog}${gz})
    install(FILES ${changelog}${gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${DEB_PACKAGE}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${DEB_PACKAGE} RENAME copyright
            COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(package-docs ALL DEPENDS ${package_docs})

set(CPACK_PACKAGE_NAME winmorvenix)
set(CPACK_PACKAGE_VENDOR "The WinMorvenix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program simulator)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MORVENIX_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MORVENIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME winmorvenix)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "set up Morvenix alarm receivers over their serial ports
WinMorvenix finds the Morvenix alarm receivers on the serial ports COM1 to
COM16, shows the settings of each on a page of its own, and sends the changed
settings to every receiver. On Linux the COM names are mapped to devices by a
folder of links; WinMorvenix --list-ports shows the mapping.")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME winmorvenix-simulator)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SUGGESTS winmorvenix)
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "simulated Morvenix alarm receivers for WinMorvenix
morvenix-sim plays Morvenix alarm receivers on pseudo-terminals and publishes
them in WinMorvenix's port map, for trying and demonstrating the program
without hardware, and for its tests. While it runs, WinMorvenix sees only the
simulated ports.")
include(CPack)
