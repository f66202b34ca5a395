# Installation and the Debian packages.
#
# Each program is installed into a folder of its own, laid out the way it expects beside itself
# (配置文件, 模板文件, 帮助文件, and whatever else its resources folder holds):
#   <prefix>/lib/relaytools/companel/companel     <prefix>/bin/companel -> that program
#   <prefix>/lib/relaytools/lanpanel/lanpanel     <prefix>/bin/lanpanel -> that program
#   <prefix>/bin/vkd2950-sim, <prefix>/bin/pq4820-sim, and the simulator's point table in
#   <prefix>/share/relaytools/vkd2950-sim
# With RELAY_INSTALL_PER_USER (the default, and the packages) a program folder holds the file
# "per-user-data": the program then works in ~/.local/share/relaytools/<program>, filled from the
# program folder on each start, and never writes into the installed folder. Without it the
# install is portable: copy the prefix anywhere writable and each program writes beside itself.
include(GNUInstallDirs)

option(RELAY_INSTALL_PER_USER
    "Installed programs keep their writable files in the user's data folder" ON)
set(RELAY_INSTALL_APPDIR "lib/relaytools" CACHE STRING
    "Folder under the prefix that holds one folder per program")

set(_res ${PROJECT_SOURCE_DIR}/resources)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

# program, its data folder in resources/, its desktop entry and icon.
foreach(program companel lanpanel)
    if(NOT TARGET ${program})
        continue()
    endif()
    set(dir ${RELAY_INSTALL_APPDIR}/${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${dir} COMPONENT ${program})
    # The whole data folder, so files added to it later are installed too. Pictures and icons
    # are compiled into the program and stay out.
    install(DIRECTORY ${_res}/${program}/ DESTINATION ${dir} COMPONENT ${program}
        PATTERN icons EXCLUDE
        PATTERN pictures EXCLUDE)
    if(RELAY_HELP_PDF)
        install(FILES ${RELAY_HELP_PDF} DESTINATION ${dir}/帮助文件 COMPONENT ${program})
    endif()
    if(RELAY_INSTALL_PER_USER)
        install(FILES ${_pkg}/per-user-data DESTINATION ${dir} COMPONENT ${program})
    endif()
    # The command on the search path is a relative link, so the prefix can move.
    install(CODE "
        set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(MAKE_DIRECTORY \"\${bin}\")
        file(CREATE_LINK \"../${dir}/${program}\" \"\${bin}/${program}\" SYMBOLIC)
        message(STATUS \"Linking: \${bin}/${program}\")"
        COMPONENT ${program})
    install(FILES ${_pkg}/relaytools-${program}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${program})
endforeach()
if(TARGET companel)
    install(FILES ${_res}/icons/companel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME relaytools-companel.svg COMPONENT companel)
endif()
if(TARGET lanpanel)
    install(FILES ${_res}/lanpanel/icons/lanpanel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME relaytools-lanpanel.svg COMPONENT lanpanel)
endif()

foreach(sim vkd2950-sim pq4820-sim)
    if(TARGET ${sim})
        install(TARGETS ${sim} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulators)
        install(FILES ${_pkg}/man/${sim}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT simulators)
    endif()
endforeach()
if(TARGET vkd2950-sim)
    # The relay lays out its registers from the same sample point table as companel.
    install(FILES ${_res}/companel/配置文件/VKD2950.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/relaytools/vkd2950-sim COMPONENT simulators)
endif()

# relayctl: a package of its own, for laptops that script the relays without the windows. It
# works in companel's and lanpanel's folders, so it recommends both.
if(TARGET relayctl)
    install(TARGETS relayctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT relayctl)
    install(FILES ${_pkg}/man/relayctl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT relayctl)
endif()

# Every package carries the copyright statement where Debian looks for it.
foreach(component_package companel:companel lanpanel:lanpanel simulators:relaytools-simulators
        relayctl:relayctl)
    string(REPLACE ":" ";" pair ${component_package})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${_pkg}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
        COMPONENT ${component})
endforeach()

# Debian packages: `cpack -G DEB` in the build folder gives companel_*.deb, lanpanel_*.deb and
# relaytools-simulators_*.deb. The prefix is /usr.
set(CPACK_PACKAGE_NAME relaytools)
set(CPACK_PACKAGE_VENDOR "relaytools")
set(CPACK_PACKAGE_CONTACT "relaytools maintainers <relaytools@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Maintenance tools for protection relays")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL companel lanpanel simulators relayctl)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# Beyond the libraries the programs link: the Chinese font every window and the guide use, and
# Qt's own Chinese texts (without them its buttons and file dialogs read English); the X11
# platform plugin (in libqt6gui6) and SVG icons (libqt6svg6) come with shlibdeps; opening the
# guide and exported files needs xdg-open and a PDF viewer.
set(_gui_depends "fonts-wqy-microhei, qt6-translations-l10n")
set(_gui_recommends "xdg-utils, evince | pdf-viewer")

set(CPACK_DEBIAN_COMPANEL_PACKAGE_NAME companel)
set(CPACK_DEBIAN_COMPANEL_PACKAGE_DEPENDS "${_gui_depends}")
set(CPACK_DEBIAN_COMPANEL_PACKAGE_RECOMMENDS "${_gui_recommends}")
set(CPACK_DEBIAN_COMPANEL_PACKAGE_SUGGESTS "relaytools-simulators")
set(CPACK_COMPONENT_COMPANEL_DESCRIPTION
    "Serial-line master for VKD2950 protection relays (串口面板)
Reads the relay's telemetry, binary inputs, settings, parameters and event records over a
Modbus-RTU-style serial line, sets its clock, runs its breaker and output commands and
calibrates its telemetry. Simplified Chinese user interface.")

set(CPACK_DEBIAN_LANPANEL_PACKAGE_NAME lanpanel)
set(CPACK_DEBIAN_LANPANEL_PACKAGE_DEPENDS "${_gui_depends}")
set(CPACK_DEBIAN_LANPANEL_PACKAGE_RECOMMENDS "${_gui_recommends}")
set(CPACK_DEBIAN_LANPANEL_PACKAGE_SUGGESTS "relaytools-simulators")
set(CPACK_COMPONENT_LANPANEL_DESCRIPTION
    "TCP server for PQ4820-family protection relays (网口面板)
Waits on TCP port 1048 for a relay speaking the application layer of IEC 60870-5-103, shows its
measurements, signals and protection values, reads and writes its settings and plates, runs its
operations and checks measurement accuracy stage by stage. Simplified Chinese user interface.")

set(CPACK_DEBIAN_SIMULATORS_PACKAGE_NAME relaytools-simulators)
set(CPACK_COMPONENT_SIMULATORS_DESCRIPTION
    "Relay simulators for companel and lanpanel
vkd2950-sim plays a VKD2950 relay on a pseudo-terminal or a serial device; pq4820-sim plays a
PQ4820-family relay that calls lanpanel on this computer. Both misbehave on request.")

set(CPACK_DEBIAN_RELAYCTL_PACKAGE_NAME relayctl)
set(CPACK_DEBIAN_RELAYCTL_PACKAGE_RECOMMENDS "companel, lanpanel")
set(CPACK_DEBIAN_RELAYCTL_PACKAGE_SUGGESTS "relaytools-simulators")
set(CPACK_COMPONENT_RELAYCTL_DESCRIPTION
    "Command-line access to VKD2950 and PQ4820-family protection relays
Reads values, settings, parameters, plates and events, compares them with settings files,
downloads and reads back, and audits a whole switchgear line-up into one workbook and one PDF,
sharing companel's and lanpanel's files and change records. Exit codes and CSV or JSON output
for scripts.")

include(CPack)
