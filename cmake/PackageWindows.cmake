# What the Windows build installs, and the two packages `cpack` makes of it:
#   cpack -G NSIS   WinMorvenix-<version>-win64.exe, an installer for every user
#                   of the machine into Program Files\WinMorvenix (/S silent,
#                   /D=FOLDER elsewhere), with a Start-menu entry and an
#                   uninstaller in Add/Remove Programs
#   cpack -G ZIP    WinMorvenix-<version>-win64.zip, the same files in one
#                   folder, run where it is unpacked
# Windows programs keep what they load beside them: the folder holds the program,
# the Qt libraries and the two plugins it loads and the compiler's runtime, so
# nothing of the Qt it was built with is needed where it runs. Qt finds its
# plugins in the program's own folder (platforms\, styles\) without a qt.conf.
set(windows_data ${PROJECT_SOURCE_DIR}/data/windows)

install(TARGETS WinMorvenix RUNTIME DESTINATION . COMPONENT program)
foreach(library Core Gui Widgets Network SerialPort)
    install(FILES $<TARGET_FILE:Qt6::${library}> DESTINATION . COMPONENT program)
endforeach()
# The window's platform and its style: the only plugins the program loads. The
# others of the kit (image formats, network information, TLS) are never asked
# for: the icons are drawn from pixels held in the program, and the network ports
# are plain TCP.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms COMPONENT program)
# The style is "modern windows" from Qt 6.7 on, "windows vista" before.
foreach(style QModernWindowsStylePlugin QWindowsVistaStylePlugin)
    if(TARGET Qt6::${style})
        install(FILES $<TARGET_FILE:Qt6::${style}> DESTINATION styles COMPONENT program)
        break()
    endif()
endforeach()

# The compiler's own runtime, which Qt's libraries and the program share. MinGW
# names it in its library folders (a cross compiler) or keeps it beside gcc.exe
# (Qt's MinGW kit on Windows).
if(MINGW)
    get_filename_component(compiler_folder ${CMAKE_CXX_COMPILER} DIRECTORY)
    foreach(runtime STDCXX:libstdc++-6.dll GCC_S:libgcc_s_seh-1.dll WINPTHREAD:libwinpthread-1.dll)
        string(REPLACE ":" ";" runtime ${runtime})
        list(GET runtime 0 name)
        list(GET runtime 1 dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE named OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(hints ${compiler_folder})
        if(IS_ABSOLUTE "${named}")
            get_filename_component(named_folder ${named} DIRECTORY)
            list(PREPEND hints ${named_folder})
        endif()
        find_file(MORVENIX_MINGW_${name} ${dll} HINTS ${hints} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
                  DOC "The MinGW runtime's ${dll}, installed beside the program")
        if(NOT MORVENIX_MINGW_${name})
            message(FATAL_ERROR "${dll} not found beside ${CMAKE_CXX_COMPILER} nor where it names; "
                                "set MORVENIX_MINGW_${name} to its path")
        endif()
        install(FILES ${MORVENIX_MINGW_${name}} DESTINATION . COMPONENT program)
    endforeach()
elseif(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT program)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
endif()

# The operator's guide and the licences: the program's, and those of the
# libraries carried with it, with where their sources are.
install(FILES README.md DESTINATION . COMPONENT program)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT program)
install(FILES ${windows_data}/THIRD-PARTY.txt ${windows_data}/LGPL-3.0.txt ${windows_data}/GPL-3.0.txt
        DESTINATION . COMPONENT program)

set(CPACK_PACKAGE_NAME WinMorvenix)
set(CPACK_PACKAGE_VENDOR "The WinMorvenix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME WinMorvenix-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY WinMorvenix)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY WinMorvenix)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The values below reach the installer's script as written here.
set(CPACK_VERBATIM_VARIABLES ON)
# The ZIP unpacks into one folder of the package's name, as an archive does by
# default.
set(CPACK_GENERATOR NSIS ZIP)

set(CPACK_NSIS_PACKAGE_NAME WinMorvenix)
set(CPACK_NSIS_DISPLAY_NAME WinMorvenix)
# A 64-bit installer for a 64-bit program: it runs where the program does, and
# installs into the 64-bit Program Files. A new version goes where the one
# before it is, wherever /D= put that.
set(CPACK_NSIS_DEFINES [[Target amd64-unicode
  InstallDirRegKey HKLM "Software\The WinMorvenix developers\WinMorvenix" ""]])
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The Start-menu entry "WinMorvenix", in a folder of that name beside the
# uninstaller's; the uninstaller removes it from where the install put it, and
# then the vendor's registry key, once the program's key in it is gone and
# nothing else of the vendor's is there.
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    [[CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\WinMorvenix.lnk" "$INSTDIR\WinMorvenix.exe"]])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[Delete "$SMPROGRAMS\$MUI_TEMP\WinMorvenix.lnk"
  DeleteRegKey /ifempty SHCTX "Software\The WinMorvenix developers"]])
set(CPACK_NSIS_INSTALLED_ICON_NAME WinMorvenix.exe)
set(CPACK_NSIS_MUI_ICON ${windows_data}/winmorvenix.ico)
set(CPACK_NSIS_MUI_UNIICON ${windows_data}/winmorvenix.ico)
# A new version replaces the old: the old one's uninstaller removes its files
# first, so none of them is left behind.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
include(CPack)
